// The decisions both programs take about files from one place: why a file is no ECU file a reader
// can use, and which folder a file dialog opens in.

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"
#include "sequences/InputFiles.h"
#include "sequences/RememberedFolders.h"
#include "testkit/TestDirectory.h"

namespace quorix::testing {
namespace {

// Builds a valid ECU file in memory through BuildEcuFile. It holds a 4096-byte internal flash
// image filled with 0x5A and family number "2". If the build fails, the EXPECT records the
// failure, but whatever bytes were written are still returned.
std::vector<std::uint8_t> SoundFile() {
  const std::vector<std::uint8_t> image(4096, 0x5A);
  EcuFileContent content;
  content.internalFlash = std::span<const std::uint8_t>(image);
  content.info[info::FamilyNumber] = "2";
  VirtualClock clock;
  std::vector<std::uint8_t> file;
  EXPECT_TRUE(BuildEcuFile(content, clock, file));
  return file;
}

// Each case pairs some bytes with the text InfoRecordProblem must return; nullopt means a reader
// can use the file.
TEST(InfoRecordProblem, SaysWhyAFileIsNoEcuFileAReaderCanUse) {
  const Texts texts;
  const std::vector<std::uint8_t> sound = SoundFile();
  std::vector<std::uint8_t> badSum = sound;
  // Flipping one bit keeps the file's length, so every record is still found whole and only the
  // byte sum of the last record fails.
  badSum[badSum.size() - 2] ^= 0x10;  // a byte of the information text, the last record
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    std::optional<std::string> problem;
  } cases[] = {
      {"sound", sound, std::nullopt},
      {"empty", {}, "empty file"},
      {"text", std::vector<std::uint8_t>(300, 'x'), "not an ECU file"},
      {"cut in the image", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 40),
       "no readable information record (Internal Flash: cut short)"},
      {"information damaged", badSum, "Information: record damaged (wrong byte sum)"},
  };
  // Streaming c.what names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(InfoRecordProblem(c.file, texts), c.problem) << c.what;
}

// Only the headline numbers are compared: WrongSize maps to FileSize, while Missing and Damaged
// both map to FileNotValid.
TEST(InfoRecordProblem, OnlyAWrongSizeIsASizeError) {
  ImageCheck check;
  check.kind = ImageCheck::WrongSize;
  EXPECT_EQ(ImageCheckHeadline(check).number, errors::FileSize.number);
  for (const auto kind : {ImageCheck::Missing, ImageCheck::Damaged}) {
    check.kind = kind;
    EXPECT_EQ(ImageCheckHeadline(check).number, errors::FileNotValid.number);
  }
}

// The test directory serves as the program folder whose BIN, KTR and 555 subfolders are the
// defaults. The settings store is shared by every RememberedFolders built in one test.
class RememberedFoldersTest : public ::testing::Test {
protected:
  TestDirectory dir_{"quorix-folders"};
  MemorySettingsStore settings_;
};

TEST_F(RememberedFoldersTest, OneFolderPerKindFromTheFirstChoiceOnAndAfterARestart) {
  // A machine setting gives the read folder for external flash. The write folder still falls back
  // to the program's BIN.
  settings_.SetMachineText("ImageUpDir", (dir_ / "up").string());
  RememberedFolders folders(settings_, dir_.Path());
  folders.Load();
  // Before a choice: the defaults, per direction, the machine's image folders over the program's.
  EXPECT_EQ(folders.Folder(FileKind::ExternalFlash, FileDirection::Read), dir_ / "up");
  EXPECT_EQ(folders.Folder(FileKind::ExternalFlash, FileDirection::Write), dir_ / "BIN");
  EXPECT_EQ(folders.Folder(FileKind::EcuFile, FileDirection::Read), dir_ / "KTR");

  std::filesystem::create_directories(dir_ / "mine");
  // Remembering a file keeps its parent folder for both directions of that kind. Other kinds keep
  // their defaults, as the InternalFlash check shows.
  folders.Remember(FileKind::ExternalFlash, dir_ / "mine" / "ext.bin");
  for (const auto direction : {FileDirection::Read, FileDirection::Write})
    EXPECT_EQ(folders.Folder(FileKind::ExternalFlash, direction), dir_ / "mine");
  EXPECT_EQ(folders.Folder(FileKind::InternalFlash, FileDirection::Write), dir_ / "555");

  // A second object on the same store acts as a restart, so the choice must have been written to
  // settings_.
  RememberedFolders restarted(settings_, dir_.Path());
  restarted.Load();
  EXPECT_EQ(restarted.Folder(FileKind::ExternalFlash, FileDirection::Write), dir_ / "mine");
  // A folder gone since is forgotten.
  std::filesystem::remove_all(dir_ / "mine");
  // Loading again rechecks the saved folder; it no longer exists, so the BIN default returns.
  restarted.Load();
  EXPECT_EQ(restarted.Folder(FileKind::ExternalFlash, FileDirection::Write), dir_ / "BIN");
}

}  // namespace
}  // namespace quorix::testing
