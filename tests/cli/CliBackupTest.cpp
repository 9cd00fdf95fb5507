// Every write keeps what it replaces: the backup ECU file a write leaves, written back, gives the
// ECU exactly as it was; a backup that cannot be kept stops the write before its first erase.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/ChangedEcuFile.h"
#include "cli/CliRun.h"
#include "ecufile/BackupImages.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"

namespace quorix::testing {
namespace {

using Image = std::vector<std::uint8_t>;

constexpr const char* kBackupLine = "Backup of the replaced data: ";
constexpr const char* kMemories[] = {"/ext.bin", "/int.mpc", "/eeprom.e2p"};

class CliBackupTest : public CliTest {
protected:
  std::vector<std::string> Sim(const std::string& profile, std::vector<std::string> tail) const {
    tail.insert(tail.begin(), {"--adapter", "sim:" + profile});
    return tail;
  }
  // The virtual ECU started from the memories a run left in `folder`.
  std::vector<std::string> From(const std::string& profile, const std::string& folder,
                                std::vector<std::string> tail) const {
    std::vector<std::string> args = {"--adapter", "sim:" + profile};
    const char* options[] = {"--sim-ext", "--sim-int", "--sim-eeprom"};
    for (int m = 0; m < 3; ++m)
      if (std::filesystem::exists(Path(folder + kMemories[m]))) args.insert(args.end(), {options[m], folder + kMemories[m]});
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }
  void ExpectSameMemories(const std::string& folder, const std::string& as, const std::string& what) {
    for (const char* memory : kMemories)
      EXPECT_EQ(Bytes(folder + memory), Bytes(as + memory)) << what << ": " << memory;
  }
  static std::string BackupOf(const CliResult& run) {
    for (const std::string& line : run.Lines())
      if (line.rfind(kBackupLine, 0) == 0) return line.substr(std::string(kBackupLine).size());
    return {};
  }
  // B: a file differing from `from` in sectors of every memory.
  void SaveB(const std::string& from, const std::string& name) {
    SaveChangedEcuFile(Bytes(from), Path(name), ChangeSectorsOfEveryMemory);
  }
};

TEST_F(CliBackupTest, WriteEcuOfTheBackupGivesBackTheEcuAsItWas) {
  for (const char* profile : {"family-2", "family-3", "family-32", "family-65", "family-131", "family-96"}) {
    for (const char* left : {"a", "b", "back", "a.ktr", "b.ktr", "backups"}) std::filesystem::remove_all(Path(left));
    ASSERT_EQ(Run(Sim(profile, {"--sim-save-dir", "a", "read-ecu", "a.ktr"})).status, 0) << profile;
    SaveB("a.ktr", "b.ktr");

    const CliResult write = Run(Sim(profile, {"--yes", "--sim-save-dir", "b", "write-ecu", "b.ktr"}));
    ASSERT_EQ(write.status, 0) << profile << "\n" << write.out << write.err;
    const std::string backup = BackupOf(write);
    ASSERT_FALSE(backup.empty()) << profile << "\n" << write.out;
    EXPECT_EQ(std::filesystem::path(backup).parent_path(), Path("backups")) << profile;
    EXPECT_EQ(backup.find("incomplete"), std::string::npos) << profile << ": " << backup;
    // The write did write B: each memory it held differs from A now.
    for (const char* memory : kMemories)
      if (!Bytes(std::string("a") + memory).empty())
        EXPECT_NE(Bytes(std::string("b") + memory), Bytes(std::string("a") + memory)) << profile << memory;

    // A complete backup is an ECU file like any other: Write ECU of it puts A back.
    const CliResult back = Run(From(profile, "b", {"--yes", "--sim-save-dir", "back", "write-ecu", backup}));
    ASSERT_EQ(back.status, 0) << profile << "\n" << back.out << back.err;
    ExpectSameMemories("back", "a", profile);
  }
}

TEST_F(CliBackupTest, EachSingleMemoryWriteKeepsWhatItReplaces) {
  ASSERT_EQ(Run(Args(kSim, {"read-ecu", "a.ktr"})).status, 0);
  SaveB("a.ktr", "b.ktr");
  const struct {
    const char* command;
  } writes[] = {{"write-ext"}, {"write-int"}, {"write-eeprom"}};
  for (const auto& w : writes) {
    const CliResult write = Run(Args(kSim, {"--yes", w.command, "b.ktr"}));
    ASSERT_EQ(write.status, 0) << w.command << "\n" << write.out << write.err;
    const std::string backup = BackupOf(write);
    ASSERT_FALSE(backup.empty()) << w.command << "\n" << write.out;
    // It holds the one memory the command wrote, as it was.
    std::vector<MemoryRanges> held;
    const auto file = LoadWholeFile(std::filesystem::path(backup)).value_or(Image{});
    ASSERT_EQ(HeldRangesOfFile(file, held), HeldStatus::Ok) << w.command;
    ASSERT_EQ(held.size(), 1u) << w.command;
    EXPECT_TRUE(held[0].ranges.Covers({0, held[0].size})) << w.command;
    Image image, before, written;
    ASSERT_TRUE(ReadRecord(file, held[0].type, image)) << w.command;
    ASSERT_TRUE(ReadRecord(Bytes("a.ktr"), held[0].type, before)) << w.command;
    ASSERT_TRUE(ReadRecord(Bytes("b.ktr"), held[0].type, written)) << w.command;
    EXPECT_EQ(image, before) << w.command;
    EXPECT_NE(image, written) << w.command;
  }
  // Only the serial EEPROM's write reads it whole first, and says so.
  const CliResult eeprom = Run(Args(kSim, {"--yes", "write-eeprom", "b.ktr"}));
  EXPECT_GT(eeprom.CountPrefix("Keeping the replaced data at: 0x"), 0u) << eeprom.out;
}

TEST_F(CliBackupTest, ABackupThatCannotBeKeptStopsTheWriteBeforeItsFirstErase) {
  ASSERT_EQ(Run(Args(kSim, {"--sim-save-dir", "a", "read-ecu", "a.ktr"})).status, 0);
  SaveB("a.ktr", "b.ktr");
  // Neither the folder beside the ECU files nor the user's data folder can hold a backups folder.
  std::ofstream(Path("backups")) << "a file where the folder would be";
  std::filesystem::create_directories(Path("data"));
  std::ofstream(Path("data/Velmara")) << "likewise";
  environment_ = "XDG_DATA_HOME=" + ShellQuote(Path("data").string()) + " ";

  for (const char* command : {"write-ecu", "write-ext", "write-int", "write-eeprom"}) {
    std::filesystem::remove_all(Path("kept"));
    const CliResult write = Run(Args(kSim, {"--yes", "--sim-save-dir", "kept", command, "b.ktr"}));
    EXPECT_NE(write.status, 0) << command << "\n" << write.out;
    EXPECT_TRUE(write.Has("File path error (E18)")) << command << "\n" << write.out;
    EXPECT_GT(write.CountPrefix(Path("backups").string() + ": "), 0u) << command << "\n" << write.out;
    EXPECT_EQ(write.CountPrefix("Erasing"), 0u) << command;
    EXPECT_EQ(write.CountPrefix("Writing"), 0u) << command;
    ExpectSameMemories("kept", "a", command);
  }

  // With the backup off for the run, the write goes on and says what it does not keep.
  const CliResult off = Run(Args(kSim, {"--yes", "--no-backup", "write-ecu", "b.ktr"}));
  EXPECT_EQ(off.status, 0) << off.out;
  EXPECT_TRUE(off.Has("The replaced data is not kept: the backup is off")) << off.out;
  EXPECT_TRUE(BackupOf(off).empty()) << off.out;
}

TEST_F(CliBackupTest, ABackupThatLacksRangesIsWrittenBackOnlyByARestore) {
  ASSERT_EQ(Run(Args(kSim, {"--sim-save-dir", "a", "read-ecu", "a.ktr"})).status, 0);
  SaveB("a.ktr", "b.ktr");
  // The supply fails half way through the write: nothing can be read at its end.
  const CliResult cut = Run(Args(kSim, {"--yes", "--sim-fault", "power-cut=3000", "write-ecu", "b.ktr"}));
  EXPECT_NE(cut.status, 0) << cut.out;
  const std::string backup = BackupOf(cut);
  ASSERT_NE(backup.find("-incomplete.ktr"), std::string::npos) << cut.out;
  EXPECT_GT(cut.CountPrefix("Incomplete backup, it lacks: "), 0u) << cut.out;

  for (const char* command : {"write-ecu", "write-ext", "write-int", "write-eeprom"}) {
    const CliResult write = Run(Args(kSim, {"--yes", command, backup}));
    EXPECT_NE(write.status, 0) << command << "\n" << write.out;
    // Write ECU refuses it in a message (standard error), the single writes in the log.
    EXPECT_NE((write.out + write.err).find("Incorrect ECU File (E17)"), std::string::npos)
        << command << "\n" << write.out << write.err;
    EXPECT_NE((write.out + write.err).find("only Restore Previous Data writes it back"), std::string::npos) << command;
    EXPECT_EQ(write.CountPrefix("Erasing"), 0u) << command;
  }
}

}  // namespace
}  // namespace quorix::testing

namespace quorix::testing {
namespace {

// The exchanges a traced run made: one host write the adapter answers is one (as --sim-fault
// counts them).
std::uint64_t TraceExchanges(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::uint64_t writes = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("FT_Write(") != std::string::npos) ++writes;
  return writes;
}

// Points of the power-cut sweep per family: QUORIX_POWER_CUT_POINTS, else a few for every run of
// the suite (scripts/run-backup-sweep.sh asks for many).
int PowerCutPoints() {
  const char* asked = std::getenv("QUORIX_POWER_CUT_POINTS");
  const int points = asked != nullptr ? std::atoi(asked) : 0;
  return points > 0 ? points : 4;
}

TEST_F(CliBackupTest, APowerCutAnywhereInAWriteIsUndoneByRestoringItsBackup) {
  for (const char* profile : {"family-2", "family-3", "family-32", "family-65", "family-131", "family-96"}) {
    for (const char* left : {"a", "a.ktr", "b.ktr", "backups"}) std::filesystem::remove_all(Path(left));
    ASSERT_EQ(Run(Sim(profile, {"--sim-save-dir", "a", "read-ecu", "a.ktr"})).status, 0) << profile;
    SaveB("a.ktr", "b.ktr");
    // The whole write's exchanges: a cut after the last one leaves the job Ok.
    const CliResult whole = Run(Sim(profile, {"--yes", "--trace", "whole.trace", "write-ecu", "b.ktr"}));
    ASSERT_EQ(whole.status, 0) << profile;
    const std::uint64_t exchanges = TraceExchanges(Path("whole.trace"));
    ASSERT_GT(exchanges, 100u) << profile;
    const int points = PowerCutPoints();
    int restored = 0, beforeJournal = 0;
    for (int p = 0; p < points; ++p) {
      // Spread over the write, past ON's first few hundred exchanges; odd steps so that they
      // fall on every kind of exchange.
      const std::uint64_t cutAt = 300 + (exchanges - 300) * (2 * p + 1) / (2 * points) + p;
      const std::string what = std::string(profile) + " power-cut=" + std::to_string(cutAt);
      for (const char* left : {"cut", "back"}) std::filesystem::remove_all(Path(left));
      const CliResult cut = Run(Sim(profile, {"--yes", "--sim-fault", "power-cut=" + std::to_string(cutAt),
                                              "--sim-save-dir", "cut", "write-ecu", "b.ktr"}));
      const std::string backup = BackupOf(cut);
      if (backup.empty()) {
        // Cut before the journal was made: nothing was erased.
        EXPECT_EQ(cut.CountPrefix("Erasing"), 0u) << what;
        ExpectSameMemories("cut", "a", what);
        ++beforeJournal;
        continue;
      }
      const CliResult restore = Run(From(profile, "cut", {"--yes", "--sim-save-dir", "back", "restore", backup}));
      if (restore.status != 0 && restore.err.find("it holds nothing to write back") != std::string::npos) {
        // Cut after the journal was made but before its first record: nothing was erased.
        EXPECT_EQ(cut.CountPrefix("Erasing"), 0u) << what;
        ExpectSameMemories("cut", "a", what);
        ++beforeJournal;
        continue;
      }
      ++restored;
      EXPECT_EQ(restore.status, 0) << what << "\n" << restore.out << restore.err;
      ExpectSameMemories("back", "a", what);
    }
    std::printf("%s: %llu exchanges, %d cuts: %d restored, %d before the first record\n", profile,
                static_cast<unsigned long long>(exchanges), points, restored, beforeJournal);
  }
}

}  // namespace
}  // namespace quorix::testing
