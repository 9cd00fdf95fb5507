// A write stopped by the user (the window's Stop, Ctrl-C) at any point still leaves a backup of
// everything it was going to program, read at its end where it never got to: Write ECU of that
// backup gives the ECU back exactly as it was.

#include <atomic>
#include <chrono>
#include <thread>

#include "sequences/WindowRig.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "testkit/ChangedEcuFile.h"

namespace quorix::testing {
namespace {

constexpr const char* kBackupLine = "Backup of the replaced data: ";

class WriteBackupStopTest : public WindowRig {
protected:
  std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
    return LoadWholeFile(path).value_or(std::vector<std::uint8_t>{});
  }
  void ExpectSameMemories(const char* folder, const char* as, const std::string& what) {
    for (const char* memory : {"ext.bin", "int.mpc", "eeprom.e2p"})
      EXPECT_EQ(Bytes(Path(folder) / memory), Bytes(Path(as) / memory)) << what << ": " << memory;
  }
  // Write ECU of `file`, asked to stop once the log holds `count` lines starting with `prefix`.
  std::vector<std::string> WriteStoppedAt(const std::filesystem::path& file, const std::string& prefix,
                                          std::size_t count) {
    ui_.file = file;
    const std::size_t mark = ui_.Mark();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done.load()) {
        if (CountPrefix(ui_.LogSince(mark), prefix) >= count) {
          commands_->Stop();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    Finish(commands_->WriteEcu());
    done = true;
    stopper.join();
    return ui_.LogSince(mark);
  }
};

TEST_F(WriteBackupStopTest, AWriteStoppedAnywhereLeavesABackupThatGivesTheEcuBack) {
  struct Point {
    const char* prefix;
    std::size_t count;
  };
  // In the external flash's tests and erases, the internal flash's, and the serial EEPROM's keep
  // and pages.
  const Point points[] = {{"Testing Block at", 2},  {"Erasing Block at", 1},  {"Writing Block at", 2},
                          {"Testing Block at", 14}, {"Erasing Block at", 3},  {"Keeping the replaced data at", 2},
                          {"Writing Block at: 0x0", 8}};
  for (const char* profile : {"family-2", "family-96"}) {
    SCOPED_TRACE(profile);
    for (const char* left : {"a", "a.ktr", "b.ktr"}) std::filesystem::remove_all(Path(left));
    Start(profile);
    ASSERT_EQ(On(), OnResult::Identified);
    ui_.file = Path("a.ktr");
    ASSERT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
    ASSERT_TRUE(sim_->SaveMemories(Path("a")).ok);
    SaveChangedEcuFile(Bytes(Path("a.ktr")), Path("b.ktr"), ChangeSectorsOfEveryMemory);

    for (const Point& point : points) {
      const std::string what = std::string(profile) + ", stopped at " + point.prefix + " #" + std::to_string(point.count);
      std::filesystem::remove_all(Path("back"));
      Start(profile);
      ASSERT_EQ(On(), OnResult::Identified) << what;
      const std::vector<std::string> log = WriteStoppedAt(Path("b.ktr"), point.prefix, point.count);
      std::string backup;
      for (const std::string& line : log)
        if (line.rfind(kBackupLine, 0) == 0) backup = line.substr(std::string(kBackupLine).size());
      ASSERT_FALSE(backup.empty()) << what;
      // The ECU still answers: what the write never reached was read, so nothing is lacking.
      EXPECT_EQ(backup.find("incomplete"), std::string::npos) << what << ": " << backup;

      // The same ECU, as the stop left it: Write ECU of the backup.
      ASSERT_EQ(On(), OnResult::Identified) << what;
      ui_.file = PathFromUtf8(backup);
      EXPECT_EQ(Finish(commands_->WriteEcu()), CommandResult::Ok) << what;
      ASSERT_TRUE(sim_->SaveMemories(Path("back")).ok) << what;
      ExpectSameMemories("back", "a", what);
    }
  }
}

}  // namespace
}  // namespace quorix::testing
