#pragma once
// The one job thread of the commands. ON, OFF, Read ECU, Write ECU and the single-memory commands
// run their exchange with the adapter on it while the main thread goes on; a job hands
// everything the window shows back to the main thread (Post), asks its questions there (Ask) and
// ends there, with its verdict, after the command's own bookkeeping; a single-memory job ends on
// the job thread instead. Stop is the job's stop token, which the memory jobs see too.
//
// Threads: Start, StartEndingOnJobThread, RequestStop and End on the main thread; Post and Ask
// from any thread (Ask and StopEarlierJob from the job only). Posted calls do not run once the
// runner is gone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "sequences/Prompts.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {

class JobRunner {
public:
  JobRunner(CommandHost& host, TUsb2bdm& usb) : host_(host), usb_(usb) {}
  ~JobRunner();  // asks the job to stop and waits for it
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Runs `job` on the job thread. When it has returned, on the main thread: `finished`, then the
  // job ends with the outcome `job` returned (AdapterCallbacks::JobEnded), its last call; Stopped
  // when it did not end Ok after a stop request.
  void Start(std::function<JobOutcome(std::stop_token)> job, std::function<void()> finished);
  // Runs a single-memory command's `job` on the job thread, which ends it there as soon as `job`
  // has returned (Stopped when it did not end Ok after a stop request).
  void StartEndingOnJobThread(std::function<JobOutcome(std::stop_token)> job);
  // A job started and not ended yet.
  bool Running() const { return ended_.load() != started_.load(); }
  // The running job's stop request (and an earlier job's still running); false when no job
  // thread runs.
  bool RequestStop();
  // From the job: a single-memory job that was still running when this one started (it may be
  // reconnecting while OFF, Read ECU or Write ECU start) is asked to stop and waited for. Every
  // job does it when it returns, at the latest.
  void StopEarlierJob();
  // Ends a job that never reached the job thread (refused, cancelled, not enabled).
  void End(const JobOutcome& outcome) { usb_.EndJob(outcome); }

  // Runs `call` on the main thread, unless the runner is gone by then.
  void Post(std::function<void()> call);
  // `call` made to do nothing once the runner is gone (for calls the host makes later).
  std::function<void()> WhileAlive(std::function<void()> call);
  // From the job: `ask` run on the main thread and its answer; `whenStopped` when the stop
  // request comes first (the question is then not shown, or its answer not awaited).
  template <class T>
  T Ask(std::function<T()> ask, T whenStopped, std::stop_token stop);

private:
  // The thread of `body`, after the job before it was joined or, still running, kept as earlier.
  // `body` takes the job's number, which it stores in ended_ when the job has ended.
  void Launch(std::function<void(std::stop_token, std::uint64_t)> body);

  CommandHost& host_;
  TUsb2bdm& usb_;
  // Jobs started and the last one ended; an earlier job always ends before a later one.
  std::atomic<std::uint64_t> started_{0};
  std::atomic<std::uint64_t> ended_{0};
  std::mutex earlierMutex_;
  std::vector<std::jthread> earlier_;
  // Posted calls check it: they may run after this object is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread job_;  // last member: joined before the rest goes
};

template <class T>
T JobRunner::Ask(std::function<T()> ask, T whenStopped, std::stop_token stop) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool done = false;
    bool abandoned = false;
    T value{};
  };
  auto answer = std::make_shared<Answer>();
  Post([answer, stop, ask = std::move(ask)] {
    {
      // Withdrawn by Stop before the main thread came to it: nothing is shown.
      std::lock_guard lock(answer->mutex);
      if (answer->abandoned || stop.stop_requested()) return;
    }
    T value = ask();
    std::lock_guard lock(answer->mutex);
    answer->value = std::move(value);
    answer->done = true;
    answer->cv.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  if (!answer->cv.wait(lock, stop, [&] { return answer->done; })) {
    answer->abandoned = true;
    return whenStopped;
  }
  return std::move(answer->value);
}

}  // namespace quorix
