// The automatic OFF's rule, which the window's timer and the command-line program's sleep share.

#include <gtest/gtest.h>

#include "sequences/AutomaticOff.h"

namespace quorix {
namespace {

TEST(AutomaticOffTest, OnlyAVerdictOutsideReadAndWriteEcuAsksForIt) {
  const struct {
    const char* text;
    ReportVerdict verdict;
  } reports[] = {{"OK", ReportVerdict::Ok},          {" ok ", ReportVerdict::Ok},
                 {"FAILED", ReportVerdict::Failed},  {"Failed  ", ReportVerdict::Failed},
                 {"OKAY", ReportVerdict::None},      {"", ReportVerdict::None},
                 {"Verify OK", ReportVerdict::None}, {"Reading Block at: 0x00800000", ReportVerdict::None}};
  for (const auto& report : reports) {
    EXPECT_EQ(VerdictOfReport(report.text), report.verdict) << report.text;
    EXPECT_EQ(AutomaticOff::AskedBy(report.verdict, false), report.verdict != ReportVerdict::None) << report.text;
    EXPECT_FALSE(AutomaticOff::AskedBy(report.verdict, true)) << report.text;
  }
}

TEST(AutomaticOffTest, TheLastRequestsWaitCarriesItOutOnce) {
  AutomaticOff off;
  const auto first = off.Request();
  const auto second = off.Request();
  EXPECT_FALSE(off.Due(first));  // the first wait was restarted by the second request
  EXPECT_TRUE(off.Pending());
  EXPECT_TRUE(off.Due(second));
  EXPECT_FALSE(off.Due(second));

  // A command started in between drops it.
  const auto dropped = off.Request();
  off.Cancel();
  EXPECT_FALSE(off.Due(dropped));
}

TEST(AutomaticOffTest, OffRunsOnlyWhenWantedEnabledAndIdle) {
  for (const bool wanted : {false, true})
    for (const bool enabled : {false, true})
      for (const bool jobRuns : {false, true})
        EXPECT_EQ(AutomaticOff::SwitchesOff(wanted, enabled, jobRuns), wanted && enabled && !jobRuns)
            << wanted << enabled << jobRuns;
}

}  // namespace
}  // namespace quorix
