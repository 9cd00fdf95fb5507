/*
 * Holds the chip-independent flash model: the sector map built from datasheet runs, the byte array
 * in its two word layouts, and the cell rules that chip models apply once an operation's time is
 * up.
 */
#include "sim/chips/FlashChip.h"

#include <algorithm>

namespace quorix::sim {

// Only the low eight address bits are compared, so word 0x101 answers with the code listed at
// 0x01; the first matching entry wins.
std::uint32_t LookUpIdCode(std::span<const FlashIdCode> codes, std::uint32_t wordAddress) {
  for (const auto& code : codes)
    if (code.wordAddress == (wordAddress & 0xFF)) return code.value;
  return 0;
}

FlashChip::FlashChip(Clock& clock, unsigned wordBytes, std::span<const FlashSectorRun> map)
    : clock_(clock), wordBytes_(wordBytes) {
  std::uint32_t offset = 0;
  for (const auto& run : map)
    for (std::uint32_t i = 0; i < run.count; ++i) {
      // Runs expand in order into back-to-back sectors with cumulative offsets.
      sectors_.push_back({offset, run.kilobytes * 1024});
      offset += run.kilobytes * 1024;
    }
  // Chips leave the factory erased.
  array_.assign(offset, 0xFF);
  // Wraps word addresses as unconnected upper lines do, which needs a power-of-two word count; 2
  // MB of 32-bit words gives 0x7FFFF.
  wordMask_ = offset / wordBytes - 1;
}

int FlashChip::SectorIndexOf(std::uint32_t offset) const {
  // The sector just before the first one starting past offset holds the byte.
  const auto it = std::upper_bound(sectors_.begin(), sectors_.end(), offset,
                                   [](std::uint32_t o, const FlashSector& s) { return o < s.offset; });
  if (it == sectors_.begin() || offset >= SizeBytes()) return -1;
  return static_cast<int>(it - sectors_.begin()) - 1;
}

std::span<std::uint8_t> FlashChip::Contents() {
  Settle();
  return array_;
}

void FlashChip::ApplyFaults(const SimFaults& faults) {
  eraseStuck_ = faults.eraseNeverCompletes;
  weakBits_ = faults.weakBits;
}

void FlashChip::ProgramWord(std::uint32_t wordAddress, std::uint32_t data) {
  wordAddress &= wordMask_;
  const std::uint32_t old = PeekWord(wordAddress);
  std::uint32_t result = old & data;
  if (weakBits_ && wordAddress % kWeakBitStride == 0) {
    // Keeps the lowest bit that was going from 1 to 0: old 0xFF with data 0xF0 gives 0xF1 instead
    // of 0xF0.
    const std::uint32_t cleared = old & ~result;
    result |= cleared & (~cleared + 1);  // the lowest bit that should have gone to 0 stays 1
  }
  PokeWord(wordAddress, result);
}

void FlashChip::EraseSector(int index) {
  const auto& s = sectors_[static_cast<std::size_t>(index)];
  std::fill_n(array_.begin() + s.offset, s.size, std::uint8_t{0xFF});
}

void FlashChip::PokeWord(std::uint32_t wordAddress, std::uint32_t value) {
  std::uint8_t* p = array_.data() + static_cast<std::size_t>(wordAddress & wordMask_) * wordBytes_;
  if (wordBytes_ == 2) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
  } else {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
  }
}

}  // namespace quorix::sim
