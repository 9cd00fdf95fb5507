#include "usb2bdm/WorkerThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorix {

namespace {

// The original runs workers at time-critical priority. We ask for the best normal priority only:
// real-time scheduling of a busy thread could starve the rest of the machine (and the window).
void RaiseThisThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, -20);  // refused without privilege: that is fine
}

}  // namespace

WorkerThread::~WorkerThread() {
  RequestStop();
  Join();
}

void WorkerThread::Start(bool raisePriority) {
  thread_ = std::jthread([this, raisePriority] {
    if (raisePriority) RaiseThisThreadPriority();
    Execute();
    finished_.store(true);
  });
}

void WorkerThread::RequestStop() { stop_.request_stop(); }

void WorkerThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quorix
