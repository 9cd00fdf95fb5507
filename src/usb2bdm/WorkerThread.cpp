/*
 * Runs Execute on a jthread, at raised priority when asked. The finished_ flag is set only after
 * Execute returns, and destruction requests a stop before joining.
 */
#include "usb2bdm/WorkerThread.h"

#include "platform/ThreadPriority.h"

namespace quorix {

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
  // Joining from the worker's own thread would throw, so that join is skipped.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quorix
