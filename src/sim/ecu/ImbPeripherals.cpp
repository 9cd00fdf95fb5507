/*
 * Holds the intermodule-bus space as a plain byte array, assembled big-endian by access width.
 * Reads of the port data registers mix the written latches with the board's input levels. Writes
 * that touch pin registers tell the board, and Drives reports which masked pins are outputs and at
 * what level.
 */
#include "sim/ecu/ImbPeripherals.h"

#include <algorithm>

namespace quorix::sim {

void ImbPeripherals::Reset() {
  std::fill(bytes_.begin(), bytes_.end(), 0);
  // The board is told after the clear, so it sees every pin as an input.
  board_.PinsChanged();
}

std::uint8_t ImbPeripherals::ReadByte(std::uint32_t offset) {
  // Data registers read the latch on outputs and the pin level on inputs.
  if (offset == kPortQs + 1) {
    const std::uint8_t out = bytes_[kDdrqs];
    return static_cast<std::uint8_t>((bytes_[offset] & out) | (board_.InputLevels(PinPort::kPortQs) & ~out));
  }
  if (offset == kMpiosmData || offset == kMpiosmData + 1) {
    const unsigned lane = offset - kMpiosmData;
    const std::uint8_t out = bytes_[kMpiosmDirection + lane];
    // MPIOSM is 16 bits wide and its first byte holds the high half, so lane 0 takes the board
    // levels shifted right by 8.
    const auto levels = static_cast<std::uint8_t>(board_.InputLevels(PinPort::kMpiosm) >> (lane ? 0 : 8));
    return static_cast<std::uint8_t>((bytes_[offset] & out) | (levels & ~out));
  }
  return bytes_[offset];
}

bool ImbPeripherals::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | ReadByte(offset + i);
  value = v;
  return true;
}

bool ImbPeripherals::Write(std::uint32_t offset, std::uint32_t value, unsigned width) {
  bool pins = false;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t at = offset + i;
    bytes_[at] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    // Any byte from PORTQS through DDRQS (PQSPAR included), or in the MPIOSM data or direction
    // words, counts as a pin change.
    pins |= (at >= kPortQs && at <= kDdrqs) || (at >= kMpiosmData && at < kMpiosmDirection + 2);
  }
  if (pins) board_.PinsChanged();
  return true;
}

bool ImbPeripherals::Drives(PinPort port, std::uint32_t mask, bool& level) const {
  std::uint32_t data = 0;
  std::uint32_t direction = 0;
  if (port == PinPort::kPortQs) {
    data = bytes_[kPortQs + 1];
    direction = bytes_[kDdrqs];
  } else if (port == PinPort::kMpiosm) {
    data = Half(kMpiosmData);
    direction = Half(kMpiosmDirection);
  } else {
    return false;
  }
  // Every bit of the mask must be an output; a partly driven mask counts as undriven and leaves
  // `level` unchanged.
  if ((direction & mask) != mask) return false;
  level = (data & mask) != 0;
  return true;
}

}  // namespace quorix::sim
