/*
 * Hands work to the thread that waits on a job. Post queues calls and JobEnded queues job
 * outcomes, both under one mutex and condition variable. WaitForJob runs the calls in posting
 * order until the awaited outcome is in and nothing is left. A second mutex guards a single
 * pending automatic-off call, which RunAutomaticOffWait runs after its delay.
 */
#include "sequences/MainThreadQueue.h"

#include <chrono>
#include <utility>

namespace quorix {

void MainThreadQueue::Post(std::function<void()> call) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(call));
  postedCv_.notify_one();
}

void MainThreadQueue::JobEnded(const JobOutcome& outcome) {
  std::lock_guard lock(postedMutex_);
  outcomes_.push_back(outcome);
  postedCv_.notify_one();
}

std::size_t MainThreadQueue::JobsEnded() {
  std::lock_guard lock(postedMutex_);
  return outcomes_.size();
}

// job counts outcomes in the order jobs end, the first being 0, so a caller that notes JobsEnded()
// before starting one job waits on that value. eachTurn runs before each wait, at least every 50
// ms. Each call runs outside the lock, so it may post again.
JobOutcome MainThreadQueue::WaitForJob(std::size_t job, const std::function<void()>& eachTurn) {
  using namespace std::chrono_literals;
  for (;;) {
    if (eachTurn) eachTurn();
    std::function<void()> call;
    {
      std::unique_lock lock(postedMutex_);
      postedCv_.wait_for(lock, 50ms, [&] { return !posted_.empty() || outcomes_.size() > job; });
      // A job ends after its last posted call: once its outcome is in, an empty queue means
      // everything it posted has run.
      if (posted_.empty()) {
        if (outcomes_.size() > job) return outcomes_[job];
        continue;
      }
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    call();
  }
}

// A new call replaces any earlier one not yet run.
void MainThreadQueue::WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) {
  std::lock_guard lock(offMutex_);
  offWaitMs_ = ms;
  offDue_ = std::move(due);
}

// The call is taken out under the lock and run outside it after the sleep. The result is false
// when no call was waiting.
bool MainThreadQueue::RunAutomaticOffWait(Clock& clock) {
  std::function<void()> due;
  std::uint32_t ms = 0;
  {
    std::lock_guard lock(offMutex_);
    due = std::exchange(offDue_, nullptr);
    ms = offWaitMs_;
  }
  if (!due) return false;
  clock.Sleep(ms);
  due();
  return true;
}

}  // namespace quorix
