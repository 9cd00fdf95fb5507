#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sim/adapter/SimD2xx.h"
#include "testkit/RecordingConnector.h"

namespace quorix::sim::test {
namespace {

using testing::RecordingConnector;

using Bytes = std::vector<std::uint8_t>;

// Random host traffic, biased towards command codes and full routine loads, must never crash or
// hang the simulator, and a resync plus the watchdog period must always bring the adapter back.
TEST(AdapterRobustness, RandomHostTrafficNeverStopsTheSimulator) {
  std::mt19937 rng(20260102);
  auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
  for (int session = 0; session < 40; ++session) {
    VirtualClock clock;
    LinkModel link(clock);
    RecordingConnector target(&link);
    target.SetIdleReply(static_cast<std::uint8_t>(session * 37));
    VirtualAdapter adapter(target, link);
    SimD2xx d2xx(link, adapter);
    FtHandle h = kInvalidHandle;
    ASSERT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h), kFtOk);
    d2xx.SetDivisor(h, 8);
    d2xx.SetTimeouts(h, 50, 0);
    d2xx.SetLatencyTimer(h, 1);
    std::uint32_t n = 0;
    Bytes buffer(8192);
    for (int step = 0; step < 30; ++step) {
      Bytes out;
      switch (rng() % 4) {
        case 0:  // a routine of random code, run
          out.push_back(0xA2);
          for (int i = 0; i < 256; ++i) out.push_back(byte());
          out.push_back(0xA7);
          out.push_back(0xA5);
          break;
        case 1:  // command codes with random arguments
          for (int i = 0; i < 12; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + rng() % 8));
          break;
        default:
          for (unsigned i = 0, len = rng() % 64; i < len; ++i) out.push_back(byte());
          break;
      }
      ASSERT_EQ(d2xx.Write(h, out.data(), static_cast<std::uint32_t>(out.size()), &n), kFtOk);
      ASSERT_EQ(d2xx.Read(h, buffer.data(), rng() % 8192, &n), kFtOk);
      if (rng() % 5 == 0) d2xx.Purge(h, kFtPurgeRx | kFtPurgeTx);
    }
    // Recovery: wait until the adapter has worked off what it was sent (slow speeds and long
    // routines queue up) and any watchdog period, resync, and the adapter answers.
    const std::uint64_t backlog = adapter.NowNs() / 1000 - std::min(adapter.NowNs() / 1000, clock.MonotonicMicros());
    clock.AdvanceMicros(backlog + 2000000);
    const Bytes zeros(512, 0);
    d2xx.Write(h, zeros.data(), 512, &n);
    clock.AdvanceMicros(200000);
    d2xx.Purge(h, kFtPurgeRx | kFtPurgeTx);
    const std::uint8_t speed[] = {0xA0, 0x00};
    d2xx.Write(h, speed, 2, &n);
    std::uint8_t ack = 0;
    ASSERT_EQ(d2xx.Read(h, &ack, 1, &n), kFtOk);
    ASSERT_EQ(n, 1u) << "session " << session;
    EXPECT_EQ(ack, 0x55);
  }
}

}  // namespace
}  // namespace quorix::sim::test
