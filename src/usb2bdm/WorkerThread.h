#pragma once
// The thread part shared by the six workers. The adapter driver keeps each worker in its slot
// until StopWorkers asks it to stop, waits for it and frees it; a worker never frees itself.
// Start() may be called once; the destructor asks the thread to stop and joins it.

#include <atomic>
#include <stop_token>
#include <thread>

namespace quorix {

class WorkerThread {
public:
  WorkerThread() = default;
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Creates the thread running Execute(), at the highest priority the system grants when
  // `raisePriority` is set.
  void Start(bool raisePriority = true);
  // Safe from any thread, the worker's own included, at any time after construction.
  void RequestStop();
  void Join();
  bool Finished() const { return finished_.load(); }

protected:
  // The worker's whole run. Called once on the worker's own thread.
  virtual void Execute() = 0;
  // Asked to terminate (StopWorkers)? Workers look between blocks.
  bool Terminated() const { return stop_.stop_requested(); }

private:
  // Owned apart from the thread object, which the starting thread is still assigning while the
  // worker may already run.
  std::stop_source stop_;
  std::jthread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace quorix
