// EDC16 image conversion of a 1 MB external flash image: the byte-table form the program uses
// against the plain loop of sixteen bit tests per word, in the same run. Compare the medians:
//   bench_edc16 --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "externalflash/Edc16Transform.h"

namespace {

constexpr std::size_t kImageSize = 1024 * 1024;

std::vector<std::uint8_t> RandomImage() {
  std::vector<std::uint8_t> image(kImageSize);
  std::mt19937 rng(16);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  return image;
}

template <std::uint16_t (*ConvertWord)(std::uint16_t)>
void PlainLoop(std::span<std::uint8_t> image) {
  for (std::size_t i = 0; i + 1 < image.size(); i += 2) {
    const auto r = ConvertWord(static_cast<std::uint16_t>(image[i] | (image[i + 1] << 8)));
    image[i] = static_cast<std::uint8_t>(r);
    image[i + 1] = static_cast<std::uint8_t>(r >> 8);
  }
}

template <void (*Convert)(std::span<std::uint8_t>)>
void BM_Convert(benchmark::State& state) {
  auto image = RandomImage();
  for (auto _ : state) {
    Convert(image);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageSize));
}

}  // namespace

BENCHMARK(BM_Convert<quorix::Edc16Decode>)->Name("Edc16Decode/table");
BENCHMARK(BM_Convert<PlainLoop<quorix::Edc16DecodeWord>>)->Name("Edc16Decode/plain");
BENCHMARK(BM_Convert<quorix::Edc16Encode>)->Name("Edc16Encode/table");
BENCHMARK(BM_Convert<PlainLoop<quorix::Edc16EncodeWord>>)->Name("Edc16Encode/plain");

BENCHMARK_MAIN();
