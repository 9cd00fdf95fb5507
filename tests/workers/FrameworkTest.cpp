// The framework's arithmetic and the refusals every start operation shares.

#include <gtest/gtest.h>

#include "testkit/WorkerRig.h"
#include "workers/StartOperations.h"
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

// Busy, an occupied slot or an ECU that is not ready: nothing starts, nothing is reported.
TEST(StartOperations, RefuseWhileBusyWithAnOccupiedSlotOrWithoutAReadyEcu) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  auto& usb = rig.Usb();
  using Start = bool (*)(TUsb2bdm&);
  const std::pair<Start, std::unique_ptr<WorkerThread>*> starts[] = {
      {StartSaveIntFlash, &usb.SaveIntFlashWorker}, {StartSaveExtFlash, &usb.SaveExtFlashWorker},
      {StartSaveSerial, &usb.SaveSerialWorker}};
  const std::size_t logBefore = rig.Events().Log().size();
  usb.Busy = 1;
  for (const auto& [start, slot] : starts) EXPECT_FALSE(start(usb));
  usb.Busy = 0;
  usb.TargetReady = false;
  for (const auto& [start, slot] : starts) EXPECT_FALSE(start(usb));
  usb.TargetReady = true;
  for (const auto& [start, slot] : starts) EXPECT_FALSE(*slot);
  EXPECT_EQ(rig.Events().Log().size(), logBefore);
  // A finished worker keeps its slot until StopWorkers frees it.
  usb.SaveToOwnFile = false;
  ASSERT_TRUE(StartSaveSerial(usb));
  ASSERT_TRUE(usb.WorkerDone.WaitFor(std::chrono::seconds(60)));
  EXPECT_FALSE(StartSaveSerial(usb));
  usb.StopWorkers();
  EXPECT_FALSE(usb.SaveSerialWorker);
}

}  // namespace
}  // namespace quorix::testing
