#pragma once
// A profile's facts turned into hardware: the board description a VirtualEcu is built from, and
// the contents of its memories (code-like filler with the profile's texts planted in it).

#include <cstdint>
#include <span>

#include "sim/boards/ProfileFacts.h"
#include "sim/chips/FlashChip.h"
#include "sim/ecu/EcuDescription.h"

namespace quorix::sim {

// The board without its external chip (the caller owns the chip and attaches its wiring). `chip`
// gives the size and bus width for the chip-select window the boot code left; may be null.
EcuDescription DescribeBoard(const ProfileFacts& facts, const FlashChip* chip);

struct MemoryViews {
  std::span<std::uint8_t> internalFlash;  // from address 0
  std::span<std::uint8_t> shadowRow;      // the configuration block
  std::span<std::uint8_t> external;       // the microcontroller's view of the chip
  std::span<std::uint8_t> eeprom;
};

std::span<std::uint8_t> ViewOf(const MemoryViews& views, Memory memory);

// Fills every memory that is there and lays the profile's plants over the filler.
void FillMemories(const ProfileFacts& facts, const MemoryViews& views);

}  // namespace quorix::sim
