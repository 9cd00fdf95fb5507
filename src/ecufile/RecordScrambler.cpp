#include "ecufile/RecordScrambler.h"

#include <utility>

#include "ecufile/RandomLcg.h"

namespace quorix {

namespace {

// Swap positions are drawn below the data length, which the format keeps in 32 bits.
std::uint32_t Bound(std::span<std::uint8_t> data) { return static_cast<std::uint32_t>(data.size()); }

}  // namespace

RecordScrambler::RecordScrambler(std::uint32_t seed1) {
  for (std::size_t i = 0; i < table_.size(); ++i) table_[i] = static_cast<std::uint8_t>(i);
  RandomLcg random(seed1);
  // Draws below 255: entry 255 never moves.
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t a = random.RandomBelow(255);
    const std::uint32_t b = random.RandomBelow(255);
    std::swap(table_[a], table_[b]);
  }
  for (std::size_t i = 0; i < table_.size(); ++i) inverse_[table_[i]] = static_cast<std::uint8_t>(i);
}

void RecordScrambler::Scramble(std::span<std::uint8_t> data, std::uint32_t seed2) const {
  for (auto& d : data) d = table_[d];
  const std::uint32_t n = Bound(data);
  RandomLcg random(seed2);
  std::uint32_t a, b;
  for (std::uint64_t i = 0; i < 2ull * n; ++i) {
    random.RandomPairBelow(n, a, b);
    std::swap(data[a], data[b]);
  }
}

void RecordScrambler::Unscramble(std::span<std::uint8_t> data, std::uint32_t seed2) const {
  const std::uint32_t n = Bound(data);
  // Undo the exchanges last to first by running the generator backwards from its final state,
  // instead of keeping 2n drawn pairs in memory.
  RandomLcg random(seed2);
  random.Skip(4ull * n);
  std::uint32_t a, b;
  for (std::uint64_t i = 0; i < 2ull * n; ++i) {
    random.UndoRandomPairBelow(n, a, b);
    std::swap(data[a], data[b]);
  }
  for (auto& d : data) d = inverse_[d];
}

}  // namespace quorix
