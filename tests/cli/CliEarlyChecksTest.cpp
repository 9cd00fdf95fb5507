// quorix-cli checks what it can before the ECU is switched on, names the file and the reason of
// every file error, and exits 0 only when everything asked for was done.

#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"

namespace quorix::testing {
namespace {

// The line right after `line` in `text`, or empty.
std::string LineAfter(std::string text, const std::string& line) {
  std::erase(text, '\r');  // Windows text-mode output ends lines with CR LF
  // Searching for the line plus its newline requires the match to end a line, not merely to begin
  // one.
  const std::size_t at = text.find(line + "\n");
  // An empty result makes the callers' EXPECT_EQ fail and print the whole stream.
  if (at == std::string::npos) return {};
  const std::size_t start = at + line.size() + 1;
  // If the next line is the last and has no newline, find gives npos and substr clamps the length:
  // in "A\nB" after "A", start is 2 and the result is "B".
  return text.substr(start, text.find('\n', start) - start);
}

class CliEarlyChecksTest : public CliTest {
protected:
  // a.ktr read from the virtual ECU, and its records.
  void ReadEcuFile() {
    // Records are parsed into the members below; a failed ASSERT ends only this helper, so callers
    // go on with whatever was filled.
    ASSERT_EQ(Run(Args(kSim, {"read-ecu", "a.ktr"})).status, 0);
    file_ = Bytes("a.ktr");
    ASSERT_TRUE(ReadRecord(file_, rtInternalFlash, intFlash_));
    ASSERT_TRUE(ReadRecord(file_, rtExternalFlash, ext_));
    ASSERT_TRUE(ReadRecord(file_, rtSerialEeprom, eeprom_));
    ASSERT_TRUE(ReadInfoFields(file_, info_));
  }
  void Save(const std::string& name, const EcuFileContent& content) {
    VirtualClock clock;
    ASSERT_TRUE(SaveEcuFile(Path(name), content, clock).ok);
  }
  // The spans view the members without owning them, so edits such as a resize or a changed field
  // must come before Content(), and its result must be used before the members change again.
  EcuFileContent Content() {
    EcuFileContent content;
    content.internalFlash = std::span<const std::uint8_t>(intFlash_);
    content.externalFlash = std::span<const std::uint8_t>(ext_);
    content.serialEeprom = std::span<const std::uint8_t>(eeprom_);
    content.info = info_;
    return content;
  }

  // file_ keeps a.ktr's bytes as read, to show later that no command wrote over it.
  std::vector<std::uint8_t> file_, intFlash_, ext_, eeprom_;
  InfoFields info_;
};

TEST_F(CliEarlyChecksTest, ADestinationIsCheckedBeforePowerOn) {
  // A three-byte a.ktr already exists where the read would write.
  ASSERT_TRUE(SaveFileSafely(Path("a.ktr"), std::vector<std::uint8_t>{1, 2, 3}).ok);
  // The replace question, answered No without a terminal: the ECU is never switched on.
  const CliResult kept = Run(Args(kSim, {"read-ecu", "a.ktr"}));
  // Status 1 and an empty standard output: the refusal comes before any log line about the ECU.
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(kept.out.empty()) << kept.out;
  EXPECT_NE(kept.err.find("a.ktr: The File already exists, Do you want to replace it? -> No"), std::string::npos)
      << kept.err;
  EXPECT_EQ(Bytes("a.ktr"), (std::vector<std::uint8_t>{1, 2, 3}));
  // Answered Yes once, before the work; not asked again after power-on.
  const CliResult replaced = Run(Args(kSim, {"--yes", "read-int", "a.ktr"}));
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  // Each hit restarts the search one byte further on; a count of two would mean the question came
  // again after the read.
  std::size_t asked = 0;
  for (std::size_t at = replaced.err.find("File already present"); at != std::string::npos;
       at = replaced.err.find("File already present", at + 1))
    ++asked;
  EXPECT_EQ(asked, 1u) << replaced.err;

#ifndef _WIN32
  // Folders where no file can be created (even by root; /proc is Linux's): nothing is read.
  struct Unwritable {
    std::vector<std::string> args;
    const char* err;
  };
  // Each expected message starts with the path, preceded by the option when an option named it.
  const Unwritable cases[] = {
      {{"read-int", "/proc/x.mpc"}, "/proc/x.mpc: "},
      {{"read-ecu", "/proc/x.ktr"}, "/proc/x.ktr: "},
      {{"--trace", "/proc/t.txt", "identify"}, "--trace /proc/t.txt: "},
      {{"--sim-save-dir", "/proc/saved", "identify"}, "--sim-save-dir /proc/saved: "},
  };
  for (const Unwritable& c : cases) {
    const CliResult result = Run(Args(kSim, c.args));
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_TRUE(result.out.empty()) << c.err << "\n" << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  // For read-ext the E18 headline comes first and the path opens the next line.
  const CliResult read = Run(Args(kSim, {"read-ext", "/proc/x.bin"}));
  EXPECT_NE(read.err.find("File path error (E18)\n/proc/x.bin: "), std::string::npos) << read.err;
#endif
}

TEST_F(CliEarlyChecksTest, NoCommandWritesOverItsOwnInput) {
  ReadEcuFile();
  ASSERT_TRUE(SaveFileSafely(Path("x.mpc"), intFlash_).ok);
  // The folder must exist for the '--sim-save-dir saved' case.
  std::filesystem::create_directories(Path("saved"));
  // link.ktr is a.ktr under a second name, so refusing it takes a check of the file itself, not of
  // its name.
  std::filesystem::create_hard_link(Path("a.ktr"), Path("link.ktr"));
  // In every case one file is named twice, at least once as something written, through the same
  // path, a hard link, a './' prefix or a file inside the save folder.
  const std::vector<std::string> cases[] = {
      Args(kSim, {"--trace", "b.ktr", "read-ecu", "b.ktr"}),
      Args(kSim, {"--trace", "a.ktr", "write-ecu", "a.ktr"}),
      Args(kSim, {"--sim-int", "x.mpc", "read-int", "x.mpc"}),
      Args(kSim, {"--sim-save-dir", "saved", "read-int", "saved/int.mpc"}),
      Args(kSim, {"--sim-save-dir", ".", "--sim-int", "int.mpc", "identify"}),
      {"export", "a.ktr", "--ext", "a.ktr"},
      {"export", "a.ktr", "--ext", "link.ktr"},
      {"export", "a.ktr", "--ext", "same.bin", "--int", "./same.bin"},
      {"edc16", "decode", "x.mpc", "x.mpc"},
  };
  // int.mpc must exist for the '--sim-int int.mpc' case, which is refused all the same.
  ASSERT_TRUE(SaveFileSafely(Path("int.mpc"), intFlash_).ok);
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const CliResult result = Run(args);
    // Refused before any work: status 2, nothing on standard output, and exactly one line on
    // standard error.
    EXPECT_EQ(result.status, 2) << shown << "\n" << result.err;
    EXPECT_TRUE(result.out.empty()) << shown;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << "\n" << result.err;
  }
  // The message names the output by its option and the input after FILE, as typed on the command
  // line.
  const CliResult named = Run({"export", "a.ktr", "--ext", "link.ktr"});
  EXPECT_NE(named.err.find("--ext link.ktr"), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("FILE a.ktr"), std::string::npos) << named.err;
  // After all the refused runs, both inputs still hold their bytes.
  EXPECT_EQ(Bytes("a.ktr"), file_);
  EXPECT_EQ(Bytes("x.mpc"), intFlash_);
}

// A name outside ASCII (UTF-8 on the command line, wide characters on Windows) reaches every
// check before power-on, the file commands and their messages as the same file.
TEST_F(CliEarlyChecksTest, NamesOutsideAsciiGoThroughEveryCheck) {
  // Each name carries è (U+00E8), two bytes in UTF-8.
  const std::string ktr = "caff\u00e8.ktr", mpc = "caff\u00e8.mpc", trace = "traccia \u00e8.txt";
  const CliResult read = Run(Args(kSim, {"--trace", trace, "read-ecu", ktr}));
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(Path(ktr)));
  EXPECT_TRUE(std::filesystem::is_regular_file(Path(trace)));
  // info must open the file read-ecu wrote under that name.
  EXPECT_EQ(Run({"info", ktr}).status, 0);
  const CliResult exported = Run({"export", ktr, "--int", mpc});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(exported.Has(mpc)) << exported.out;
  EXPECT_FALSE(Bytes(mpc).empty());

  // Without --yes the existing mpc is kept: status 1, and the question shows the name unchanged.
  const CliResult kept = Run(Args(kSim, {"read-int", mpc}));
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find(mpc + ": The File already exists"), std::string::npos) << kept.err;
  // An export whose output is its own input is refused with status 2, the name printed intact on
  // both sides.
  const CliResult over = Run({"export", ktr, "--ext", ktr});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("--ext " + ktr + " would write over the input FILE " + ktr), std::string::npos)
      << over.err;
  const std::string junk = "rott\u00e8.ktr";
  ASSERT_TRUE(SaveFileSafely(Path(junk), std::vector<std::uint8_t>(300, 0x5A)).ok);
  // 300 bytes of 0x5A are no ECU file: status 1, the E20 headline, and the name on the following
  // line.
  const CliResult bad = Run({"info", junk});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(LineAfter(bad.err, "File not valid! (E20)"), junk + ": not an ECU file") << bad.err;
}

TEST_F(CliEarlyChecksTest, AnotherFamilysSectionIsWrittenOnlyWithYes) {
  ReadEcuFile();
  // Only the family number changes, yet the question names the file's family 'EDC16 Bmw'.
  info_[info::FamilyNumber] = "3";
  Save("bmw.ktr", Content());
  const std::string question =
      "Warning: This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 EDC16 Audi VW). Continue?";
  // Without --yes the question is answered No: status 1 and no 'Programming' line, so nothing is
  // written.
  const CliResult refused = Run(Args(kSim, {"write-int", "bmw.ktr"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(question + " -> No"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.CountPrefix("Programming"), 0u);
  const CliResult written = Run(Args(kSim, {"--yes", "write-int", "bmw.ktr"}));
  EXPECT_EQ(written.status, 0) << written.out << written.err;
  EXPECT_NE(written.err.find(question + " -> Yes"), std::string::npos) << written.err;
}

TEST_F(CliEarlyChecksTest, FileErrorsNameTheFileAndTheReason) {
  ReadEcuFile();
  // The message expects the saved size plus 4096 and finds the saved size: with S bytes left after
  // the resize, it reads 'expected S+4096 bytes, found S'.
  intFlash_.resize(intFlash_.size() - 4096);
  Save("short.ktr", Content());
  const CliResult write = Run(Args(kSim, {"--yes", "write-ecu", "short.ktr"}));
  EXPECT_EQ(write.status, 1);
  EXPECT_EQ(LineAfter(write.out, "File size error (E16)"),
            "short.ktr: Internal Flash: expected " + std::to_string(intFlash_.size() + 4096) + " bytes, found " +
                std::to_string(intFlash_.size()))
      << write.out;
  // Found before the first question: without --yes nothing is asked either.
  const CliResult unasked = Run(Args(kSim, {"write-ecu", "short.ktr"}));
  // Without --yes the status is 1 too, and the size error is still printed.
  EXPECT_EQ(unasked.status, 1);
  EXPECT_EQ(unasked.err.find("Continue?"), std::string::npos) << unasked.err;
  EXPECT_TRUE(unasked.Has("File size error (E16)")) << unasked.out;

  ASSERT_TRUE(SaveFileSafely(Path("junk.ktr"), std::vector<std::uint8_t>(300, 0x5A)).ok);
  const CliResult junk = Run({"info", "junk.ktr"});
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(LineAfter(junk.err, "File not valid! (E20)"), "junk.ktr: not an ECU file") << junk.err;
}

// Every file error has the headline that fits and a line that says why.
TEST_F(CliEarlyChecksTest, EveryFileErrorSaysWhyUnderTheRightHeadline) {
  ReadEcuFile();
  info_[info::FamilyNumber] = "3";
  Save("bmw.ktr", Content());
  // Restored to the ECU's family, so the later in-memory build for the damaged file matches the
  // ECU.
  info_[info::FamilyNumber] = "2";
  ASSERT_TRUE(SaveFileSafely(Path("junk.ktr"), std::vector<std::uint8_t>(300, 0x5A)).ok);
  // The first 5000 bytes of a.ktr end inside the first record, the internal flash, which the case
  // reports as cut short.
  ASSERT_TRUE(SaveFileSafely(Path("cut.ktr"), std::vector<std::uint8_t>(file_.begin(), file_.begin() + 5000)).ok);
  // The internal flash's stream broken where its size is still right: no size error.
  std::vector<std::uint8_t> damaged;
  VirtualClock clock;
  // The file is built in memory so its bytes can be damaged before saving.
  ASSERT_TRUE(BuildEcuFile(Content(), clock, damaged));
  // Record walk: each record has a 20-byte header, with its type as a little-endian 16-bit value
  // at offset 4 and its data length as a little-endian 32-bit value at 12. The next record starts
  // 20 plus that length further on, so a first record of 0x1000 bytes puts the second at 0x1014.
  std::size_t at = 0;
  while (static_cast<std::uint16_t>(damaged[at + 4] | damaged[at + 5] << 8) != rtExternalFlash)
    at += 20 + (damaged[at + 12] | damaged[at + 13] << 8 | damaged[at + 14] << 16 |
                static_cast<std::size_t>(damaged[at + 15]) << 24);
  // XORing data bytes 40..79 of that record with 0x5A breaks its stream but leaves the header and
  // the file length unchanged, which is why no size error is expected.
  for (std::size_t i = at + 20 + 40; i < at + 20 + 80; ++i) damaged[i] ^= 0x5A;
  ASSERT_TRUE(SaveFileSafely(Path("damaged.ktr"), damaged).ok);

  struct Case {
    std::vector<std::string> args;
    bool toOut;  // a log line of the command (else a message)
    std::string lines;
  };
  // The family, junk and cut files fail the early checks under E17 on standard error. The damaged
  // stream is logged under E20, on standard output for writes and on standard error for export.
  const Case cases[] = {
      {Args(kSim, {"--yes", "write-ecu", "bmw.ktr"}), false,
       "Incorrect ECU File (E17)\nbmw.ktr: This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 "
       "EDC16 Audi VW)\n"},
      {Args(kSim, {"--yes", "write-ecu", "junk.ktr"}), false, "Incorrect ECU File (E17)\njunk.ktr: not an ECU file\n"},
      {Args(kSim, {"--yes", "write-ecu", "cut.ktr"}), false,
       "Incorrect ECU File (E17)\ncut.ktr: no readable information record (Internal Flash: cut short)\n"},
      {Args(kSim, {"--yes", "write-ecu", "damaged.ktr"}), true,
       "File not valid! (E20)\ndamaged.ktr: External Flash: record damaged (broken data stream)\n"},
      {Args(kSim, {"--yes", "write-ext", "damaged.ktr"}), true,
       "File not valid! (E20)\ndamaged.ktr: External Flash: record damaged (broken data stream)\n"},
      {{"export", "damaged.ktr", "--ext", "x.bin"}, false,
       "File not valid! (E20)\ndamaged.ktr: External Flash: record damaged (broken data stream)\n"},
  };
  for (const Case& c : cases) {
    const CliResult result = Run(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_NE((c.toOut ? result.out : result.err).find(c.lines), std::string::npos)
        << shown << "\n" << result.out << result.err;
    // No case is a size error, and none reaches programming.
    EXPECT_EQ(result.out.find("File size error"), std::string::npos) << shown << "\n" << result.out;
    EXPECT_EQ(result.CountPrefix("Programming"), 0u) << shown;
  }
  // The failed export leaves no x.bin behind.
  EXPECT_FALSE(std::filesystem::exists(Path("x.bin")));
}

TEST_F(CliEarlyChecksTest, InfoNamesEachDamagedRecord) {
  ReadEcuFile();
  // The file as read reports with status 0, before the damaged copy is tried.
  const CliResult sound = Run({"info", "a.ktr"});
  ASSERT_EQ(sound.status, 0);
  // The internal flash record's stream cut in the middle: the report still shows the rest.
  std::vector<std::uint8_t> bad;
  EcuFileContent content = Content();
  VirtualClock clock;
  ASSERT_TRUE(BuildEcuFile(content, clock, bad));
  std::size_t at = 0;
  // Same record walk as above, stopping at the internal flash record.
  while (static_cast<std::uint16_t>(bad[at + 4] | bad[at + 5] << 8) != rtInternalFlash)
    at += 20 + (bad[at + 12] | bad[at + 13] << 8 | bad[at + 14] << 16 | static_cast<std::size_t>(bad[at + 15]) << 24);
  for (std::size_t i = at + 20 + 40; i < at + 20 + 80; ++i) bad[i] ^= 0x5A;
  ASSERT_TRUE(SaveFileSafely(Path("bad.ktr"), bad).ok);
  const CliResult info = Run({"info", "bad.ktr"});
  // Status 1 with exactly one damaged line, while the external flash record and the information
  // fields are still reported.
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.CountPrefix("Internal Flash: record damaged ("), 1u) << info.out;
  EXPECT_EQ(info.CountPrefix("External Flash:   Chk8:"), 1u) << info.out;
  EXPECT_TRUE(info.Has("Brand:   ")) << info.out;
}

TEST_F(CliEarlyChecksTest, ExitStatusIsHonest) {
  // A reply lost while the information is read is read again: the information is whole.
  const CliResult glitch = Run(Args(kSim, {"--sim-fault", "drop-reply=205", "identify"}));
  // The lost reply is retried, the VIN is read, and the status stays 0.
  EXPECT_TRUE(glitch.Has("Transfer error, trying again")) << glitch.out;
  EXPECT_TRUE(glitch.Has("VIN: WVWZZZ1KZ6W612345")) << glitch.out;
  EXPECT_EQ(glitch.status, 0) << glitch.out;
  // The ECU gone while the information is read: identification did not finish its job, and says
  // which value it could not read.
  const CliResult identify = Run(Args(kSim, {"--sim-fault", "power-cut=205", "identify"}));
  // The report carries E12 and names the VIN as not read, with status 1.
  ASSERT_NE(identify.out.find("(E12)"), std::string::npos) << identify.out;
  EXPECT_TRUE(identify.Has("Information not read: VIN")) << identify.out;
  EXPECT_EQ(identify.status, 1);
  // A later run without the fault identifies with status 0.
  EXPECT_EQ(Run(Args(kSim, {"identify"})).status, 0);
  // Read ECU reads what ON could not read once more, and writes no file without it.
  const CliResult read = Run(Args(kSim, {"--yes", "--sim-fault", "power-cut=205", "read-ecu", "unread.ktr"}));
  EXPECT_TRUE(read.Has("Information not read: VIN")) << read.out;
  EXPECT_TRUE(read.Has("Failed")) << read.out;
  EXPECT_EQ(read.status, 1);
  // The failed read leaves no unread.ktr.
  EXPECT_FALSE(std::filesystem::exists(Path("unread.ktr")));

  struct Usage {
    std::vector<std::string> args;
    const char* err;
  };
  // Usage errors each exit 2 with one short line on standard error. 99999999999 is beyond a 32-bit
  // int, and only the tail of its message is matched.
  const Usage cases[] = {
      {{"--lang", "0", "identify"}, "--lang: '0' is no language number"},
      {{"--lang", "-3", "identify"}, "--lang: '-3' is no language number"},
      {{"--lang", "99999999999", "identify"}, "is no language number"},
      {{"--lang", "7", "info", "x.ktr"}, "--lang 7: no language file "},
  };
  // A one-byte x.ktr exists, so the error expected in the '--lang 7' case is the missing language
  // file.
  ASSERT_TRUE(SaveFileSafely(Path("x.ktr"), std::vector<std::uint8_t>{1}).ok);
  for (const Usage& c : cases) {
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, 2) << c.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_LT(result.err.size(), 200u) << result.err;
  }
}

}  // namespace
}  // namespace quorix::testing
