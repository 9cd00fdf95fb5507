// Sweeps of single link faults over every job of every family profile: one lost reply, one
// damaged reply, one reply 300 ms late and one 3 s late, at positions spread over the whole job.
// No run may end Ok with a byte, a file or an information value that is not the ECU's; a failed
// write leaves each block old, new or named; and at least 95 % of the runs end Ok with everything
// right. QUORIX_SWEEP_RUNS sets the runs per job and family: 12 in the suite (three of each kind,
// which keeps the suite's time), 40 or more from scripts/run-fault-sweep.sh; each case prints one
// "SWEEP" line that the script gathers into a table.

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "sweep/SweepRig.h"
#include "testkit/TestDirectory.h"

namespace quorix::testing::sweep {
namespace {

struct SweepCase {
  std::string profile;
  Job job;
};

// Named in the test's output as its case is, not as the bytes of the struct.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.profile << ' ' << JobName(c.job); }

bool ProfileHas(const sim::ProfileFacts& f, Job job) {
  switch (job) {
    case Job::ReadExt:
    case Job::WriteExt: return !f.chip.empty();
    case Job::ReadInt:
    case Job::WriteInt: return f.mcu != sim::McuModel::kMpc561;
    case Job::ReadEeprom:
    case Job::WriteEeprom: return f.serialPresent && f.eepromFitted;
    default: return true;
  }
}

std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const auto& f : sim::Profiles()) {
    if (f.family == 0) continue;  // the failure profiles of identification
    for (const Job job : kJobs)
      if (ProfileHas(f, job)) cases.push_back({std::string(f.name), job});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string name = info.param.profile + "_" + JobName(info.param.job);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

unsigned RunsPerJob() {
  const char* text = std::getenv("QUORIX_SWEEP_RUNS");
  const int runs = text ? std::atoi(text) : 0;
  return runs > 0 ? static_cast<unsigned>(runs) : 12u;
}

// The k-th of `runs` faults over a job of `exchanges` exchanges: positions spread evenly (shifted
// per family, so that families meet the faults at different steps), the four kinds in turn.
std::string FaultAt(unsigned k, unsigned runs, std::uint64_t exchanges, double shift) {
  const auto at = 1 + static_cast<std::uint64_t>((static_cast<double>(exchanges - 1) * (k + shift)) / runs);
  const std::string n = std::to_string(at);
  switch (k % 4) {
    case 0: return "drop-reply=" + n;
    case 1: return "corrupt-reply=" + n;
    case 2: return "late-reply=" + n + ":300";
    default: return "late-reply=" + n + ":3000";
  }
}

std::string Tail(const std::vector<std::string>& log, std::size_t lines) {
  std::string text;
  for (std::size_t i = log.size() > lines ? log.size() - lines : 0; i < log.size(); ++i) text += "  " + log[i] + "\n";
  return text;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EndsOkRightOrFailedWithALineAndNeverWrong) {
  const SweepCase& c = GetParam();
  TestDirectory dir("quorix-sweep", TestDirectory::Place::InMemory);
  FamilySweep family(c.profile, dir.Path());
  const RunResult clean = family.Run(c.job, "");
  ASSERT_EQ(clean.outcome, Outcome::OkRight) << clean.why << "\n" << Tail(clean.log, 30);
  for (const auto& line : clean.log) ASSERT_EQ(line.find("trying again"), std::string::npos) << line;
  ASSERT_GT(clean.exchanges, 10u);

  const unsigned runs = RunsPerJob();
  const double shift = static_cast<double>(family.Facts().family % 10) / 10.0;
  unsigned ok = 0, failed = 0, wrong = 0;
  for (unsigned k = 0; k < runs; ++k) {
    const std::string fault = FaultAt(k, runs, clean.exchanges, shift);
    const RunResult r = family.Run(c.job, fault);
    switch (r.outcome) {
      case Outcome::OkRight: ++ok; break;
      case Outcome::Failed:
        ++failed;
        std::cout << "  failed: " << fault << ": " << r.why << "\n";
        break;
      case Outcome::Wrong:
        ++wrong;
        ADD_FAILURE() << c.profile << " " << JobName(c.job) << " " << fault << ": " << r.why << "\n" << Tail(r.log, 40);
        break;
    }
  }
  std::cout << "SWEEP " << c.profile << " " << JobName(c.job) << " runs=" << runs << " ok=" << ok
            << " failed=" << failed << " wrong=" << wrong << " exchanges=" << clean.exchanges << std::endl;
  EXPECT_EQ(wrong, 0u);
  EXPECT_GE(ok * 100, runs * 95u) << ok << " of " << runs << " runs ended Ok";
}

INSTANTIATE_TEST_SUITE_P(Every, FaultSweep, ::testing::ValuesIn(Cases()), CaseName);

// Faults the long sweep met that once ended Failed or wrong: each now ends Ok with everything right.
TEST(FaultsFound, EndOkWithEverythingRight) {
  const struct {
    const char* profile;
    Job job;
    const char* fault;
    const char* what;
  } cases[] = {
      {"family-5", Job::WriteEeprom, "drop-reply=622", "the port registers' load before the first page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + JobName(c.job) + " " + c.fault + ": " + c.what);
    TestDirectory dir("quorix-sweep-found");
    FamilySweep family(c.profile, dir.Path());
    const RunResult r = family.Run(c.job, c.fault);
    EXPECT_EQ(r.outcome, Outcome::OkRight) << r.why << "\n" << Tail(r.log, 40);
  }
}

// ON with one lost reply at every 9th exchange (closer on a short ON, for at least 40 positions):
// the whole information is kept (and the part is never taken for another) in at least 95 % of the
// positions.
class OnSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(OnSweep, KeepsTheWholeInformationAfterOneLostReply) {
  TestDirectory dir("quorix-on-sweep");
  FamilySweep family(GetParam(), dir.Path());
  const RunResult clean = family.Run(Job::Identify, "");
  ASSERT_EQ(clean.outcome, Outcome::OkRight) << clean.why;
  unsigned kept = 0, runs = 0;
  const std::uint64_t step = std::clamp<std::uint64_t>(clean.exchanges / 45, 1, 9);
  for (std::uint64_t at = 1; at <= clean.exchanges; at += step) {
    const RunResult r = family.Run(Job::Identify, "drop-reply=" + std::to_string(at));
    ++runs;
    EXPECT_NE(r.outcome, Outcome::Wrong) << "drop-reply=" << at << ": " << r.why << "\n" << Tail(r.log, 40);
    if (r.outcome == Outcome::OkRight)
      ++kept;
    else
      std::cout << "  not kept: drop-reply=" << at << ": " << r.why << "\n";
  }
  std::cout << "ONSWEEP " << GetParam() << " positions=" << runs << " kept=" << kept << " exchanges=" << clean.exchanges
            << std::endl;
  EXPECT_GE(kept * 100, runs * 95u);
}

INSTANTIATE_TEST_SUITE_P(Families, OnSweep, ::testing::Values("family-2", "family-3", "family-65", "family-131"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name[name.find('-')] = '_';
                           return name;
                         });

}  // namespace
}  // namespace quorix::testing::sweep
