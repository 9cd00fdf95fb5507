/*
 * Drives the simulated D2XX bridge directly, byte by byte, to check its handle rules, parameter
 * checks, serial-line timing and the adapter's replies. Every test reads time from the shared
 * virtual clock, so the elapsed-time bounds are exact figures of the link model rather than
 * wall-clock guesses. OpenConfigured applies the settings the adapter needs (8N1, divisor 8, 200
 * ms read time-out, 1 ms latency); tests that skip part of it show what fails without it. Write
 * asserts that every byte was accepted, while Read shrinks its buffer to the count actually
 * returned, so an empty result means a time-out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/adapter/SimD2xx.h"
#include "testkit/HostRoutines.h"
#include "testkit/RecordingConnector.h"

namespace quorix::sim::test {
namespace {

using testing::Hex;
using testing::Image;
using testing::RecordingConnector;

using Bytes = std::vector<std::uint8_t>;

class SimD2xxTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so clock, link, target and adapter exist before d2xx
  // even though only d2xx appears in the initializer list; the default empty SimFaults injects
  // nothing.
  explicit SimD2xxTest(SimFaults faults = {}) : d2xx(link, adapter, faults) {}

  // The configuration a host does after opening the adapter.
  FtHandle OpenConfigured() {
    FtHandle h = kInvalidHandle;
    EXPECT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h), kFtOk);
    EXPECT_EQ(d2xx.SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone), kFtOk);
    // Divisor 8 gives the 375 kbaud line rate that the timing tests below assume; without it the
    // bridge stays at 9600 baud and the adapter sees nothing (see
    // WithoutTheAdapterRateNothingGetsThrough).
    EXPECT_EQ(d2xx.SetDivisor(h, 8), kFtOk);
    EXPECT_EQ(d2xx.SetTimeouts(h, 200, 0), kFtOk);
    EXPECT_EQ(d2xx.SetLatencyTimer(h, 1), kFtOk);
    return h;
  }
  void Write(FtHandle h, const Bytes& bytes) {
    std::uint32_t written = 0;
    ASSERT_EQ(d2xx.Write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), kFtOk);
    ASSERT_EQ(written, bytes.size());
  }
  Bytes Read(FtHandle h, std::uint32_t count) {
    Bytes buffer(count);
    std::uint32_t got = 0;
    EXPECT_EQ(d2xx.Read(h, buffer.data(), count, &got), kFtOk);
    buffer.resize(got);
    return buffer;
  }
  std::uint64_t Now() { return clock.MonotonicMicros(); }

  VirtualClock clock;
  LinkModel link{clock};
  RecordingConnector target{&link};
  VirtualAdapter adapter{target, link};
  SimD2xx d2xx;
};

TEST_F(SimD2xxTest, OpensOnlyTheAdapterSerialAndOnlyOnce) {
  FtHandle h = kInvalidHandle;
  EXPECT_EQ(d2xx.OpenEx("DAVAVADV", kFtOpenBySerialNumber, &h), kFtDeviceNotFound);
  // Any open flag other than by-serial-number finds no device, and a failed open leaves the
  // caller's handle untouched.
  EXPECT_EQ(d2xx.OpenEx("DAVAVADU", 2, &h), kFtDeviceNotFound);  // by description: no such device
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, nullptr), kFtInvalidParameter);
  ASSERT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h), kFtOk);
  EXPECT_NE(h, kInvalidHandle);
  FtHandle second = kInvalidHandle;
  EXPECT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &second), kFtDeviceNotOpened);
  EXPECT_EQ(d2xx.Close(h), kFtOk);
  // Closing twice fails the second time, so a handle is valid only from its open to its close.
  EXPECT_EQ(d2xx.Close(h), kFtInvalidHandle);
  ASSERT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &second), kFtOk);
  EXPECT_NE(second, h);  // a stale handle does not reach the new session
  EXPECT_EQ(d2xx.Purge(h, kFtPurgeRx), kFtInvalidHandle);
}

TEST_F(SimD2xxTest, EveryOperationRefusesAHandleThatIsNotOpen) {
  const FtHandle h = OpenConfigured();
  // Any value other than the open handle must be refused; h + 1 is simply one that was never
  // handed out.
  const FtHandle bad = h + 1;
  std::uint8_t byte = 0;
  std::uint32_t n = 0;
  const std::vector<std::function<FtStatus()>> calls = {
      [&] { return d2xx.ResetDevice(bad); },
      [&] { return d2xx.SetDataCharacteristics(bad, 8, 0, 0); },
      [&] { return d2xx.SetFlowControl(bad, 0, 0, 0); },
      [&] { return d2xx.SetDivisor(bad, 8); },
      [&] { return d2xx.SetTimeouts(bad, 200, 0); },
      [&] { return d2xx.SetUSBParameters(bad, 16384, 0); },
      [&] { return d2xx.Purge(bad, 3); },
      [&] { return d2xx.SetLatencyTimer(bad, 1); },
      [&] { return d2xx.Write(bad, &byte, 1, &n); },
      [&] { return d2xx.Read(bad, &byte, 1, &n); },
      [&] { return d2xx.Close(bad); },
      [&] { return d2xx.Write(kInvalidHandle, &byte, 1, &n); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), kFtInvalidHandle) << i;
  FtDeviceInfo info;
  EXPECT_FALSE(d2xx.GetDeviceInfo(bad, &info));
  // No refused call may reach the adapter: the link counter proves nothing was sent, not even by
  // the refused Write.
  EXPECT_EQ(link.Counters().bytesToAdapter, 0u);
}

TEST_F(SimD2xxTest, ReportsSerialAndRevisionOfTheAdapter) {
  const FtHandle h = OpenConfigured();
  FtDeviceInfo info;
  ASSERT_TRUE(d2xx.GetDeviceInfo(h, &info));
  EXPECT_EQ(info.serialNumber, "DAVAVADU");
  EXPECT_EQ(info.bcdDevice, SimD2xx::kBcdDevice);
}

TEST_F(SimD2xxTest, RejectsParametersTheBridgeRejects) {
  const FtHandle h = OpenConfigured();
  EXPECT_EQ(d2xx.SetDataCharacteristics(h, 9, 0, 0), kFtInvalidParameter);
  // A stop-bit value of 1 is rejected, as are 9 data bits, a 100-byte USB transfer size and a zero
  // latency timer.
  EXPECT_EQ(d2xx.SetDataCharacteristics(h, 8, 1, 0), kFtInvalidParameter);
  EXPECT_EQ(d2xx.SetUSBParameters(h, 100, 0), kFtInvalidParameter);
  EXPECT_EQ(d2xx.SetUSBParameters(h, 16384, 0), kFtOk);
  EXPECT_EQ(d2xx.SetLatencyTimer(h, 0), kFtInvalidParameter);
  std::uint32_t n = 0;
  EXPECT_EQ(d2xx.Write(h, nullptr, 4, &n), kFtInvalidParameter);
  EXPECT_EQ(d2xx.Read(h, nullptr, 4, &n), kFtInvalidParameter);
}

TEST_F(SimD2xxTest, AcknowledgeComesAfterOneTurnaround) {
  const FtHandle h = OpenConfigured();
  const std::uint64_t t0 = Now();
  // The speed command and its parameter byte go in two writes; the reply only comes once the
  // command is complete.
  Write(h, {0xA0});
  Write(h, {0x00});
  EXPECT_EQ(Read(h, 1), Bytes{0x55});
  // Three bytes on the 375 kbaud line, a 1 ms latency flush and a USB frame.
  const std::uint64_t elapsed = Now() - t0;
  // Three 10-bit 8N1 bytes at 375 kbaud take 30 / 375000 s = 80 us; the remaining 1125 us lower
  // bound covers the 1 ms latency flush and the USB frame, and the 1300 us upper bound leaves
  // under 100 us of slack.
  EXPECT_GE(elapsed, 1125u + 80u);
  EXPECT_LT(elapsed, 1300u);
  EXPECT_EQ(link.Counters().roundTrips, 1u);
  EXPECT_EQ(d2xx.Exchanges(), 1u);
  // Nothing more: a read waits for the whole time-out and comes back short.
  const std::uint64_t t1 = Now();
  EXPECT_TRUE(Read(h, 1).empty());
  // With nothing pending the read costs exactly the 200 ms time-out set in OpenConfigured, which
  // is 200000 us on the virtual clock.
  EXPECT_EQ(Now() - t1, 200000u);
}

TEST_F(SimD2xxTest, WithoutTheAdapterRateNothingGetsThrough) {
  FtHandle h = kInvalidHandle;
  ASSERT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h), kFtOk);
  ASSERT_EQ(d2xx.SetTimeouts(h, 200, 0), kFtOk);
  Write(h, {0xA0, 0x00});  // still at 9600 baud
  EXPECT_TRUE(Read(h, 1).empty());
  ASSERT_EQ(d2xx.SetDivisor(h, 8), kFtOk);
  // After the right rate, odd parity still garbles every byte, so the command is lost again; only
  // the return to no parity lets the 0x55 acknowledge through.
  ASSERT_EQ(d2xx.SetDataCharacteristics(h, 8, 0, 1), kFtOk);  // odd parity: framing errors
  Write(h, {0xA0, 0x00});
  EXPECT_TRUE(Read(h, 1).empty());
  ASSERT_EQ(d2xx.SetDataCharacteristics(h, 8, 0, 0), kFtOk);
  Write(h, {0xA0, 0x00});
  EXPECT_EQ(Read(h, 1), Bytes{0x55});
}

TEST_F(SimD2xxTest, PurgeDropsRepliesThatHaveArrived) {
  const FtHandle h = OpenConfigured();
  // 512 zero bytes first, then a full speed command; the 100 ms advance lets its reply arrive in
  // the receive buffer before the purge drops it.
  Write(h, Bytes(512, 0x00));
  Write(h, {0xA0, 0x00});
  clock.AdvanceMicros(100000);
  ASSERT_EQ(d2xx.Purge(h, kFtPurgeRx | kFtPurgeTx), kFtOk);
  EXPECT_TRUE(Read(h, 1).empty());
  Write(h, {0xA0, 0x00});
  EXPECT_EQ(Read(h, 1), Bytes{0x55});
}

TEST_F(SimD2xxTest, BlockReadTakesTheTimeOfItsBytesOnTheLine) {
  const FtHandle h = OpenConfigured();
  // A 2 s time-out, since the block reply takes more than 100 ms and must come back in one read.
  ASSERT_EQ(d2xx.SetTimeouts(h, 2000, 0), kFtOk);
  const std::uint64_t t0 = Now();
  Write(h, {0xA5});
  const Bytes reply = Read(h, 4101);
  ASSERT_EQ(reply.size(), 4101u);
  EXPECT_EQ(reply.back(), 0x55);
  // 4101 bytes at 37.5 kB/s: the serial line, not the BDM clock, sets the pace at speed 0.
  const std::uint64_t elapsed = Now() - t0;
  // 4101 bytes × 10 bits / 375000 baud = 109360 us, so the bounds of 109 ms and 112 ms bracket the
  // pure line time.
  EXPECT_GT(elapsed, 109000u);
  EXPECT_LT(elapsed, 112000u);

  // At speed 10 every frame byte carries a 25 us delay loop: the BDM side sets the pace.
  Write(h, {0xA0});
  // Speed byte 10 slows the BDM side; the adapter acknowledges the change with 0x55 before the
  // timed block read starts.
  Write(h, {10});
  ASSERT_EQ(Read(h, 1), Bytes{0x55});
  const std::uint64_t t1 = Now();
  Write(h, {0xA5});
  ASSERT_EQ(Read(h, 4101).size(), 4101u);
  const std::uint64_t slow = Now() - t1;
  // 2049 × 5 × (20 + 5 × 10) / 2 = 2049 × 5 × 70 / 2 = 358575 us, which must exceed the pure line
  // time; the upper bound allows 3 ms more.
  const std::uint64_t bdm = 2049ull * 5 * (20 + 5 * 10) / 2;  // microseconds
  EXPECT_GT(slow, bdm);
  EXPECT_LT(slow, bdm + 3000);
}

TEST_F(SimD2xxTest, ReadWithoutTimeoutReturnsWhatTheAdapterWillSend) {
  const FtHandle h = OpenConfigured();
  ASSERT_EQ(d2xx.SetTimeouts(h, 0, 0), kFtOk);
  Write(h, {0xA0, 0x00});
  // With a zero time-out the simulator returns what the adapter will send and no more: one
  // acknowledge byte although three were asked for.
  EXPECT_EQ(Read(h, 3), Bytes{0x55});  // a real read would block; the simulator cannot wait forever
}

TEST_F(SimD2xxTest, RoutineRunsOnTheHostsTimeOut) {
  const FtHandle h = OpenConfigured();
  // ldab #4; L: ldy #$FFFF; L2: dey; bne L2; decb; bne L; jmp $B6A3: about 918 ms.
  Bytes load{0xA2};
  const Bytes image = Image(Hex("C6 04 18 CE FF FF 18 09 26 FC 5A 26 F5 7E B6 A3"));
  load.insert(load.end(), image.begin(), image.end());
  Write(h, load);
  ASSERT_EQ(Read(h, 1), Bytes{0x55});
  // The run takes about 918 ms, so a 1 s time-out lets the acknowledge arrive inside the read.
  ASSERT_EQ(d2xx.SetTimeouts(h, 1000, 0), kFtOk);
  const std::uint64_t t0 = Now();
  Write(h, {0xA7, 0xA5});
  EXPECT_EQ(Read(h, 1), Bytes{0x55});
  EXPECT_GT(Now() - t0, 917000u);
  EXPECT_LT(Now() - t0, 921000u);
  // With 900 ms the same run outlasts the read, which returns empty; the acknowledge is not lost
  // and is delivered by the following read.
  ASSERT_EQ(d2xx.SetTimeouts(h, 900, 0), kFtOk);
  Write(h, {0xA7, 0xA5});
  EXPECT_TRUE(Read(h, 1).empty());
  EXPECT_EQ(Read(h, 1), Bytes{0x55});  // late, on the next read
}

}  // namespace
}  // namespace quorix::sim::test
