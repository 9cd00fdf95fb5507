#pragma once
// The main thread of a program without an event loop (the command-line program): the calls the
// jobs post wait here until that thread runs them while it waits for a job, the jobs' outcomes are
// kept in the order they ended, and the automatic OFF's wait is held until the command's job has
// ended. Post, JobEnded and WaitForAutomaticOff may come from any thread; the rest runs on the
// main thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "usb2bdm/JobOutcome.h"

namespace quorix {

class MainThreadQueue {
public:
  // CommandHost::Post: `call` waits for the main thread.
  void Post(std::function<void()> call);
  // AdapterCallbacks::JobEnded.
  void JobEnded(const JobOutcome& outcome);
  // How many jobs have ended so far: the number the next job will have.
  std::size_t JobsEnded();
  // Runs what the jobs post until job number `job` (from 0) has ended and nothing it posted is
  // left to run, then returns its outcome. `eachTurn` runs before every call, and at least every
  // 50 ms while nothing comes.
  JobOutcome WaitForJob(std::size_t job, const std::function<void()>& eachTurn = nullptr);

  // CommandHost::WaitForAutomaticOff: holds the wait, a new one in place of the one held. Its own
  // lock: it is asked for from the report handler, under the caller's locks.
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due);
  // The automatic OFF's wait, once the command's job has ended: sleeps it on `clock` and runs
  // what was due. False when none was asked for.
  bool RunAutomaticOffWait(Clock& clock);

private:
  std::mutex offMutex_;
  std::uint32_t offWaitMs_ = 0;
  std::function<void()> offDue_;  // under offMutex_
  std::mutex postedMutex_;
  std::condition_variable postedCv_;
  std::deque<std::function<void()>> posted_;
  std::vector<JobOutcome> outcomes_;  // of the jobs ended, in order; under postedMutex_
};

}  // namespace quorix
