// What the simulator costs in wall time against the hardware time it models, with a virtual
// MPC555 ECU and an Am29BL802C on CS0 behind the virtual adapter: a 1 MB block-read pass of the
// external flash as the host does it (four exchanges per 4096 bytes, checked against the chip),
// 10 000 uploads and runs of the 32-bit flash program routine, and the line routines. Each case
// runs five times; the median is printed. Goal: wall time well under 5% of the modelled time.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/adapter/SimD2xx.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChips.h"
#include "sim/ecu/VirtualEcu.h"
#include "testkit/HostRoutines.h"

namespace {

using namespace quorix;
using namespace quorix::sim;

struct Result {
  double wallSeconds = 0;
  double modelledSeconds = 0;
  std::uint64_t roundTrips = 0;
  std::uint64_t bytes = 0;
};

constexpr std::uint32_t kFlashBase = 0x00800000;

EcuDescription BenchEcu(FlashBusWiring& wiring) {
  EcuDescription d;
  d.model = McuModel::kMpc555;
  // The non-owning pointer: the bench keeps the wiring alive longer than the ECU.
  d.external.push_back({std::shared_ptr<BusDevice>(std::shared_ptr<BusDevice>{}, &wiring), 0});
  d.brReset[0] = kFlashBase | 0x809;  // 16-bit port, valid
  d.orReset[0] = 0xFFF00930;          // 1 MB window
  return d;
}

// One simulated adapter and ECU, opened and configured as the host does it, target in debug mode.
class Bench {
public:
  Bench()
      : chip_(MakeFlashChip("Am29BL802C", link_.TargetClock())),
        wiring_(MakeFlashWiring(*chip_, FlashDataLines::Plain)),
        ecu_(link_.TargetClock(), BenchEcu(*wiring_)),
        adapter_(ecu_, link_),
        d2xx_(link_, adapter_) {
    image_.resize(0x100000);
    for (std::size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    wiring_->LoadMicrocontrollerView(image_);
    d2xx_.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h_);
    d2xx_.SetDataCharacteristics(h_, kFtBits8, kFtStopBits1, kFtParityNone);
    d2xx_.SetDivisor(h_, 8);
    d2xx_.SetTimeouts(h_, 2000, 0);
    d2xx_.SetLatencyTimer(h_, 1);
    RunRoutine(testing::kPowerOn);
    clock_.Sleep(4000);
    RunRoutine(testing::kEnterDebug);
    // Watchdog off: SYPCR through r2/r3.
    Shift(0x04, 0x7C569AA6);
    Shift(0x05, 0x002FC004);
    Shift(0x04, 0x7C769AA6);
    Shift(0x05, 0xFFFFFF0B);
    const std::uint8_t status = Shift(0x04, 0x90620000);
    if (status != 0 && status != 3) {  // valid or null
      std::fprintf(stderr, "watchdog write: status 0x%02X powered %d debug %d\n", status, ecu_.Powered(),
                   ecu_.InDebugMode());
    }
    link_.Counters() = LinkCounters{};
  }
  void RunRoutine(const std::string& code) {
    std::vector<std::uint8_t> load{0xA2};
    const std::vector<std::uint8_t> image = testing::Image(testing::Hex(code));
    load.insert(load.end(), image.begin(), image.end());
    Write(load);
    std::uint8_t ack = 0;
    Read(&ack, 1);
    Write({0xA7, 0xA5});
    if (Read(&ack, 1) != 1 || ack != 0x55) std::fprintf(stderr, "routine failed\n");
  }
  // The flash as the microcontroller reads it.
  const std::vector<std::uint8_t>& Flash() const { return image_; }
  void Write(const std::vector<std::uint8_t>& b) {
    std::uint32_t n = 0;
    d2xx_.Write(h_, b.data(), static_cast<std::uint32_t>(b.size()), &n);
  }
  std::uint32_t Read(std::uint8_t* b, std::uint32_t count) {
    std::uint32_t n = 0;
    d2xx_.Read(h_, b, count, &n);
    return n;
  }
  // One development-port frame; the status byte of the reply.
  std::uint8_t Shift(std::uint8_t header, std::uint32_t data) {
    Write({0xA4, static_cast<std::uint8_t>(~header), static_cast<std::uint8_t>(~(data >> 24)),
           static_cast<std::uint8_t>(~(data >> 16)), static_cast<std::uint8_t>(~(data >> 8)),
           static_cast<std::uint8_t>(~data)});
    std::uint8_t reply[5] = {0xFF};
    Read(reply, 5);
    return reply[0];
  }
  VirtualClock& Clock() { return clock_; }
  LinkModel& Link() { return link_; }

private:
  VirtualClock clock_;
  LinkModel link_{clock_};
  std::vector<std::uint8_t> image_;
  std::unique_ptr<FlashChip> chip_;
  std::unique_ptr<FlashBusWiring> wiring_;
  VirtualEcu ecu_;
  VirtualAdapter adapter_;
  SimD2xx d2xx_;
  FtHandle h_ = kInvalidHandle;
};

Result Measure(const std::function<void(Bench&)>& work) {
  Bench bench;  // power-on and debug entry are not part of the measurement
  const std::uint64_t modelledStart = bench.Clock().MonotonicMicros();
  const auto wallStart = std::chrono::steady_clock::now();
  work(bench);
  const auto wallEnd = std::chrono::steady_clock::now();
  Result r;
  r.wallSeconds = std::chrono::duration<double>(wallEnd - wallStart).count();
  r.modelledSeconds = static_cast<double>(bench.Clock().MonotonicMicros() - modelledStart) / 1e6;
  r.roundTrips = bench.Link().Counters().roundTrips;
  r.bytes = bench.Link().Counters().bytesToHost + bench.Link().Counters().bytesToAdapter;
  return r;
}

void Report(const char* name, const std::function<void(Bench&)>& work) {
  std::vector<Result> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(Measure(work));
  std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.wallSeconds < b.wallSeconds; });
  const Result& m = runs[2];
  std::printf(
      "%-34s wall %8.3f s (min %.3f, max %.3f)  modelled %8.2f s  round trips %7llu  bytes %9llu  "
      "wall/modelled %.2f%%\n",
      name, m.wallSeconds, runs.front().wallSeconds, runs.back().wallSeconds, m.modelledSeconds,
      static_cast<unsigned long long>(m.roundTrips), static_cast<unsigned long long>(m.bytes),
      100.0 * m.wallSeconds / m.modelledSeconds);
}

void BlockReadPass(Bench& b) {
  std::vector<std::uint8_t> block(4101);
  for (std::uint32_t a = 0; a < 0x100000; a += 4096) {
    b.Shift(0x04, 0x7C569AA6);  // mfspr r2,DPDR
    b.Shift(0x05, kFlashBase + a - 4);
    b.Write({0xA5});
    if (b.Read(block.data(), 4101) != 4101 || block[4100] != 0x55 ||
        !std::equal(block.begin() + 4, block.begin() + 4100, b.Flash().begin() + a)) {
      std::fprintf(stderr, "block read at 0x%06X failed: %02X %02X %02X %02X / %02X %02X %02X %02X\n", a, block[4],
                   block[5], block[6], block[7], b.Flash()[a], b.Flash()[a + 1], b.Flash()[a + 2], b.Flash()[a + 3]);
      return;
    }
    b.Shift(0x04, 0x60000000);  // nop
  }
}

void RoutineRuns(Bench& b, const std::string& code, int runs) {
  // r2 walks an unmapped region: the routine's stores go nowhere, its frames are what count.
  b.Shift(0x04, 0x7C569AA6);
  b.Shift(0x05, 0x00600000 - 4);
  std::vector<std::uint8_t> load{0xA2};
  const std::vector<std::uint8_t> image = testing::Image(testing::Hex(code));
  load.insert(load.end(), image.begin(), image.end());
  std::uint8_t ack = 0;
  for (int i = 0; i < runs; ++i) {
    load[129 + (i % 128)] = static_cast<std::uint8_t>(i);
    b.Write(load);
    b.Read(&ack, 1);
    b.Write({0xA7, 0xA5});
    if (b.Read(&ack, 1) != 1 || ack != 0x55) std::fprintf(stderr, "routine run failed\n");
  }
}

}  // namespace

int main() {
  Report("1 MB block-read pass (speed 0)", BlockReadPass);
  Report("10000 program-32 loads + runs", [](Bench& b) { RoutineRuns(b, testing::kProgram32, 10000); });
  Report("100 init-lines loads + runs", [](Bench& b) { RoutineRuns(b, testing::kInitLines, 100); });
  return 0;
}
