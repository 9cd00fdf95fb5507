// quorix-cli compare: an ECU file against the virtual ECU, memory by memory in the units Write ECU
// rewrites, nothing written; 0 equal, 1 different (or the job failed), 2 a file it refuses. And
// --no-backup beside the stored setting.

#include <fstream>
#include <functional>

#include "testkit/ChangedEcuFile.h"
#include "cli/CliRun.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"

namespace quorix::testing {
namespace {

using Image = std::vector<std::uint8_t>;

class CliCompareTest : public CliTest {
protected:
  // `from` again as `name`, each memory's image passed through `change` first.
  void SaveChanged(const std::string& from, const std::string& name,
                   const std::function<void(std::uint16_t type, Image& image)>& change) {
    SaveChangedEcuFile(Bytes(from), Path(name), change);
  }
  std::vector<std::string> Sim(const std::string& profile, std::vector<std::string> tail) const {
    tail.insert(tail.begin(), {"--adapter", "sim:" + profile});
    return tail;
  }
  // The virtual ECU's memories as a run left them in `folder`, equal to those in before/.
  void ExpectUnchanged(const std::string& folder, const std::string& what) {
    for (const char* memory : {"/ext.bin", "/int.mpc", "/eeprom.e2p"})
      EXPECT_EQ(Bytes(folder + memory), Bytes(std::string("before") + memory)) << what << ": " << memory;
  }
};

struct ProfileCase {
  const char* profile;
  std::vector<std::string> equalLines;
  std::uint32_t extAt, intAt, eepromAt;  // one byte changed in each memory the file holds
  std::vector<std::string> differLines;
};

TEST_F(CliCompareTest, TellsWhatWriteEcuWouldRewriteAndWritesNothing) {
  const ProfileCase cases[] = {
      {"family-2",
       {"External Flash (Am29BL802C): equal", "Internal Flash (MPC555/6): equal", "  Configuration Block: equal",
        "Serial EEPROM: equal"},
       0x8010, 0x10004, 0x10,
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte",
        "  Sector 3 at 0x00008000 (98304 bytes): 1 byte differs", "    0x00008010..0x00008010 (1 byte)",
        "Internal Flash (MPC555/6): 1 of 14 blocks differ, 1 byte",
        "  Block 2 at 0x00010000 (32768 bytes): 1 byte differs", "  Configuration Block: equal",
        "Serial EEPROM: 1 byte differs", "  0x00000010..0x00000010 (1 byte)"}},
      {"family-96",
       {"External Flash (M58BW016DB): equal", "Internal Flash (MPC563/4): equal", "  Configuration Block: equal"},
       0x30005, 0x20008, 0x10,
       {"External Flash (M58BW016DB): 1 of 39 sectors differ, 1 byte",
        "  Sector 10 at 0x00030000 (65536 bytes): 1 byte differs",
        "Internal Flash (MPC563/4): 1 of 8 blocks differ, 1 byte",
        "  Block 2 at 0x00020000 (65536 bytes): 1 byte differs"}},
  };
  for (const ProfileCase& c : cases) {
    for (const char* left : {"before", "base.ktr", "changed.ktr"}) std::filesystem::remove_all(Path(left));
    ASSERT_EQ(Run(Sim(c.profile, {"--sim-save-dir", "before", "read-ecu", "base.ktr"})).status, 0) << c.profile;

    const CliResult equal = Run(Sim(c.profile, {"--sim-save-dir", "equal", "compare", "base.ktr"}));
    EXPECT_EQ(equal.status, 0) << c.profile << "\n" << equal.out << equal.err;
    EXPECT_TRUE(equal.Has("Compared with the ECU: base.ktr")) << c.profile << "\n" << equal.out;
    for (const std::string& line : c.equalLines) EXPECT_TRUE(equal.Has(line)) << c.profile << ": " << line;
    EXPECT_TRUE(equal.Has("The ECU holds what the file holds: Write ECU would rewrite nothing")) << c.profile;
    for (const char* writing : {"Programming", "Erasing", "Writing"})
      EXPECT_EQ(equal.CountPrefix(writing), 0u) << c.profile << ": " << writing;
    EXPECT_EQ(equal.Lines().back(), "POWER OFF") << c.profile;
    ExpectUnchanged("equal", c.profile);

    SaveChanged("base.ktr", "changed.ktr", [&](std::uint16_t type, Image& image) {
      const std::uint32_t at = type == rtExternalFlash ? c.extAt : type == rtInternalFlash ? c.intAt : c.eepromAt;
      image.at(at) ^= 0x41;
    });
    const CliResult differ = Run(Sim(c.profile, {"--sim-save-dir", "differ", "compare", "changed.ktr"}));
    EXPECT_EQ(differ.status, 1) << c.profile << "\n" << differ.out << differ.err;
    for (const std::string& line : c.differLines)
      EXPECT_TRUE(differ.Has(line)) << c.profile << ": " << line << "\n" << differ.out;
    EXPECT_TRUE(differ.Has("Write ECU would rewrite the sectors and blocks named above")) << c.profile;
    EXPECT_EQ(differ.CountPrefix("Erasing"), 0u) << c.profile;
    ExpectUnchanged("differ", c.profile);

    // What compare named is what Write ECU erases: one sector and one block.
    const CliResult write = Run(Sim(c.profile, {"--yes", "write-ecu", "changed.ktr"}));
    ASSERT_EQ(write.status, 0) << c.profile << "\n" << write.out;
    EXPECT_EQ(write.CountPrefix("Erasing Block at"), 2u) << c.profile << "\n" << write.out;
  }
}

TEST_F(CliCompareTest, AConfigurationBlockThatDiffersNamesBlockZeroAsWriteEcuErasesIt) {
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "base.ktr"})).status, 0);
  SaveChanged("base.ktr", "config.ktr", [](std::uint16_t type, Image& image) {
    if (type == rtInternalFlash) image.at(0x70004) ^= 0x01;
  });
  const CliResult differ = Run(Args(kSim, {"compare", "config.ktr"}));
  EXPECT_EQ(differ.status, 1) << differ.out << differ.err;
  for (const char* line : {"Internal Flash (MPC555/6): 1 of 14 blocks differ, 1 byte",
                           "  Block 0 at 0x00000000 (32768 bytes): rewritten with the configuration block",
                           "  Configuration Block at 0x00070000 (256 bytes): 1 byte differs",
                           "External Flash (Am29BL802C): equal"})
    EXPECT_TRUE(differ.Has(line)) << line << "\n" << differ.out;
}

TEST_F(CliCompareTest, AFileItRefusesAndAFailedLinkAreStatusTwoNeverADifference) {
  ASSERT_EQ(Run({"--adapter", "sim:family-1", "read-ecu", "f1.ktr"}).status, 0);
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "base.ktr"})).status, 0);
  auto damaged = Bytes("base.ktr");
  damaged[16] ^= 0x01;  // the first record's byte sum
  ASSERT_TRUE(SaveFileSafely(Path("damaged.ktr"), damaged).ok);
  SaveChanged("base.ktr", "short.ktr", [](std::uint16_t type, Image& image) {
    if (type == rtInternalFlash) image.resize(image.size() - 4096);
  });

  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;          // what standard error must hold
    std::string line;         // a line standard output must hold; empty: none asked
    bool switchedOn;          // the ECU was switched on (and off again)
  } cases[] = {
      {"another family's file, refused as Write ECU refuses it", Args(kSim, {"compare", "f1.ktr"}), 2,
       "Incorrect ECU File (E17)\n", "", true},
      {"a record that does not fit the ECU", Args(kSim, {"compare", "short.ktr"}), 2, "", "File size error (E16)", true},
      {"a damaged record: told before the ECU is switched on", Args(kSim, {"compare", "damaged.ktr"}), 2,
       "File error (E15)\n", "", false},
      {"the power lost on the way", Args(kSim, {"--sim-fault", "power-cut=1500", "compare", "base.ktr"}), 2, "",
       "Failed", true},
      {"no file", Args(kSim, {"compare"}), 2, "FILE is required", "", false},
  };
  for (const auto& c : cases) {
    const CliResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.out << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << c.what << "\n" << result.err;
    if (!c.line.empty()) EXPECT_TRUE(result.Has(c.line)) << c.what << "\n" << result.out;
    EXPECT_EQ(result.Has("POWER ON"), c.switchedOn) << c.what << "\n" << result.out;
    EXPECT_EQ(result.CountPrefix("Compared with the ECU"), 0u) << c.what;
    EXPECT_EQ(result.CountPrefix("Programming"), 0u) << c.what;
  }
}

// The backup setting as the window stores it (the same settings file), and --no-backup for one
// run: a write says once that it keeps nothing; the flag leaves the stored setting alone.
TEST_F(CliCompareTest, NoBackupForOneRunAndTheStoredSettingBothTurnTheBackupOff) {
  const std::string off = "The replaced data is not kept: the backup is off";
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "base.ktr"})).status, 0);
  const CliResult on = Run(Args(kSim, {"--yes", "write-ecu", "base.ktr"}));
  ASSERT_EQ(on.status, 0) << on.out;
  EXPECT_EQ(on.CountPrefix(off), 0u);

  const CliResult flag = Run(Args(kSim, {"--yes", "--no-backup", "write-ecu", "base.ktr"}));
  ASSERT_EQ(flag.status, 0) << flag.out;
  EXPECT_EQ(flag.CountPrefix(off), 1u) << flag.out;
  EXPECT_EQ(ReadText(Path("settings.ini")).find("DozUve16Backup"), std::string::npos);
#ifndef _WIN32
  // As the window's Options page leaves it, beside what the runs before stored.
  std::string settings = ReadText(Path("settings.ini"));
  const std::size_t general = settings.find("[General]\n");
  if (general == std::string::npos)
    settings += "[General]\nDozUve16Backup=0\n";
  else
    settings.insert(general + 10, "DozUve16Backup=0\n");
  std::ofstream(Path("settings.ini"), std::ios::binary | std::ios::trunc) << settings;
  const CliResult stored = Run(Args(kSim, {"--yes", "write-eeprom", "base.ktr"}));
  ASSERT_EQ(stored.status, 0) << stored.out << stored.err;
  EXPECT_EQ(stored.CountPrefix(off), 1u) << stored.out;
#endif
}

}  // namespace
}  // namespace quorix::testing
