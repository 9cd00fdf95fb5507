#pragma once
// Byte-lane arithmetic for 32-bit big-endian registers reached with 8-, 16- or 32-bit accesses.

#include <cstdint>

namespace quorix::sim {

// Shift of a `width`-byte access at byte `offset` (0..3) within its 32-bit register.
constexpr unsigned LaneShift(std::uint32_t offset, unsigned width) {
  return 8 * (4 - (offset & 3) - width);
}

constexpr std::uint32_t LaneMask(std::uint32_t offset, unsigned width) {
  return (width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1)) << LaneShift(offset, width);
}

constexpr std::uint32_t ExtractLanes(std::uint32_t reg, std::uint32_t offset, unsigned width) {
  return (reg & LaneMask(offset, width)) >> LaneShift(offset, width);
}

constexpr std::uint32_t MergeLanes(std::uint32_t reg, std::uint32_t offset, unsigned width, std::uint32_t value) {
  const std::uint32_t mask = LaneMask(offset, width);
  return (reg & ~mask) | ((value << LaneShift(offset, width)) & mask);
}

}  // namespace quorix::sim
