// The one job thread: a job started while a single-memory job still runs never makes the main
// thread wait; the new job stops the earlier one, which ends first.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "languages/Texts.h"
#include "platform/Clock.h"
#include "sequences/JobRunner.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/ScriptedD2xx.h"

namespace quorix::testing {
namespace {

using namespace std::chrono_literals;

class QueueHost final : public CommandHost {
public:
  void Post(std::function<void()> call) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(call));
  }
  void WaitForAutomaticOff(std::uint32_t, std::function<void()>) override {}
  // Runs what was posted until `done`, or gives up after a few seconds.
  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      std::function<void()> call;
      {
        std::lock_guard lock(mutex_);
        if (!posted_.empty()) {
          call = std::move(posted_.front());
          posted_.pop_front();
        }
      }
      if (call)
        call();
      else
        std::this_thread::sleep_for(2ms);
    }
    return done();
  }

private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

class JobRunnerTest : public ::testing::Test {
protected:
  JobRunnerTest() { usb_.SetCallbacks(&events_); }
  ~JobRunnerTest() override { usb_.SetCallbacks(nullptr); }

  VirtualClock clock_;
  ScriptedD2xx d2xx_{clock_};
  Texts texts_;
  TUsb2bdm usb_{d2xx_, clock_, texts_};
  RecordingCallbacks events_;
  QueueHost host_;
};

// A memory job that runs until its stop token says stop, as a worker reconnecting would.
JobOutcome RunUntilStopped(std::stop_token stop, std::atomic<bool>& started) {
  started = true;
  while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
  return JobOutcome::FromVerdict(false);
}

TEST_F(JobRunnerTest, ALaterJobStopsARunningMemoryJobOnTheJobThreadAndEndsAfterIt) {
  struct Case {
    const char* what;
    bool sequence;  // the later job: a sequence (ends on the main thread) or another memory job
  } cases[] = {{"OFF while a memory job reconnects", true}, {"another memory job", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCallbacks events;
    usb_.SetCallbacks(&events);
    JobRunner jobs(host_, usb_);
    std::atomic<bool> started{false};
    jobs.StartEndingOnJobThread([&](std::stop_token stop) { return RunUntilStopped(stop, started); });
    ASSERT_TRUE(host_.RunUntil([&] { return started.load(); }));
    EXPECT_TRUE(jobs.Running());

    const auto before = std::chrono::steady_clock::now();
    const auto later = [&](std::stop_token) {
      jobs.StopEarlierJob();
      return JobOutcome::FromVerdict(true);
    };
    if (c.sequence)
      jobs.Start(later, [] {});
    else
      jobs.StartEndingOnJobThread(later);
    // The main thread went on at once; the earlier job had not ended.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    ASSERT_TRUE(host_.RunUntil([&] { return events.JobOutcomes().size() == 2 && !jobs.Running(); }));
    const auto outcomes = events.JobOutcomes();
    EXPECT_EQ(outcomes[0].status, JobStatus::Stopped);
    EXPECT_EQ(outcomes[1].status, JobStatus::Ok);
  }
}

TEST_F(JobRunnerTest, StopReachesARunningMemoryJobThroughItsToken) {
  JobRunner jobs(host_, usb_);
  std::atomic<bool> started{false};
  jobs.StartEndingOnJobThread([&](std::stop_token stop) { return RunUntilStopped(stop, started); });
  ASSERT_TRUE(host_.RunUntil([&] { return started.load(); }));
  EXPECT_TRUE(jobs.RequestStop());
  ASSERT_TRUE(host_.RunUntil([&] { return !jobs.Running(); }));
  ASSERT_EQ(events_.JobOutcomes().size(), 1u);
  EXPECT_EQ(events_.JobOutcomes()[0].status, JobStatus::Stopped);
}

}  // namespace
}  // namespace quorix::testing
