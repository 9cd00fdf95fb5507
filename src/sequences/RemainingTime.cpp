/*
 * Estimates the time left by scaling the milliseconds spent since Restart by the percents still to
 * go, and formats it.
 */
#include "sequences/RemainingTime.h"

#include <cstdio>

namespace quorix {

void RemainingTime::Restart(TimePoint now) { start_ = now; }

std::optional<std::chrono::seconds> RemainingTime::Estimate(unsigned percent, TimePoint now) const {
  if (percent == 0 || now < start_) return std::nullopt;
  if (percent >= 100) return std::chrono::seconds(0);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  // Spent 30 s at 20 %: 30000 × 80 / 20 = 120000 ms, so 120 s.
  const auto left = spent * (100 - percent) / percent;
  // Rounded up: "00:00 left" only once it is done.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

std::string FormatRemaining(std::chrono::seconds remaining) {
  // Negative counts show as 00:00; 3725 s gives "1:02:05", 125 s gives "02:05".
  const long long total = remaining.count() < 0 ? 0 : remaining.count();
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
  return text;
}

}  // namespace quorix
