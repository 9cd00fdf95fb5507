// The file information report and the exports, on ECU files built in memory.

#include <gtest/gtest.h>

#include <filesystem>

#include "ecufile/BackupImages.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/ImageChecksums.h"
#include "externalflash/Edc16Transform.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "sequences/FileExport.h"
#include "sequences/FileInfoReport.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

// Fills the bytes from a linear congruential generator started from the seed and keeps bits 16 to
// 23 of each state. Equal seeds give equal images, and different seeds give images that tests can
// tell apart.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

// Fills every field the report reads. Values ending in "$$$01" appear without that suffix in the
// expected report, for example "Chassis:   WAUZZZ8E". The CRLF in the notes splits them over two
// report lines.
InfoFields SampleFields() {
  InfoFields f;
  f[info::Brand] = "Audi";
  f[info::Model] = "A4";
  f[info::Version] = "2.0 TDI";
  f[info::LicensePlate] = "AB123CD";
  f[info::ChassisNumber] = "WAUZZZ8E$$$01";
  f[info::CustomerName] = "Mario";
  f[info::CustomerSurname] = "Rossi";
  f[info::Date] = "02/01/2026";
  f[info::Time] = "03:04:05";
  f[info::FamilyName] = "EDC16 Audi VW";
  f[info::Notes] = "first\r\nsecond";
  f[info::UserId] = "123-ABCDE";
  f[info::FamilyNumber] = "2";
  f[info::FileNumber] = "7";
  f[info::Modified] = "1";
  f[info::EcuHw] = "0281012113$$$01";
  f[info::EcuSw] = "1037369261";
  f[info::ProgramVersion] = "1.0.0.355";
  f[info::EcuUpgSw] = "4825";
  f[info::SparePart] = "03G906016GN$$$01";
  f[info::SystemType] = "EDC16C";
  f[info::EngineType] = "R4$$$01";
  f[info::KtrVersion] = "2.1";
  f[info::ExternalFlash] = "Am29BL802C";
  f[info::ExternalFlashMode] = "1";
  f[info::Microcontroller] = "MPC555/6";
  return f;
}

class FileInfoReportTest : public ::testing::Test {
protected:
  // A null pointer leaves that image out of the file. The spans point into the caller's vectors,
  // which must stay alive until BuildEcuFile returns.
  std::vector<std::uint8_t> Build(const InfoFields& fields, const std::vector<std::uint8_t>* intFlash,
                                  const std::vector<std::uint8_t>* ext, const std::vector<std::uint8_t>* ser) {
    EcuFileContent content;
    if (intFlash) content.internalFlash = std::span<const std::uint8_t>(*intFlash);
    if (ext) content.externalFlash = std::span<const std::uint8_t>(*ext);
    if (ser) content.serialEeprom = std::span<const std::uint8_t>(*ser);
    content.info = fields;
    std::vector<std::uint8_t> file;
    EXPECT_TRUE(BuildEcuFile(content, clock_, file));
    return file;
  }

  VirtualClock clock_;
  Texts texts_;
};

// Builds a file with internal flash and serial EEPROM but no external flash, then checks the whole
// report line by line.
TEST_F(FileInfoReportTest, EveryLineInOrderWithItsLabels) {
  const auto intFlash = Pattern(0x1000, 1);
  const auto ser = Pattern(0x800, 3);
  const auto file = Build(SampleFields(), &intFlash, nullptr, &ser);
  const FileInfo info = LoadEcuFileInfo(file, true, texts_);
  ASSERT_TRUE(info.loaded);
  const std::string intSums = FormatImageChecksums(ComputeImageChecksums(intFlash));
  const std::string serSums = FormatImageChecksums(ComputeImageChecksums(ser));
  // The report lists checksums only for images the file holds, internal flash before serial
  // EEPROM. Modified "1" gives "Modified ECU File", and the next line is two spaces. The default
  // Texts gives "File KTR Version" and "Chiave" as labels.
  const std::vector<std::string> expected = {
      "Program Ver.: 1.0.0.355  -  File KTR Version: 2.1  -  Chiave: 123-ABCDE",
      "",
      "Modified ECU File",
      "  ",
      "Checksum:",
      "",
      "Internal Flash:   " + intSums,
      "Serial EEPROM:   " + serSums,
      "",
      "Vehicle Info:",
      "",
      "Brand:   Audi",
      "Model:   A4",
      "Version:   2.0 TDI",
      "License Plate:   AB123CD",
      "Chassis:   WAUZZZ8E",
      "System:   EDC16C",
      "Engine:   R4",
      "",
      "ECU Info:",
      "",
      "ECU read as:   EDC16 Audi VW",
      "ECU recognized as:   -Unknown-",
      "ECU HW:   0281012113",
      "ECU SW:   1037369261",
      "ECU UPG SW:   4825",
      "Spare Part:   03G906016GN",
      "Microcontroller:   MPC555/6",
      "External Flash:   Am29BL802C",
      "",
      "Customer Info:",
      "",
      "Customer Name:   Mario",
      "Customer Surname:   Rossi",
      "Date:   02/01/2026",
      "Time:   03:04:05",
      "",
      "Notes:   first",
      "second",
  };
  EXPECT_EQ(info.lines, expected);
  // Export flags follow the images present. The external caption is the chip name, and the
  // internal caption is the microcontroller followed by " Flash".
  EXPECT_FALSE(info.exportExternalFlash);
  EXPECT_TRUE(info.exportInternalFlash);
  EXPECT_TRUE(info.exportSerialEeprom);
  EXPECT_EQ(info.externalFlashCaption, "Am29BL802C");
  EXPECT_EQ(info.internalFlashCaption, "MPC555/6 Flash");
}

TEST_F(FileInfoReportTest, LanguageFileLabels) {
  // The shipped English file names the version and user labels as the Save ECU Data dialog does.
  Texts english(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", 1);
  const auto file = Build(SampleFields(), nullptr, nullptr, nullptr);
  const FileInfo info = LoadEcuFileInfo(file, true, english);
  ASSERT_TRUE(info.loaded);
  EXPECT_EQ(info.lines.front(), "Program Ver.: 1.0.0.355  -  KTR Ver.: 2.1  -  User ID: 123-ABCDE");
}

// Holds a value written to the Modified field and the line expected at index 2 of the report.
struct ModifiedCase {
  const char* field;
  const char* line;  // nullptr: no line
};

class ModifiedLineTest : public FileInfoReportTest, public ::testing::WithParamInterface<ModifiedCase> {};

// As the instantiated cases show, "1" gives the modified line, while "0", empty and "yes" give the
// original line. "2" and "-1" give no line, so the two-space line moves up to index 2.
TEST_P(ModifiedLineTest, FieldFourteenChoosesTheLine) {
  InfoFields fields = SampleFields();
  fields[info::Modified] = GetParam().field;
  const FileInfo info = LoadEcuFileInfo(Build(fields, nullptr, nullptr, nullptr), true, texts_);
  ASSERT_TRUE(info.loaded);
  if (GetParam().line != nullptr) {
    EXPECT_EQ(info.lines[2], GetParam().line);
    EXPECT_EQ(info.lines[3], "  ");
  } else {
    EXPECT_EQ(info.lines[2], "  ");
  }
  // No image: no checksum heading.
  EXPECT_EQ(std::count(info.lines.begin(), info.lines.end(), "Checksum:"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModifiedLineTest,
                         ::testing::Values(ModifiedCase{"1", "Modified ECU File"}, ModifiedCase{"0", "Original ECU File"},
                                           ModifiedCase{"", "Original ECU File"},
                                           ModifiedCase{"yes", "Original ECU File"}, ModifiedCase{"2", nullptr},
                                           ModifiedCase{"-1", nullptr}));

// Clearing the chip and microcontroller names makes the captions fall back to the generic memory
// names. The External Flash line stays in the report with an empty value.
TEST_F(FileInfoReportTest, OnlyAnInformationRecord) {
  InfoFields fields = SampleFields();
  fields[info::ExternalFlash].clear();
  fields[info::Microcontroller].clear();
  const FileInfo info = LoadEcuFileInfo(Build(fields, nullptr, nullptr, nullptr), true, texts_);
  ASSERT_TRUE(info.loaded);
  EXPECT_FALSE(info.exportExternalFlash || info.exportInternalFlash || info.exportSerialEeprom);
  EXPECT_EQ(info.externalFlashCaption, "External Flash");
  EXPECT_EQ(info.internalFlashCaption, "Internal Flash");
  EXPECT_NE(std::find(info.lines.begin(), info.lines.end(), "External Flash:   "), info.lines.end());
}

// A 4094-byte external image gets the E19 line at index 6, where its checksums would stand, and
// the Vehicle Info block follows after one blank line.
TEST_F(FileInfoReportTest, ImageOfOddLengthGetsTheChecksumErrorLine) {
  const auto ext = Pattern(4094, 5);
  const FileInfo info = LoadEcuFileInfo(Build(SampleFields(), nullptr, &ext, nullptr), true, texts_);
  ASSERT_TRUE(info.loaded);
  EXPECT_EQ(info.lines[6], "External Flash Checksum error (E19)");
  EXPECT_EQ(info.lines[7], "");
  EXPECT_EQ(info.lines[8], "Vehicle Info:");
}

// The file is a single scrambled external flash record with no information record. The report is
// then not loaded, has no lines and sets no export flag, even though an image is present.
TEST_F(FileInfoReportTest, NoInformationRecordShowsNothing) {
  const auto ext = Pattern(4096, 5);
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(WriteRecord(file, ext, rmScrambled, rtExternalFlash, clock_));
  const FileInfo info = LoadEcuFileInfo(file, true, texts_);
  EXPECT_FALSE(info.loaded);
  EXPECT_TRUE(info.lines.empty());
  EXPECT_FALSE(info.exportExternalFlash);
}

// An empty file, 7 pattern bytes and 100000 pattern bytes must all fail to load.
TEST_F(FileInfoReportTest, GarbageIsNoFile) {
  for (const auto& bytes : {std::vector<std::uint8_t>{}, Pattern(7, 1), Pattern(100000, 2)})
    EXPECT_FALSE(LoadEcuFileInfo(bytes, true, texts_).loaded);
}

// The report and the external flash export show the EDC16 file view only when the images say
// EDC16 and the option is on.
TEST_F(FileInfoReportTest, Edc16ConditionDecodesTheExternalFlash) {
  // The condition holds only when the images are judged EDC16, the option is on and transformable
  // is left at its default; clearing transformable turns it off.
  ImageIdentification judged;
  judged.isEdc16 = true;
  EXPECT_TRUE(ImageEdc16Condition(judged, true));
  EXPECT_FALSE(ImageEdc16Condition(judged, false));
  judged.transformable = false;
  EXPECT_FALSE(ImageEdc16Condition(judged, true));

  // FileInfoReportLines checksums the image bytes as given, so the decoded image's sums appear at
  // index 6. With no internal flash, the external flash is the first checksum line.
  const auto ext = Pattern(0x1000, 9);
  auto decoded = ext;
  Edc16Decode(decoded);
  EcuFileImages images;
  images.externalFlash = decoded;
  const auto lines = FileInfoReportLines(SampleFields(), images, 2, texts_);
  EXPECT_EQ(lines[6], "External Flash:   " + FormatImageChecksums(ComputeImageChecksums(decoded)));
  EXPECT_EQ(lines[21], "ECU recognized as:   EDC16 Audi VW");
}

// The file errors an export shows; nothing else is asked of it.
class RecordingPrompts final : public Prompts {
public:
  // Keeps each headline and detail pair in call order. Every other prompt declines, cancels or
  // returns 0.
  std::vector<std::pair<std::string, std::string>> fileErrors;
  void ShowMessage(const std::string&) override {}
  void ShowFileError(const std::string& headline, const std::string& detail) override {
    fileErrors.emplace_back(headline, detail);
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice&) override { return std::nullopt; }
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice&) override { return std::nullopt; }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>&, const std::string&) override { return 0; }
  void EditEcuData(EcuDataForm&) override {}
};

class ExportTest : public FileInfoReportTest {
protected:
  testing::TestDirectory dir_{"quorix-export"};
};

// ExportImage's flag decodes the external flash with Edc16Decode only when it is true; false
// writes the stored bytes. The internal flash is written as stored even with the flag true.
TEST_F(ExportTest, BareImagesAndTheEdc16Decode) {
  const auto intFlash = Pattern(0x2000, 1);
  const auto ext = Pattern(0x4000, 2);
  const auto file = Build(SampleFields(), &intFlash, &ext, nullptr);
  const auto ktr = dir_ / "a.ktr";
  ASSERT_TRUE(SaveFileSafely(ktr, file).ok);

  EXPECT_EQ(ExportImage(ktr, rtInternalFlash, true, dir_ / "a.mpc").status, ExportStatus::Saved);
  EXPECT_EQ(LoadWholeFile(dir_ / "a.mpc"), intFlash);
  EXPECT_EQ(ExportImage(ktr, rtExternalFlash, false, dir_ / "plain.bin").status, ExportStatus::Saved);
  EXPECT_EQ(LoadWholeFile(dir_ / "plain.bin"), ext);
  auto decoded = ext;
  Edc16Decode(decoded);
  EXPECT_EQ(ExportImage(ktr, rtExternalFlash, true, dir_ / "edc16.bin").status, ExportStatus::Saved);
  EXPECT_EQ(LoadWholeFile(dir_ / "edc16.bin"), decoded);
}

// A file lacking the requested image gives NoImage, and a file that does not exist gives
// Unreadable. Neither case creates the output file.
TEST_F(ExportTest, MissingImageOrFileWritesNothing) {
  const auto file = Build(SampleFields(), nullptr, nullptr, nullptr);
  const auto ktr = dir_ / "a.ktr";
  ASSERT_TRUE(SaveFileSafely(ktr, file).ok);
  EXPECT_EQ(ExportImage(ktr, rtSerialEeprom, false, dir_ / "a.e2p").status, ExportStatus::NoImage);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.e2p"));
  EXPECT_EQ(ExportImage(dir_ / "missing.ktr", rtSerialEeprom, false, dir_ / "b.e2p").status, ExportStatus::Unreadable);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.e2p"));
}

TEST_F(ExportTest, AnIncompleteBackupExportsOnlyTheImagesItHoldsWhole) {
  // The external flash kept whole, the internal flash lacking its second half.
  AssembledBackup backup;
  BackupMemory ext{rtExternalFlash, Pattern(0x4000, 3), {}};
  ext.held.Add({0, 0x4000});
  BackupMemory in{rtInternalFlash, Pattern(0x2000, 4), {}};
  in.held.Add({0, 0x1000});
  backup.memories = {ext, in};
  VirtualClock clock;
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(BuildBackupEcuFile(backup, SampleFields(), clock, file));
  const auto ktr = dir_ / "b-before-incomplete.ktr";
  ASSERT_TRUE(SaveFileSafely(ktr, file).ok);

  EXPECT_EQ(ExportImage(ktr, rtExternalFlash, false, dir_ / "b.bin").status, ExportStatus::Saved);
  EXPECT_EQ(LoadWholeFile(dir_ / "b.bin"), ext.image);
  // Lacking means the image is refused because part of it is missing, and no output file is
  // written.
  const ExportResult refused = ExportImage(ktr, rtInternalFlash, false, dir_ / "b.mpc");
  EXPECT_EQ(refused.status, ExportStatus::Lacking);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.mpc"));

  RecordingPrompts prompts;
  const Texts texts;
  // ShowExportFailure must raise exactly one file error for this refusal. The detail gives the gap
  // with inclusive bounds: held end 0x1000 up to image size 0x2000 minus one, so
  // 0x00001000..0x00001FFF.
  ShowExportFailure(refused, ktr, rtInternalFlash, dir_ / "b.mpc", prompts, texts);
  ASSERT_EQ(prompts.fileErrors.size(), 1u);
  EXPECT_EQ(prompts.fileErrors[0].first, "Incorrect ECU File (E17)");
  EXPECT_NE(prompts.fileErrors[0].second.find("Internal Flash 0x00001000..0x00001FFF"), std::string::npos)
      << prompts.fileErrors[0].second;
  EXPECT_NE(prompts.fileErrors[0].second.find("not exported"), std::string::npos) << prompts.fileErrors[0].second;
}

}  // namespace
}  // namespace quorix
