// Every command of the main window is one job that ends exactly once, with the verdict it
// promises, also when it is refused or cancelled; a command that starts a worker ends with it.

#include <chrono>

#include "platform/FileIo.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

class JobEndTest : public WindowRig {
protected:
  // Runs what jobs post, as the main thread does, until `count` jobs have ended (bounded, real
  // time).
  bool WaitForJobs(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    ui_.RunPostedUntil(
        [&] { return ui_.JobEnds().size() >= count || std::chrono::steady_clock::now() > deadline; });
    return ui_.JobEnds().size() >= count;
  }
};

TEST_F(JobEndTest, EveryCommandEndsItsJobExactlyOnce) {
  Start("family-2");
  ASSERT_TRUE(SaveFileSafely(Path("short.e2p"), std::vector<std::uint8_t>(100, 0x11)).ok);
  ASSERT_TRUE(SaveFileSafely(Path("plain.bin"), std::vector<std::uint8_t>(64, 0x22)).ok);
  ASSERT_TRUE(SaveFileSafely(Path("ext.bin"), std::vector<std::uint8_t>(0x100000, 0xFF)).ok);
  struct Case {
    const char* what;
    std::function<void()> run;
    bool ok;
  };
  const Case cases[] = {
      {"OFF before ON: not enabled", [&] { commands_->VccOff(); }, false},
      {"a read before ON: not enabled", [&] { commands_->ReadExtFlash(); }, false},
      {"ON", [&] { commands_->VccOn(); }, true},
      {"a read whose file dialog is cancelled",
       [&] {
         ui_.file.reset();
         commands_->ReadSerial();
       },
       false},
      {"a write of a file of the wrong size",
       [&] {
         ui_.file = Path("short.e2p");
         commands_->WriteSerial();
       },
       false},
      {"a write whose question is answered No",
       [&] {
         ui_.file = Path("ext.bin");
         ui_.answers = {false};
         commands_->WriteExtFlash();
       },
       false},
      {"a read whose worker runs and ends OK",
       [&] {
         ui_.file = Path("eeprom.e2p");
         commands_->ReadSerial();
       },
       true},
      {"a read whose worker runs and fails to save",
       [&] {
         ui_.file = Path("no-such-dir") / "eeprom.e2p";
         commands_->ReadSerial();
       },
       false},
      {"Write ECU from a file that is no ECU file",
       [&] {
         ui_.file = Path("plain.bin");
         commands_->WriteEcu();
       },
       false},
      {"Read ECU: three workers, one job",
       [&] {
         ui_.file = Path("read.ktr");
         commands_->ReadEcu();
       },
       true},
      {"ON again", [&] { commands_->VccOn(); }, true},
      {"OFF", [&] { commands_->VccOff(); }, true},
  };
  // The automatic OFF with nothing to switch off is no job: nothing ends.
  EXPECT_FALSE(commands_->TimerVccOffFired());
  EXPECT_TRUE(ui_.JobEnds().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = ui_.JobEnds().size();
    c.run();
    ASSERT_TRUE(WaitForJobs(before + 1));
    ui_.RunPostedUntilIdle();
    const auto ends = ui_.JobEnds();
    ASSERT_EQ(ends.size(), before + 1);
    EXPECT_EQ(ends.back(), c.ok);
  }
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"Button not enabled!", "Button not enabled!",
                                                    "Incorrect ECU File (E17)",
                                                    Path("plain.bin").string() + ": not an ECU file"}));
}

// The outcome says how a job ended and the first error on the way, as the command-line
// program's exit status takes it.
TEST_F(JobEndTest, OutcomesAreTyped) {
  struct Case {
    const char* what;
    const char* faults;
    std::function<void()> run;
    std::size_t jobs;  // that the case runs; the last one's outcome is checked
    JobStatus status;
    int error;  // 0: none
  };
  const Case cases[] = {
      {"OFF before ON: refused", "", [&] { commands_->VccOff(); }, 1, JobStatus::Refused, 0},
      {"ON", "", [&] { commands_->VccOn(); }, 1, JobStatus::Ok, 0},
      {"ON whose information read loses the target: on, with the reading error", "power-cut=205",
       [&] { commands_->VccOn(); }, 1, JobStatus::Ok, errors::Reading.number},
      {"a write of a file of the wrong size: refused, with the size error", "",
       [&] {
         commands_->VccOn();
         ASSERT_TRUE(WaitForJobs(ui_.JobEnds().size() + 1));
         ASSERT_TRUE(SaveFileSafely(Path("short.e2p"), std::vector<std::uint8_t>(100, 0x11)).ok);
         ui_.file = Path("short.e2p");
         commands_->WriteSerial();
       },
       2, JobStatus::Refused, errors::FileSize.number},
      {"Read ECU stopped at once: stopped", "",
       [&] {
         commands_->VccOn();
         ASSERT_TRUE(WaitForJobs(ui_.JobEnds().size() + 1));
         ui_.file = Path("stopped.ktr");
         commands_->ReadEcu();
         commands_->Stop();
       },
       2, JobStatus::Stopped, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimulatorOptions options;
    options.faults = c.faults;
    Start("family-2", options);
    const std::size_t before = ui_.JobOutcomes().size();  // of the cases before
    c.run();
    ASSERT_TRUE(WaitForJobs(before + c.jobs));
    ui_.RunPostedUntilIdle();
    const auto outcomes = ui_.JobOutcomes();
    ASSERT_EQ(outcomes.size(), before + c.jobs);
    EXPECT_EQ(outcomes.back().status, c.status);
    EXPECT_EQ(outcomes.back().error ? outcomes.back().error->number : 0, c.error);
  }
}

TEST_F(JobEndTest, OnThatFindsNoFamilyEndsFailedAndAJobEndsWithTheCommandsIdle) {
  Start("mpc555-unknown");
  // Whoever hears of the end may start the next command at once: nothing runs any more.
  std::vector<bool> idleAtEnd;
  ui_.onJobEnded = [&] { idleAtEnd.push_back(!commands_->State().SequenceRunning); };
  ASSERT_EQ(On(), OnResult::NoFamilyChosen);
  EXPECT_EQ(ui_.JobEnds(), (std::vector<bool>{false}));
  EXPECT_EQ(idleAtEnd, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace quorix::testing
