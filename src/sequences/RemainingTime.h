#pragma once
// The time a memory's read or write still needs, estimated from its progress so far: the time
// spent per percent up to now, times the percents still to go.

#include <chrono>
#include <optional>
#include <string>

namespace quorix {

class RemainingTime {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A new memory starts at `now`, at 0 %.
  void Restart(TimePoint now);
  // The estimate at `percent` (0..100) and `now`; nullopt before the first percent is done, when
  // nothing can be told yet.
  std::optional<std::chrono::seconds> Estimate(unsigned percent, TimePoint now) const;

private:
  TimePoint start_{};
};

// "mm:ss", "h:mm:ss" from an hour on.
std::string FormatRemaining(std::chrono::seconds remaining);

}  // namespace quorix
