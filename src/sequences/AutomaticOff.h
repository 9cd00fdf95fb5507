#pragma once
// The automatic OFF after a single-memory command: the report that ends the command's worker
// ("OK" or "FAILED", outside Read ECU and Write ECU) asks for it, and the timer carries it out
// 2 s later, unless a command was started in between. That command decides about the power
// itself: an OFF behind its file dialog would leave the user's Yes with nothing to act on.
//
// Threads: Request may come from a worker's report; the rest runs on the main thread.

#include <atomic>

namespace quorix {

class AutomaticOff {
public:
  // The end of a single-memory command was reported: OFF is wanted when the timer fires.
  void Request() { pending_.store(true); }
  // A command starts: the OFF asked for before it is dropped.
  void Cancel() { pending_.store(false); }
  // The timer fired: true, once, when the OFF is still wanted.
  bool Take() { return pending_.exchange(false); }
  bool Pending() const { return pending_.load(); }

private:
  std::atomic<bool> pending_{false};
};

}  // namespace quorix
