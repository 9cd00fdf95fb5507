// Cost of the virtual ECU on the block-read path: every word is two development-port frames
// (lwzu r1,4(r2); mtspr DPDR,r1), five ShiftByte calls each, as the adapter's block read sends
// them. One iteration reads 1 MB; the counter gives the cost per ShiftByte call.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "platform/Clock.h"
#include "sim/chips/RamBusDevice.h"
#include "sim/ecu/VirtualEcu.h"

namespace {

using quorix::sim::EcuDescription;
using quorix::sim::VirtualEcu;

void Frame(VirtualEcu& ecu, bool control, std::uint32_t data) {
  benchmark::DoNotOptimize(ecu.ShiftByte(static_cast<std::uint8_t>(0x04 | (control ? 1 : 0))));
  for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(ecu.ShiftByte(static_cast<std::uint8_t>(data >> (24 - 8 * i))));
}

void EnterDebug(VirtualEcu& ecu) {
  ecu.SetSupply(true);
  ecu.SetReset(true);
  ecu.SetDsck(true);
  ecu.SetDsdi(false);
  ecu.SetReset(false);
  ecu.SetDsck(false);
  // SYPCR := 0xFFFFFF0B through r2/r3
  Frame(ecu, false, 0x7C569AA6);
  Frame(ecu, true, 0x002FC004);
  Frame(ecu, false, 0x7C769AA6);
  Frame(ecu, true, 0xFFFFFF0B);
  Frame(ecu, false, 0x90620000);
}

void ReadMegabyte(benchmark::State& state, VirtualEcu& ecu, std::uint32_t base, std::uint32_t span) {
  constexpr std::uint32_t kWords = 1u << 18;
  for (auto _ : state) {
    for (std::uint32_t block = 0; block < kWords * 4; block += span) {
      Frame(ecu, false, 0x7C569AA6);  // mfspr r2,DPDR
      Frame(ecu, true, base - 4);     // each pass reads the window from its start
      for (std::uint32_t w = 0; w < span / 4 && w < kWords; ++w) {
        Frame(ecu, false, 0x84220004);  // lwzu r1,4(r2)
        Frame(ecu, false, 0x7C369BA6);  // mtspr DPDR,r1
      }
    }
  }
  state.counters["ns_per_shift"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWords * 10,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void InternalFlash(benchmark::State& state) {
  quorix::VirtualClock clock;
  EcuDescription d;
  d.model = quorix::sim::McuModel::kMpc563;
  VirtualEcu ecu(clock, d);
  EnterDebug(ecu);
  ReadMegabyte(state, ecu, 0, 0x80000);  // the 512 KB array twice
}

void External16Bit(benchmark::State& state) {
  quorix::VirtualClock clock;
  EcuDescription d;
  d.external.push_back({std::make_shared<quorix::sim::RamBusDevice>(0x100000), 0});
  d.brReset[0] = 0x00800801;  // 16-bit port at 0x800000
  d.orReset[0] = 0xFFF00000;
  VirtualEcu ecu(clock, d);
  EnterDebug(ecu);
  ReadMegabyte(state, ecu, 0x800000, 0x100000);
}

BENCHMARK(InternalFlash)->Unit(benchmark::kMillisecond);
BENCHMARK(External16Bit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
