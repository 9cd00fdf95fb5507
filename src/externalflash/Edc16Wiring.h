#pragma once
// The copper of EDC16 boards: the order in which the flash chip's data pins reach the
// microcontroller's data bus. A fixed property of the board, not an algorithm, so the host's
// image transform and chip command forms (Edc16Transform.h) and the simulator's board all use
// these tables, each side with its own code.

#include <array>
#include <cstdint>

namespace quorix {

// Am29BL802C on EDC16 boards. Entry j is the bit of an image word (16 bits, little-endian, in
// the microcontroller's view) that carries the chip's data pin DQj.
inline constexpr std::array<std::uint16_t, 16> kEdc16Table = {
    0x0020, 0x2000, 0x0004, 0x0400, 0x0080, 0x8000, 0x0001, 0x0100,
    0x0010, 0x1000, 0x0002, 0x0200, 0x0040, 0x4000, 0x0008, 0x0800,
};

// M58BW016DB on EDC16+ boards: entry j is the bit number (value 1 << n) of the 32-bit data word,
// as the microcontroller reads it, that carries the chip's data pin DQj.
inline constexpr std::array<std::uint8_t, 32> kEdc16Lines32 = {
    22, 31, 5, 6, 19, 1, 12, 25, 3, 18, 4, 16, 11, 2, 29, 10,
    17, 28, 24, 20, 26, 8, 21, 27, 0, 14, 7, 13, 9, 30, 15, 23,
};

namespace detail {
constexpr bool IsPermutation16() {
  std::uint32_t seen = 0;
  for (auto bit : kEdc16Table) {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
    seen |= bit;
  }
  return seen == 0xFFFF;
}
constexpr bool IsPermutation32() {
  std::uint64_t seen = 0;
  for (auto n : kEdc16Lines32) {
    if (n > 31 || (seen & (1ull << n)) != 0) return false;
    seen |= 1ull << n;
  }
  return seen == 0xFFFFFFFFull;
}
}  // namespace detail
static_assert(detail::IsPermutation16(), "the EDC16 table must be a permutation of the 16 data lines");
static_assert(detail::IsPermutation32(), "the 32-bit EDC16 wiring must be a permutation of the 32 data lines");

}  // namespace quorix
