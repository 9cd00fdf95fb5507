// The thread contract of the sequences: jobs run off the main thread, their state changes and
// prompts come back to it, and Stop ends a job without leaving anything waiting.

#include <atomic>
#include <thread>

#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

using SequenceThreadsTest = WindowRig;

TEST_F(SequenceThreadsTest, OnReturnsAtOnceAndChangesTheStateOnlyFromTheMainThread) {
  Start("family-2");
  ASSERT_EQ(commands_->VccOn(), OnResult::Started);
  // Nothing of the job's outcome can be seen before the main thread runs what it posted.
  EXPECT_TRUE(commands_->State().SequenceRunning);
  EXPECT_FALSE(commands_->State().VccOffEnabled);
  EXPECT_EQ(commands_->VccOn(), OnResult::Busy);  // a second press while it runs
  ui_.RunPostedUntilIdle();
  EXPECT_EQ(commands_->LastOnResult(), OnResult::Identified);
  EXPECT_TRUE(commands_->State().VccOffEnabled);
  EXPECT_EQ(ui_.Log().back(), "Ready...");
}

TEST_F(SequenceThreadsTest, TheFamilyChooserIsShownOnTheMainThread) {
  Start("mpc555-unknown");
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id shownOn;
  ui_.chooseFamily = [&](const std::vector<FamilyChoice>& items) {
    shownOn = std::this_thread::get_id();
    return items.front().number;
  };
  ASSERT_EQ(On(), OnResult::Assumed);
  EXPECT_EQ(shownOn, main);
}

TEST_F(SequenceThreadsTest, StopWhileTheChooserWaitsSwitchesOffWithoutAFamily) {
  Start("mpc555-unknown");
  bool shown = false;
  ui_.chooseFamily = [&](const std::vector<FamilyChoice>& items) {
    shown = true;
    return items.front().number;
  };
  ASSERT_EQ(commands_->VccOn(), OnResult::Started);
  // The job asks the main thread, which stops it instead of answering.
  while (CountPrefix(ui_.Log(), "Unknown family") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  commands_->Stop();
  ui_.RunPostedUntilIdle();
  EXPECT_EQ(commands_->LastOnResult(), OnResult::NoFamilyChosen);
  EXPECT_FALSE(shown);  // the question was withdrawn before the main thread came to it
  EXPECT_FALSE(usb_->TargetReady);
  EXPECT_TRUE(commands_->State().VccOnEnabled);
}

TEST_F(SequenceThreadsTest, StopDuringReadEcuEndsTheWorkerAndSwitchesOff) {
  Start("family-2");
  ASSERT_EQ(On(), OnResult::Identified);
  ui_.file = Path("stopped.ktr");
  // The worker waits at its second block until the main thread has asked the job to stop and
  // the job has had ample time to pass the request on.
  std::atomic<bool> reached{false}, released{false};
  int blocks = 0;
  ui_.onReport = [&](const std::string& text) {
    if (text.rfind("Reading Block at", 0) != 0 || ++blocks != 2) return;
    reached = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ASSERT_EQ(commands_->ReadEcu(), CommandResult::Started);
  EXPECT_TRUE(commands_->State().EcuBusy);
  ui_.RunPostedUntil([&] { return reached.load(); });
  commands_->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  released = true;
  ui_.RunPostedUntilIdle();
  EXPECT_EQ(commands_->LastSequenceResult(), CommandResult::Failed);
  const auto log = ui_.Log();
  EXPECT_TRUE(InOrder(log, {"Terminated by user", "Wait Please", "POWER OFF"}));
  EXPECT_FALSE(std::filesystem::exists(Path("stopped.ktr")));
  const MainState s = commands_->State();
  EXPECT_FALSE(s.EcuBusy || s.SequenceRunning || s.VccOffEnabled);
  EXPECT_TRUE(s.VccOnEnabled);
}

TEST_F(SequenceThreadsTest, OptionsChangedWhileAJobRunsReachTheJobsAtItsEnd) {
  Start("family-2");
  ASSERT_TRUE(commands_->State().Edc16Cript);
  ASSERT_EQ(commands_->VccOn(), OnResult::Started);
  commands_->SetEdc16Cript(false);
  EXPECT_TRUE(commands_->JobOptions().edc16View);  // the job may be using it
  ui_.RunPostedUntilIdle();
  EXPECT_FALSE(commands_->JobOptions().edc16View);
}

}  // namespace
}  // namespace quorix::testing
