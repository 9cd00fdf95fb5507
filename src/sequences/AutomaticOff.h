#pragma once
// The automatic OFF, one rule for both programs. A report that ends a worker's job with "OK" or
// "FAILED" (blanks and case aside) outside Read ECU and Write ECU asks for it; it is carried out
// kAutomaticOffMs after the last such report, unless a command was started in between (that
// command decides about the power itself: an OFF behind its file dialog would leave the user's
// Yes with nothing to act on); and then only when OFF is enabled and no job runs. The programs
// give only the wait (CommandHost::PostAfter): the window's timer, the command-line program's
// sleep on the driver's clock.
//
// Threads: Request may come from a worker's report; the rest runs on the main thread.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorix {

// A report's text as the lamp and the automatic OFF read it.
enum class ReportVerdict { None, Ok, Failed };
ReportVerdict VerdictOfReport(std::string_view text);

class AutomaticOff {
public:
  // The report `text` came: true when it asks for the automatic OFF (a verdict, and no Read ECU
  // or Write ECU runs, whose workers are steps of their sequence).
  static bool AskedBy(ReportVerdict verdict, bool ecuSequenceRuns) {
    return verdict != ReportVerdict::None && !ecuSequenceRuns;
  }
  // When the wait is over: OFF runs when it is still wanted, OFF is enabled and no job runs.
  static bool SwitchesOff(bool wanted, bool offEnabled, bool jobRuns) { return wanted && offEnabled && !jobRuns; }

  // The OFF is wanted from now on; the number of this request, for Due.
  std::uint64_t Request() {
    pending_.store(true);
    return ++requests_;
  }
  // A command starts: the OFF asked for before it is dropped.
  void Cancel() { pending_.store(false); }
  // The wait of `request` is over: true, once, when it was the last request and the OFF is still
  // wanted. A later request's own wait carries it out.
  bool Due(std::uint64_t request) { return request == requests_.load() && Take(); }
  // The wait is over, whichever request it was for: true, once, when the OFF is still wanted.
  bool Take() { return pending_.exchange(false); }
  bool Pending() const { return pending_.load(); }

private:
  std::atomic<bool> pending_{false};
  std::atomic<std::uint64_t> requests_{0};
};

}  // namespace quorix
