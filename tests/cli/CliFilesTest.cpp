// quorix-cli's commands without an adapter, its usage errors and its handling of bad input.

#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/Clock.h"

namespace quorix::testing {
namespace {

// Adds to CliTest a way to build ECU files straight with SaveEcuFile, so these tests need no
// adapter; every file made this way carries the same information fields, which the info and
// change-info checks below read back.
class CliFilesTest : public CliTest {
protected:
  // An ECU file of family 2 with the images given.
  void SaveFile(const std::string& name, const std::vector<std::uint8_t>* ext, const std::vector<std::uint8_t>* intFlash) {
    // A null image leaves its span empty, so that memory gets no record in the file; the spans
    // only view the callers' vectors, which must still exist when SaveEcuFile runs.
    EcuFileContent content;
    if (ext) content.externalFlash = std::span<const std::uint8_t>(*ext);
    if (intFlash) content.internalFlash = std::span<const std::uint8_t>(*intFlash);
    content.info[info::FamilyNumber] = "2";
    content.info[info::Brand] = "Audi";
    content.info[info::ProgramVersion] = "1.0.0.355";
    content.info[info::KtrVersion] = "2.1";
    // The $$$01 ending matters below: info shows the HW as 0281012113 without it, while
    // change-info keeps it in the file and refuses --hw.
    content.info[info::EcuHw] = "0281012113$$$01";  // read from the ECU
    content.info[info::EcuSw] = "1037369261";       // typed
    content.info[info::Date] = "02/01/2026";
    VirtualClock clock;
    // An ASSERT in a helper returns only from SaveFile; the calling test goes on and fails at its
    // own checks.
    ASSERT_TRUE(SaveEcuFile(Path(name), content, clock).ok);
  }
};

// Bytes that are neither constant nor a plain repeat, so a lost or shifted byte shows in a
// comparison.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The sum is cut to 8 bits: i = 37 gives 259, stored as 3. The i >> 9 term shifts each 512-byte
  // block by one more, so bytes 0 and 512 are 0 and 1 where i * 7 alone would repeat every 256
  // bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

// With no image records there is no Checksum line, and the fields alone give no recognized ECU;
// the User ID is empty because SaveFile sets none.
TEST_F(CliFilesTest, InfoOfAFileWithOnlyAnInformationRecord) {
  SaveFile("only.ktr", nullptr, nullptr);
  const CliResult info = Run({"info", "only.ktr"});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto lines = info.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Program Ver.: 1.0.0.355  -  KTR Ver.: 2.1  -  User ID: ");
  EXPECT_TRUE(info.Has("Original ECU File"));
  EXPECT_FALSE(info.Has("Checksum:"));
  EXPECT_TRUE(info.Has("Brand:   Audi"));
  EXPECT_TRUE(info.Has("ECU recognized as:   -Unknown-"));
  EXPECT_EQ(lines.back(), "Notes:   ");
  EXPECT_TRUE(info.err.empty());
}

TEST_F(CliFilesTest, ExportWritesBareImagesAndAsksBeforeReplacing) {
  const auto ext = Pattern(0x2000);
  const auto intFlash = Pattern(0x3000);
  SaveFile("a.ktr", &ext, &intFlash);
  // The 0x2000 and 0x3000 byte images must come back byte for byte under the names --int and --ext
  // give.
  const CliResult exported = Run({"export", "a.ktr", "--int", "i.mpc", "--ext", "e.bin"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(Bytes("i.mpc"), intFlash);
  EXPECT_EQ(Bytes("e.bin"), ext);  // not EDC16 images: no decode
  EXPECT_NE(exported.err.find("File Saved Successfully"), std::string::npos);

  // Not there: the serial EEPROM. Already there: the internal flash, kept without --yes.
  ASSERT_TRUE(SaveFileSafely(Path("i.mpc"), std::vector<std::uint8_t>{1}).ok);
  // s.e2p is asked for though the file holds no serial EEPROM: it is reported Not Present and not
  // made, and the existing i.mpc is kept, so the run ends with status 1.
  const CliResult again = Run({"export", "a.ktr", "--int", "i.mpc", "--eeprom", "s.e2p"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(Bytes("i.mpc"), std::vector<std::uint8_t>{1});
  EXPECT_FALSE(std::filesystem::exists(Path("s.e2p")));
  EXPECT_NE(again.err.find("Serial EEPROM: Not Present"), std::string::npos);
  // --yes answers the replace question, so the old one-byte i.mpc gives way to the image.
  EXPECT_EQ(Run({"--yes", "export", "a.ktr", "--int", "i.mpc"}).status, 0);
  EXPECT_EQ(Bytes("i.mpc"), intFlash);
}

TEST_F(CliFilesTest, Edc16RoundTripAndIdentifyImages) {
  const auto image = Pattern(0x100000);
  ASSERT_TRUE(SaveFileSafely(Path("mcu.bin"), image).ok);
  ASSERT_EQ(Run({"edc16", "decode", "mcu.bin", "file.bin"}).status, 0);
  auto decoded = image;
  // The expected output is the library's own Edc16Decode of the same image; encoding that output
  // must then give the original back exactly.
  Edc16Decode(decoded);
  EXPECT_EQ(Bytes("file.bin"), decoded);
  ASSERT_EQ(Run({"edc16", "encode", "file.bin", "back.bin"}).status, 0);
  EXPECT_EQ(Bytes("back.bin"), image);
  // An unknown direction is a usage error, status 2, like the other argument mistakes.
  EXPECT_EQ(Run({"edc16", "sideways", "mcu.bin", "x.bin"}).status, 2);

  // A Pattern image matches no rule: status 1 and the single Unknown line.
  const CliResult unknown = Run({"identify-images", "--ext", "mcu.bin"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.Lines(), (std::vector<std::string>{"ECU recognized as:   -Unknown-"}));
}

TEST_F(CliFilesTest, IdentifyImagesOfAVirtualEcu) {
  // --sim-save-dir m leaves the virtual ECU's memories in m as ext.bin, int.mpc and eeprom.e2p,
  // the inputs read below.
  ASSERT_EQ(Run({"--adapter", "sim:family-2", "--sim-save-dir", "m", "identify"}).status, 0);
  // The saved external flash is the chip's own content; the rules read the microcontroller's view.
  ASSERT_EQ(Run({"edc16", "encode", "m/ext.bin", "ext-mcu.bin"}).status, 0);
  const CliResult found =
      Run({"identify-images", "--ext", "ext-mcu.bin", "--int", "m/int.mpc", "--eeprom", "m/eeprom.e2p"});
  EXPECT_EQ(found.status, 0) << found.out << found.err;
  ASSERT_FALSE(found.Lines().empty());
  EXPECT_EQ(found.Lines()[0], "ECU recognized as:   EDC16 Audi VW");
  EXPECT_TRUE(found.Has("HW: 0281012113")) << found.out;
}

TEST_F(CliFilesTest, SimProfilesListsEveryProfile) {
  const CliResult list = Run({"sim-profiles"});
  ASSERT_EQ(list.status, 0);
  EXPECT_GE(list.CountPrefix("family-"), 30u);
  // The trailing space counts family-2 alone, not family-20 to family-29, which the first count
  // would also take in.
  EXPECT_EQ(list.CountPrefix("family-2 "), 1u);
  EXPECT_EQ(list.CountPrefix("mpc555-unknown"), 1u);
}

TEST_F(CliFilesTest, ChangeInfoRewritesTheTypedFieldsAndKeepsTheRest) {
  const auto ext = Pattern(0x2000);
  SaveFile("a.ktr", &ext, nullptr);
  const auto before = Bytes("a.ktr");
  // The plate comes back as AB123, its space and '|' dropped; the HW is shown without its $$$01
  // mark.
  const CliResult changed = Run({"change-info", "a.ktr", "--brand", "Seat", "--plate", "AB 1|23", "--sw", "99",
                                 "--notes", "new clutch", "--modified"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  // The report of the file as it is now.
  EXPECT_TRUE(changed.Has("Brand:   Seat"));
  EXPECT_TRUE(changed.Has("License Plate:   AB123"));
  EXPECT_TRUE(changed.Has("ECU SW:   99"));
  EXPECT_TRUE(changed.Has("ECU HW:   0281012113"));
  EXPECT_TRUE(changed.Has("Date:   02/01/2026"));
  EXPECT_TRUE(changed.Has("Modified ECU File"));
  InfoFields fields;
  // The stored fields: the HW keeps its mark, and the notes are kept as given.
  ASSERT_TRUE(ReadInfoFields(Bytes("a.ktr"), fields));
  EXPECT_EQ(fields[info::EcuHw], "0281012113$$$01");
  EXPECT_EQ(fields[info::Notes], "new clutch");
  // CopyBeforeInfo yields the bytes ahead of the information record, so equal results mean
  // change-info rewrote only that record.
  std::vector<std::uint8_t> imagesBefore, imagesAfter;
  ASSERT_TRUE(CopyBeforeInfo(before, imagesBefore));
  ASSERT_TRUE(CopyBeforeInfo(Bytes("a.ktr"), imagesAfter));
  EXPECT_EQ(imagesAfter, imagesBefore);

  // A field read from the ECU is read-only: the whole change is refused and the file kept.
  const auto kept = Bytes("a.ktr");
  // One read-only field refuses the whole command: the brand is not changed either, and the file
  // stays byte for byte.
  const CliResult refused = Run({"change-info", "a.ktr", "--brand", "Fiat", "--hw", "123"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("ECU HW: read from the ECU, it cannot be changed"), std::string::npos) << refused.err;
  EXPECT_EQ(Bytes("a.ktr"), kept);

  // 5000 bytes of Pattern are no ECU file: refused with E20 and left as they were.
  ASSERT_TRUE(SaveFileSafely(Path("junk.ktr"), Pattern(5000)).ok);
  const CliResult junk = Run({"change-info", "junk.ktr", "--brand", "x"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.err.find("File not valid! (E20)"), std::string::npos);
  EXPECT_EQ(Bytes("junk.ktr"), Pattern(5000));
  // --modified and --original together are a usage error.
  EXPECT_EQ(Run({"change-info", "a.ktr", "--modified", "--original"}).status, 2);
  // Writes go through a temporary file; none may be left in the folder, whether the change
  // succeeded or was refused.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))  // no temporary file left
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

struct BadInput {
  std::vector<std::string> args;
  int status;
  const char* err;  // expected within standard error
};

TEST_F(CliFilesTest, BadInputGivesItsMessageAndStatus) {
  ASSERT_TRUE(SaveFileSafely(Path("junk.ktr"), Pattern(5000)).ok);
  ASSERT_TRUE(SaveFileSafely(Path("empty.ktr"), std::vector<std::uint8_t>{}).ok);
  std::filesystem::create_directories(Path("folder"));
  // Status 2 is a usage error, 1 a failed run. An empty err matches any standard error, so the
  // --sim-ext case checks only the status and the one-line rule; the two melt cases check two
  // parts of the same line.
  const BadInput cases[] = {
      {{}, 2, "subcommand"},
      {{"--bogus", "identify"}, 2, "--bogus"},
      {{"info"}, 2, "FILE"},
      {{"info", "missing.ktr"}, 2, "missing.ktr"},
      {{"info", "junk.ktr"}, 1, "File not valid! (E20)"},
      {{"info", "empty.ktr"}, 1, "File not valid! (E20)"},
      {{"info", "folder"}, 2, "folder"},
      {{"export", "junk.ktr"}, 1, "File not valid! (E20)"},
      {{"write-ecu", "missing.ktr"}, 2, "missing.ktr"},
      {{"read-ecu", "nowhere/a.ktr"}, 2, "nowhere"},
      {{"--lang", "0", "identify"}, 2, "--lang"},
      {{"--family", "300", "identify"}, 2, "--family"},
      {{"--adapter", "serial:x", "identify"}, 2, "unknown --adapter"},
      {{"--adapter", "sim:family-999", "identify"}, 2, "family-999"},
      {{"--adapter", "sim", "identify"}, 2, "sim:PROFILE"},
      {{"--sim-fault", "power-cut=1", "identify"}, 2, "--adapter sim:PROFILE"},
      // The faults there are, named in the one line.
      {{"--adapter", "sim:family-2", "--sim-fault", "melt", "identify"}, 2, "'melt': use silent, "},
      {{"--adapter", "sim:family-2", "--sim-fault", "melt", "identify"}, 2, "power-cut=N, late-reply=N:MS"},
      {{"--adapter", "sim:family-2", "--sim-ext", "junk.ktr", "identify"}, 2, ""},
      {{"--adapter", "d2xx:/nonexistent/libftd2xx.so", "identify"}, 1, "Duz555/6 Arezudaze not Found"},
#ifdef _WIN32
      // The default adapter: no Quorix.dll beside the program, no ftd2xx.dll in the system.
      {{"identify"}, 1, "Duz555/6 Arezudaze not Found"},
      {{"identify"}, 1, "Quorix.dll"},
      {{"--adapter", "libftdi", "identify"}, 2, "not available on Windows"},
#endif
      {{"identify-images"}, 2, "--ext"},
      {{"edc16", "decode", "missing.bin", "x.bin"}, 2, "missing.bin"},
      {{"edc16", "decode", "empty.ktr", "x.bin"}, 1, "File size error (E16)\nempty.ktr: empty file"},
  };
  for (const BadInput& c : cases) {
    const CliResult result = Run(c.args);
    std::string shown;
    // Each argument is followed by a space; the text only names the failing case.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << shown << "\n" << result.err;
    // A usage error is one line on standard error and nothing on standard output.
    if (c.status == 2) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << "\n" << result.err;
      EXPECT_TRUE(result.out.empty()) << shown;
    }
  }
  // Nothing half-written anywhere.
  for (const char* name : {"x.bin", "nowhere", "a.ktr"}) EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
}

// The d2xx library path does not exist, so the adapter cannot be opened.
TEST_F(CliFilesTest, MissingAdapterIsToldTwiceAndExplained) {
  const CliResult result = Run({"--adapter", "d2xx:/nonexistent/libftd2xx.so", "read-ecu", "a.ktr"});
  EXPECT_EQ(result.status, 1);
  std::size_t count = 0;
  // Each search starts one past the last match, so every occurrence is counted once; the message
  // must be there exactly twice.
  for (std::size_t at = result.err.find("Duz555/6 Arezudaze not Found"); at != std::string::npos;
       at = result.err.find("Duz555/6 Arezudaze not Found", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
  // The read never started, so no ECU file is made.
  EXPECT_FALSE(std::filesystem::exists(Path("a.ktr")));
}

}  // namespace
}  // namespace quorix::testing
