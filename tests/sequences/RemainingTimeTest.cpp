// The remaining time of a memory's read or write, from its progress so far.

#include <gtest/gtest.h>

#include "sequences/RemainingTime.h"

namespace quorix {
namespace {

using namespace std::chrono_literals;

TEST(RemainingTimeTest, TimePerPercentSoFarTimesThePercentsToGo) {
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  RemainingTime estimate;
  estimate.Restart(start);
  const struct {
    unsigned percent;
    std::chrono::milliseconds spent;
    std::optional<std::chrono::seconds> left;
  } cases[] = {
      {0, 5s, std::nullopt},   // nothing to tell yet
      {25, 10s, 30s},          //
      {50, 60s, 60s},          //
      {99, 99s, 1s},           //
      {1, 1500ms, 149s},       // 148.5 s, rounded up
      {100, 80s, 0s},          //
      {120, 80s, 0s},          // beyond the end: done
  };
  for (const auto& c : cases) EXPECT_EQ(estimate.Estimate(c.percent, start + c.spent), c.left) << c.percent;
  // A new memory starts afresh.
  estimate.Restart(start + 100s);
  EXPECT_EQ(estimate.Estimate(50, start + 110s), 10s);
  EXPECT_EQ(estimate.Estimate(50, start + 90s), std::nullopt);  // before its start
}

TEST(RemainingTimeTest, FormatsMinutesAndSecondsThenHours) {
  EXPECT_EQ(FormatRemaining(0s), "00:00");
  EXPECT_EQ(FormatRemaining(80s), "01:20");
  EXPECT_EQ(FormatRemaining(3599s), "59:59");
  EXPECT_EQ(FormatRemaining(3723s), "1:02:03");
  EXPECT_EQ(FormatRemaining(-5s), "00:00");
}

}  // namespace
}  // namespace quorix
