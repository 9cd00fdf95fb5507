// Faults of the adapter, the link and the target during a worker run: each ends with its error
// line and "Failed", in bounded time, with Data empty.

#include <gtest/gtest.h>

#include "testkit/WorkerRig.h"
#include "workers/StartOperations.h"

namespace quorix::testing {
namespace {

using Start = bool (*)(TUsb2bdm&);
using Setup = void (*)(WorkerRig&);

void NoSetup(WorkerRig&) {}
// An external image with sectors 1 and 3 changed (all bits of a few bytes flipped).
void ChangedExternal(WorkerRig& rig) {
  auto image = rig.ExternalView();
  Flip(image, {0x4000 + 9, 0x8000 + 77});
  rig.Usb().Data = image;
}
void ChangedInternal(WorkerRig& rig) {
  auto image = rig.Ecu().InternalFlashImage();
  Flip(image, {0x10000 + 9, 0x18000 + 77});
  rig.Usb().Data = image;
}
void ChangedEeprom(WorkerRig& rig) {
  auto image = rig.Eeprom();
  for (auto& b : image) b = static_cast<std::uint8_t>(~b);
  rig.Usb().Data = image;
}

// The adapter exchanges done when a report text first appears in a fault-free run.
std::uint64_t ExchangesAt(const BoardSpec& board, Start start, Setup setup, const std::string& text) {
  WorkerRig rig(board);
  if (!rig.Connect()) return 0;
  rig.Usb().SaveToOwnFile = false;
  setup(rig);
  std::uint64_t at = 0;
  rig.Events().onText = [&](const std::string& t) {
    if (t == text && at == 0) at = rig.D2xx().Exchanges();
  };
  rig.Run(start);
  return at;
}

struct FaultCase {
  const char* name;
  const BoardSpec* board;
  Start start;
  Setup setup;
  // The fault text; "%" stands for the exchanges counted at `at` (plus `offset`).
  std::string fault;
  const char* at;
  int offset;
  const char* errorLine;  // nullptr: "Failed" alone (the ECU was not ready)
};

class WorkerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WorkerFaults, EndWithTheirErrorLineAndFailedInBoundedTime) {
  const FaultCase& c = GetParam();
  std::string fault = c.fault;
  if (const auto mark = fault.find('%'); mark != std::string::npos) {
    const std::uint64_t at = c.at ? ExchangesAt(*c.board, c.start, c.setup, c.at) : 0;
    ASSERT_TRUE(at > 0 || !c.at);
    std::uint64_t n = at;
    if (!c.at) {
      // The end of the connection: count it on a rig of its own.
      WorkerRig counting(*c.board);
      ASSERT_TRUE(counting.Connect());
      n = counting.D2xx().Exchanges();
    }
    fault.replace(mark, 1, std::to_string(static_cast<std::int64_t>(n) + c.offset));
  }
  WorkerRig rig(*c.board, fault);
  ASSERT_TRUE(rig.Connect());
  rig.Usb().SaveToOwnFile = false;
  c.setup(rig);
  const auto wallStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.Run(c.start, std::chrono::seconds(120)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_LT(wall, 30.0);
  EXPECT_LT(rig.RunMicros(), 30ull * 60 * 1000000);  // within half an hour of adapter time

  const auto log = rig.LogSinceRun();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failed");
  EXPECT_TRUE(rig.Usb().Data.empty());
  EXPECT_EQ(rig.Events().JobEnds(), (std::vector<bool>{false}));
  EXPECT_TRUE(rig.Events().LastCallWasJobEnd());
  if (c.errorLine) {
    EXPECT_NE(std::find(log.begin(), log.end(), c.errorLine), log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Failed"), 1);
  } else {
    // Nothing but "Failed" from the worker itself: no title, no time line.
    for (const auto& line : log) EXPECT_EQ(line.rfind("Total time", 0), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WorkerFaults,
    ::testing::Values(
        FaultCase{"LostReplyInExternalRead", &kMpc555Plain, StartSaveExtFlash, NoSetup, "drop-reply=%",
                  "Reading Block at: 0x00808000", 1, "Block read error (E10)"},
        FaultCase{"LostReplyInInternalRead", &kMpc563M58, StartSaveIntFlash, NoSetup, "drop-reply=%",
                  "Reading Block at: 0x00030000", 1, "Block read error (E10)"},
        FaultCase{"LostReplyInSerialRead", &kMpc555Edc16, StartSaveSerial, NoSetup, "drop-reply=%",
                  "Reading Block at: 0x0200", 1, "Reading error (E12)"},
        FaultCase{"LostReplyInSerialPageBatch", &kMpc555Edc16, StartProgramSerial, ChangedEeprom, "drop-reply=%",
                  "Writing Block at: 0x0100", 1, "Write error (E11)"},
        FaultCase{"EraseNeverCompletesExternal", &kMpc561M58, StartProgramExtFlash, ChangedExternal, "erase-stuck",
                  nullptr, 0, "Block write error (E08)"},
        FaultCase{"EraseNeverCompletesInternal", &kMpc555Plain, StartProgramIntFlash, ChangedInternal, "erase-stuck",
                  nullptr, 0, "Block erasing error (E09)"},
        FaultCase{"BitsThatDoNotProgramExternal", &kMpc555Edc16, StartProgramExtFlash, ChangedExternal, "weak-bits",
                  nullptr, 0, "Block write error (E08)"},
        FaultCase{"BitsThatDoNotProgramInternal", &kMpc563M58, StartProgramIntFlash, ChangedInternal, "weak-bits",
                  nullptr, 0, "Block write error (E08)"},
        FaultCase{"PowerCutInExternalRead", &kMpc561Bdd, StartSaveExtFlash, NoSetup, "power-cut=%",
                  "Reading Block at: 0x00006000", 0, "Block read error (E10)"},
        FaultCase{"PowerCutInExternalProgram", &kMpc555Plain, StartProgramExtFlash, ChangedExternal, "power-cut=%",
                  "Writing Block at: 0x00804000", 0, "Block write error (E08)"},
        FaultCase{"PowerCutInSerialRead", &kEeprom32k, StartSaveSerial, NoSetup, "power-cut=%",
                  "Reading Block at: 0x1000", 0, "Reading error (E12)"},
        FaultCase{"PowerCutBeforeTheRun", &kMpc555Plain, StartSaveIntFlash, NoSetup, "power-cut=%", nullptr, 0,
                  nullptr},
        // A reply lost while the worker identifies the ECU again hides the external chip: no image of
        // no bytes, and no family of its own with another EEPROM size.
        FaultCase{"LostReplyHidesTheChipFromTheExternalRead", &kMpc555Edc16, StartSaveExtFlash, NoSetup,
                  "drop-reply=%", "EPEE Status: 1", 1, nullptr},
        FaultCase{"LostReplyHidesTheChipFromTheExternalProgram", &kMpc555Edc16, StartProgramExtFlash,
                  ChangedExternal, "drop-reply=%", "EPEE Status: 1", 1, nullptr},
        FaultCase{"LostReplyChangesTheFamilyOfTheInternalRead", &kMpc555Edc16, StartSaveIntFlash, NoSetup,
                  "drop-reply=%", "EPEE Status: 1", 1, nullptr},
        FaultCase{"LostReplyChangesTheFamilyOfTheSerialRead", &kMpc555Edc16, StartSaveSerial, NoSetup,
                  "drop-reply=%", "EPEE Status: 1", 1, "Reading error (E12)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::testing
