// Faults of the adapter, the link and the target during a worker run: a fault that persists ends
// with its error line and "Failed", in bounded time, with Data empty; a single lost reply is
// retried once and the run ends OK.

#include <gtest/gtest.h>

#include "testkit/WorkerRig.h"

namespace quorix::testing {
namespace {

using Start = MemoryJobKind;
using Setup = void (*)(WorkerRig&);

void NoSetup(WorkerRig&) {}
// An external image with sectors 1 and 3 changed (all bits of a few bytes flipped).
void ChangedExternal(WorkerRig& rig) {
  auto image = rig.ExternalView();
  Flip(image, {0x4000 + 9, 0x8000 + 77});
  rig.Data = image;
}
void ChangedInternal(WorkerRig& rig) {
  auto image = rig.Ecu().InternalFlashImage();
  Flip(image, {0x10000 + 9, 0x18000 + 77});
  rig.Data = image;
}
void ChangedEeprom(WorkerRig& rig) {
  auto image = rig.Eeprom();
  for (auto& b : image) b = static_cast<std::uint8_t>(~b);
  rig.Data = image;
}

// The adapter exchanges done when a report text first appears in a fault-free run.
std::uint64_t ExchangesAt(const TestBoard& board, Start start, Setup setup, const std::string& text) {
  WorkerRig rig(board);
  if (!rig.Connect()) return 0;
  rig.Options.SaveToOwnFile = false;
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
  const TestBoard* board;
  Start start;
  Setup setup;
  // The fault text; "%" stands for the exchanges counted at `at` (plus `offset`).
  std::string fault;
  const char* at;
  int offset;
  const char* errorLine;  // nullptr: "Failed" alone (the ECU was not ready)
  // A rewrite that failed for good names the block it leaves neither old nor new.
  const char* namedBlock = nullptr;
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
  rig.Options.SaveToOwnFile = false;
  c.setup(rig);
  const auto wallStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.Run(c.start));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_LT(wall, 30.0);
  EXPECT_LT(rig.RunMicros(), 30ull * 60 * 1000000);  // within half an hour of adapter time

  const auto log = rig.LogSinceRun();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failed");
  EXPECT_TRUE(rig.Data.empty());
  EXPECT_EQ(rig.Events().JobEnds(), (std::vector<bool>{false}));
  EXPECT_TRUE(rig.Events().LastCallWasJobEnd());
  if (c.namedBlock) {
    EXPECT_NE(std::find(log.begin(), log.end(), c.namedBlock), log.end()) << ::testing::PrintToString(log);
  }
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
        FaultCase{"EraseNeverCompletesExternal", &kMpc561M58, kProgramExt, ChangedExternal, "erase-stuck",
                  nullptr, 0, "Block write error (E08)", "Block contents uncertain at: 0x00004000"},
        FaultCase{"EraseNeverCompletesInternal", &kMpc555Plain, kProgramInt, ChangedInternal, "erase-stuck",
                  nullptr, 0, "Block erasing error (E09)", "Block contents uncertain at: 0x00010000"},
        FaultCase{"BitsThatDoNotProgramExternal", &kMpc555Edc16, kProgramExt, ChangedExternal, "weak-bits",
                  nullptr, 0, "Block write error (E08)", "Block contents uncertain at: 0x00804000"},
        FaultCase{"BitsThatDoNotProgramInternal", &kMpc563M58, kProgramInt, ChangedInternal, "weak-bits",
                  nullptr, 0, "Block write error (E08)", "Block contents uncertain at: 0x00010000"},
        FaultCase{"PowerCutInExternalRead", &kMpc561Bdd, kReadExt, NoSetup, "power-cut=%",
                  "Reading Block at: 0x00006000", 0, "Block read error (E10)"},
        FaultCase{"PowerCutInExternalProgram", &kMpc555Plain, kProgramExt, ChangedExternal, "power-cut=%",
                  "Writing Block at: 0x00804000", 0, "Block write error (E08)"},
        FaultCase{"PowerCutInSerialRead", &kEeprom32k, kReadSerial, NoSetup, "power-cut=%",
                  "Reading Block at: 0x1000", 0, "Reading error (E12)"},
        FaultCase{"PowerCutBeforeTheRun", &kMpc555Plain, kReadInt, NoSetup, "power-cut=%", nullptr, 0,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// One lost reply anywhere in a run, even while the worker identifies the ECU again, costs one
// retry line: the block, page, byte or connection is tried again and the run ends OK with the
// right memory.
struct LostReplyCase {
  const char* name;
  const TestBoard* board;
  Start start;
  Setup setup;
  const char* at;  // the reply lost is `offset` exchanges after this text first appears; nullptr:
                   // after the connection
  int offset;
  const char* retryLine;
};

class LostReply : public ::testing::TestWithParam<LostReplyCase> {};

TEST_P(LostReply, IsRetriedOnceAndTheRunEndsOkWithTheRightMemory) {
  const LostReplyCase& c = GetParam();
  std::uint64_t n = 0;
  if (c.at) {
    n = ExchangesAt(*c.board, c.start, c.setup, c.at);
  } else {
    WorkerRig counting(*c.board);
    ASSERT_TRUE(counting.Connect());
    n = counting.D2xx().Exchanges();
  }
  ASSERT_GT(n, 0u);
  WorkerRig rig(*c.board, "drop-reply=" + std::to_string(n + c.offset));
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  c.setup(rig);
  const auto wanted = rig.Data;
  ASSERT_TRUE(rig.Run(c.start));

  const auto log = rig.LogSinceRun();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "OK") << ::testing::PrintToString(log);
  EXPECT_EQ(rig.Events().JobEnds(), (std::vector<bool>{true}));
  const auto retries = std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Retrying Block at", 0) == 0 || line == "Transfer error, trying again";
  });
  EXPECT_EQ(retries, 1) << ::testing::PrintToString(log);
  EXPECT_NE(std::find(log.begin(), log.end(), c.retryLine), log.end()) << ::testing::PrintToString(log);
  if (c.start == kReadExt) {
    EXPECT_TRUE(rig.Data == rig.ExternalView());
  }
  if (c.start == kReadInt) {
    auto flash = rig.Ecu().InternalFlashImage();
    flash.resize(rig.Data.size());
    EXPECT_TRUE(rig.Data == flash);
  }
  if (c.start == kReadSerial) {
    EXPECT_TRUE(rig.Data == rig.Eeprom());
  }
  if (c.start == kProgramSerial) {
    EXPECT_TRUE(rig.Eeprom() == wanted);
  }
  if (c.start == kProgramExt) {
    EXPECT_TRUE(rig.ExternalView() == wanted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Single, LostReply,
    ::testing::Values(
        LostReplyCase{"ExternalRead", &kMpc555Plain, kReadExt, NoSetup, "Reading Block at: 0x00808000", 1,
                      "Retrying Block at: 0x00808000"},
        LostReplyCase{"InternalRead", &kMpc563M58, kReadInt, NoSetup, "Reading Block at: 0x00030000", 1,
                      "Retrying Block at: 0x00030000"},
        LostReplyCase{"SerialRead", &kMpc555Edc16, kReadSerial, NoSetup, "Reading Block at: 0x0200", 1,
                      "Retrying Block at: 0x0200"},
        LostReplyCase{"SerialPageBatch", &kMpc555Edc16, kProgramSerial, ChangedEeprom, "Writing Block at: 0x0100", 1,
                      "Retrying Block at: 0x0100"},
        LostReplyCase{"ExternalProgram", &kMpc555Edc16, kProgramExt, ChangedExternal,
                      "Writing Block at: 0x00804000", 1, "Retrying Block at: 0x00804000"},
        LostReplyCase{"ExternalReadReconnect", &kMpc555Edc16, kReadExt, NoSetup, nullptr, 2,
                      "Transfer error, trying again"},
        LostReplyCase{"ExternalProgramReconnect", &kMpc555Edc16, kProgramExt, ChangedExternal, nullptr, 2,
                      "Transfer error, trying again"},
        LostReplyCase{"SerialReadReconnect", &kMpc555Edc16, kReadSerial, NoSetup, nullptr, 2,
                      "Transfer error, trying again"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::testing
