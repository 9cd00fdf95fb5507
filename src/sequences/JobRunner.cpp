#include "sequences/JobRunner.h"

namespace quorix {

JobRunner::~JobRunner() {
  job_.request_stop();
  if (job_.joinable()) job_.join();
  StopEarlierJob();
}

std::function<void()> JobRunner::WhileAlive(std::function<void()> call) {
  return [alive = std::weak_ptr<bool>(alive_), call = std::move(call)] {
    if (!alive.expired()) call();
  };
}

void JobRunner::Post(std::function<void()> call) { host_.Post(WhileAlive(std::move(call))); }

void JobRunner::Launch(std::function<void(std::stop_token, std::uint64_t)> body) {
  if (job_.joinable()) {
    if (Running()) {
      // A single-memory job still under way: the new job stops it (StopEarlierJob); the main
      // thread never waits for it.
      std::lock_guard lock(earlierMutex_);
      earlier_.push_back(std::move(job_));
    } else {
      // The previous job has ended, so its thread is ending or gone.
      job_.join();
    }
  }
  const std::uint64_t number = ++started_;
  job_ = std::jthread([body = std::move(body), number](std::stop_token stop) { body(stop, number); });
}

void JobRunner::Start(std::function<JobOutcome(std::stop_token)> job, std::function<void()> finished) {
  Launch([this, job = std::move(job), finished = std::move(finished)](std::stop_token stop, std::uint64_t number) {
    JobOutcome outcome = job(stop);
    StopEarlierJob();
    if (!outcome.Ok() && stop.stop_requested()) outcome.status = JobStatus::Stopped;
    // The job ends on the main thread, once its state is idle again: a window that hears of
    // the end may start the next command at once.
    Post([this, outcome, finished, number] {
      ended_ = number;
      finished();
      usb_.EndJob(outcome);
    });
  });
}

void JobRunner::StartEndingOnJobThread(std::function<JobOutcome(std::stop_token)> job) {
  Launch([this, job = std::move(job)](std::stop_token stop, std::uint64_t number) {
    StopEarlierJob();
    JobOutcome outcome = job(stop);
    if (!outcome.Ok() && stop.stop_requested()) outcome.status = JobStatus::Stopped;
    ended_ = number;
    usb_.EndJob(outcome);
  });
}

bool JobRunner::RequestStop() {
  {
    std::lock_guard lock(earlierMutex_);
    for (std::jthread& earlier : earlier_) earlier.request_stop();
  }
  if (!job_.joinable()) return false;
  return job_.request_stop();
}

void JobRunner::StopEarlierJob() {
  std::vector<std::jthread> earlier;
  {
    std::lock_guard lock(earlierMutex_);
    earlier.swap(earlier_);
  }
  for (std::jthread& job : earlier) {
    job.request_stop();
    job.join();
  }
}

}  // namespace quorix
