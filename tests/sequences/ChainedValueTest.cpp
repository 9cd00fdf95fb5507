// Values whose rule chain has two branches that hold, from the ECU to the report and into the
// ECU file: each appears once, as the first branch gives it.

#include <algorithm>
#include <string>

#include "ecufile/EcuFile.h"
#include "platform/FileIo.h"
#include "sequences/WindowRig.h"

namespace quorix::testing {
namespace {

using ChainedValueTest = WindowRig;

TEST_F(ChainedValueTest, NumbersOfTwoMatchingBranchesAreReportedAndSavedOnce) {
  // The Marelli board keeps its numbers after "MJD" at 0x600E4; this one has a second block at
  // 0x600BC, the chain's first branch.
  Start("family-8");
  const std::pair<std::uint32_t, std::string> plants[] = {
      {0x600BC, "MJD6JF.S1 A"}, {0x600CF, "C01"}, {0x6009A, "55195787"}, {0x600A8, "51793118"}};
  const auto flash = sim_->Ecu().InternalFlash();
  for (const auto& [at, text] : plants) std::copy(text.begin(), text.end(), flash.begin() + at);

  ASSERT_EQ(On(), OnResult::Identified);
  const auto log = ui_.Log();
  const std::pair<const char*, const char*> lines[] = {
      {"HW: ", "MJD6JF.S1 AC01"}, {"SW: ", "55195787"}, {"Spare Part: ", "51793118"}};
  for (const auto& [label, value] : lines) {
    EXPECT_EQ(CountPrefix(log, label), 1u) << label;
    EXPECT_TRUE(Contains(log, std::string(label) + value)) << label;
  }

  ui_.file = Path("a.ktr");
  ASSERT_EQ(Finish(commands_->ReadEcu()), CommandResult::Ok);
  InfoFields fields;
  ASSERT_TRUE(ReadInfoFields(LoadWholeFile(Path("a.ktr")).value_or(std::vector<std::uint8_t>{}), fields));
  EXPECT_EQ(fields[info::EcuHw], "MJD6JF.S1 AC01$$$01");
  EXPECT_EQ(fields[info::EcuSw], "55195787$$$01");
  EXPECT_EQ(fields[info::SparePart], "51793118$$$01");
}

}  // namespace
}  // namespace quorix::testing
