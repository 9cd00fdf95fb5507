// Cost of the virtual flash chips on the read path: a whole-chip block read arrives as one bus
// cycle per port-width word, so this is what every 1-2 MB external flash read pays per cycle.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/Clock.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChips.h"

namespace {

using quorix::sim::FlashDataLines;

void ReadWholeChip(benchmark::State& state, const char* chipName, FlashDataLines lines) {
  quorix::VirtualClock clock;
  const auto chip = quorix::sim::MakeFlashChip(chipName, clock);
  quorix::sim::FlashBusWiring bus(*chip, lines);
  const unsigned width = chip->WordBytes();
  const std::uint32_t size = chip->SizeBytes();
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = 0; at < size; at += width) sum += bus.Read(at, width);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["ns_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations()) * size / width,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(ReadWholeChip, Am29BL802C_Edc16, "Am29BL802C", FlashDataLines::Edc16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadWholeChip, Am29BL802C_Plain, "Am29BL802C", FlashDataLines::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadWholeChip, M58BW016DB_Edc16, "M58BW016DB", FlashDataLines::Edc16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadWholeChip, Am29BDD160G_Plain, "Am29BDD160G", FlashDataLines::Plain)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
