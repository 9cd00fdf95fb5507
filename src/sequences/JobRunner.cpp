#include "sequences/JobRunner.h"

namespace quorix {

JobRunner::~JobRunner() {
  job_.request_stop();
  if (job_.joinable()) job_.join();
}

std::function<void()> JobRunner::WhileAlive(std::function<void()> call) {
  return [alive = std::weak_ptr<bool>(alive_), call = std::move(call)] {
    if (!alive.expired()) call();
  };
}

void JobRunner::Post(std::function<void()> call) { host_.Post(WhileAlive(std::move(call))); }

void JobRunner::Start(std::function<JobOutcome(std::stop_token)> job, std::function<void()> finished) {
  // The previous job has posted its last call, so its thread is ending or gone.
  if (job_.joinable()) job_.join();
  job_ = std::jthread([this, job = std::move(job), finished = std::move(finished)](std::stop_token stop) {
    JobOutcome outcome = job(stop);
    if (!outcome.Ok() && stop.stop_requested()) outcome.status = JobStatus::Stopped;
    // The job ends on the main thread, once its state is idle again: a window that hears of
    // the end may start the next command at once.
    Post([this, outcome, finished] {
      finished();
      usb_.EndJob(outcome);
    });
  });
}

bool JobRunner::RequestStop() {
  if (!job_.joinable()) return false;
  return job_.request_stop();
}

}  // namespace quorix
