// The framework's arithmetic, the refusals every memory job shares and the outcome it hands back.

#include <gtest/gtest.h>

#include <optional>

#include "testkit/WorkerRig.h"
#include "workers/TWorker.h"

namespace quorix::testing {
namespace {

TEST(ChunkProgress, ReachesTheNextBlockAfterTheLastChunkAndSurvivesOneChunkBlocks) {
  struct Case {
    std::uint32_t size, chunk, chunks, offset, total;
    unsigned want;
  };
  const Case cases[] = {
      {0x8000, 7, 8, 0, 0x70000, 7},              // MPC555 block 0's last chunk
      {0x8000, 0, 8, 0x8000, 0x70000, 7},         // block 1's first chunk: its own start
      {0x10000, 15, 16, 0x70000, 0x80000, 100},   // MPC563's last block ends at 100
      {0x1000, 0, 1, 0x8000, 0x10000, 56},        // one chunk: counts as done, no division by zero
      {0x2000, 1, 2, 0x1FE000, 0x200000, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChunkProgress(c.size, c.chunk, c.chunks, c.offset, c.total), c.want) << c.offset << " " << c.chunk;
}

TEST(BytePercent, IsOneHundredOnTheLastByteOfAnySize) {
  const std::tuple<std::uint32_t, std::uint32_t, unsigned> cases[] = {
      {0, 4096, 0}, {4094, 4096, 99}, {4095, 4096, 100}, {32767, 32768, 100}, {0, 1, 100}, {0, 0, 100}};
  for (const auto& [index, size, want] : cases) EXPECT_EQ(BytePercent(index, size), want) << index << "/" << size;
}

TEST(FormatElapsed, ShowsMinutesAndSecondsWithoutHours) {
  using namespace std::chrono;
  const std::pair<system_clock::duration, const char*> cases[] = {
      {seconds(0), "00:00"},          {milliseconds(999), "00:00"}, {seconds(187), "03:07"},
      {minutes(59) + seconds(59), "59:59"}, {minutes(61), "01:00"}, {-seconds(5), "00:00"}};
  for (const auto& [elapsed, want] : cases) EXPECT_EQ(FormatElapsed(elapsed), want);
}

// A job under way (Busy) or an ECU that is not ready: every kind is refused, nothing is
// reported, no job ends.
TEST(MemoryJobs, AreRefusedWhileBusyOrWithoutAReadyEcu) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  auto& usb = rig.Usb();
  const std::size_t logBefore = rig.Events().Log().size();
  const MemoryJobKind kinds[] = {kReadExt, kReadInt, kReadSerial, kProgramExt, kProgramInt, kProgramSerial};
  const struct {
    int busy;
    bool ready;
  } states[] = {{1, true}, {0, false}};
  for (const auto& state : states) {
    usb.Busy = state.busy;
    usb.TargetReady = state.ready;
    for (const MemoryJobKind kind : kinds) {
      rig.Data.assign(kind.memory == Memory::SerialEeprom ? usb.SerialSize : 0, 0);
      EXPECT_FALSE(rig.Run(kind)) << state.busy << state.ready;
      EXPECT_EQ(rig.Outcome().status, JobStatus::Refused);
    }
  }
  EXPECT_EQ(rig.Events().Log().size(), logBefore);
  EXPECT_TRUE(rig.Events().JobEnds().empty());
}

// The outcome says how the run ended, its first error and the image it handed back.
TEST(MemoryJobOutcome, CarriesTheStatusTheFirstErrorAndTheImage) {
  struct Case {
    const char* what;
    const TestBoard* board;
    MemoryJobKind kind;
    const char* stopAt;  // the report text at which the stop is asked for; null: none
    JobStatus status;
    std::optional<ErrorRef> error;
    std::size_t size;
  } cases[] = {
      {"clean", &kMpc555Edc16, kReadSerial, nullptr, JobStatus::Ok, std::nullopt, 4096},
      {"no flash", &kMpc561M58, kReadInt, nullptr, JobStatus::Failed, errors::Reading, 0},
      {"stopped", &kMpc555Edc16, kReadInt, "Reading Block at: 0x00010000", JobStatus::Stopped, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRig rig(*c.board);
    ASSERT_TRUE(rig.Connect());
    rig.Options.SaveToOwnFile = false;
    rig.Events().onText = [&](const std::string& text) {
      if (c.stopAt && text == c.stopAt) rig.RequestStop();
    };
    ASSERT_TRUE(rig.Run(c.kind));
    EXPECT_EQ(rig.Outcome().status, c.status);
    EXPECT_EQ(rig.Outcome().error.has_value(), c.error.has_value());
    if (c.error && rig.Outcome().error) EXPECT_EQ(rig.Outcome().error->number, c.error->number);
    EXPECT_EQ(rig.Outcome().Data.size(), c.size);
  }
}

}  // namespace
}  // namespace quorix::testing
