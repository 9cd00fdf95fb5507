#pragma once
// Words and whole images between the two views of a chip on an EDC16 board: the microcontroller
// view (as read over the bus) and the EDC16 file view (the chip's own contents), and the forms
// the chip commands take through that wiring. Images are taken as little-endian 16-bit words
// from offset 0; an odd last byte stays as it is.

#include <cstdint>
#include <span>

#include "externalflash/Edc16Wiring.h"

namespace quorix {

// Chip word (DQ15..DQ0) -> image word in the microcontroller's view (little-endian word).
constexpr std::uint16_t Edc16EncodeWord(std::uint16_t chipWord) {
  std::uint16_t r = 0;
  for (int j = 0; j < 16; ++j)
    if (chipWord & (1u << j)) r = static_cast<std::uint16_t>(r | kEdc16Table[static_cast<std::size_t>(j)]);
  return r;
}

// Image word in the microcontroller's view -> chip word.
constexpr std::uint16_t Edc16DecodeWord(std::uint16_t imageWord) {
  std::uint16_t r = 0;
  for (int j = 0; j < 16; ++j)
    if (imageWord & kEdc16Table[static_cast<std::size_t>(j)]) r = static_cast<std::uint16_t>(r | (1u << j));
  return r;
}

// The halfword the microcontroller writes (big-endian bus) so that the chip sees `command`.
constexpr std::uint16_t Edc16CommandForm16(std::uint16_t command) {
  const std::uint16_t e = Edc16EncodeWord(command);
  return static_cast<std::uint16_t>((e >> 8) | (e << 8));
}

// Chip word (DQ31..DQ0) -> the 32-bit word on the microcontroller's bus, and back.
constexpr std::uint32_t Edc16ChipToBus32(std::uint32_t chipWord) {
  std::uint32_t r = 0;
  for (int j = 0; j < 32; ++j)
    if (chipWord & (1u << j)) r |= 1u << kEdc16Lines32[static_cast<std::size_t>(j)];
  return r;
}

constexpr std::uint32_t Edc16BusToChip32(std::uint32_t busWord) {
  std::uint32_t r = 0;
  for (int j = 0; j < 32; ++j)
    if (busWord & (1u << kEdc16Lines32[static_cast<std::size_t>(j)])) r |= 1u << j;
  return r;
}

static_assert(Edc16DecodeWord(Edc16EncodeWord(0x1234)) == 0x1234);
static_assert(Edc16BusToChip32(Edc16ChipToBus32(0x89ABCDEF)) == 0x89ABCDEF);

// Microcontroller view -> file view, in place.
void Edc16Decode(std::span<std::uint8_t> image);
// File view -> microcontroller view, in place.
void Edc16Encode(std::span<std::uint8_t> image);

}  // namespace quorix
