#pragma once
// The one job thread of the commands. ON, OFF, Read ECU and Write ECU run their exchange with the
// adapter on it while the main thread goes on; a job hands everything the window shows back to
// the main thread (Post), asks its questions there (Ask) and ends there, with its verdict, after
// the command's own bookkeeping. Stop is the job's stop token.
//
// Threads: Start, RequestStop and End on the main thread; Post and Ask from any thread
// (Ask from the job only). Posted calls do not run once the runner is gone.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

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
  // The running job's stop request; false when no job thread runs.
  bool RequestStop();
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
  CommandHost& host_;
  TUsb2bdm& usb_;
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
