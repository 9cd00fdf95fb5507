#pragma once
// The modules on the intermodule bus, 0x300000..0x307FFF of the internal space. Only their pins
// are modelled: QSMCM PORTQS/PQSPAR/DDRQS (0x305014..0x305017) and the MIOS14 MPIOSM data and
// direction registers (0x306100, 0x306102). Every other register there holds what is written.
// The QSPI queue is not modelled: its pins follow PORTQS and DDRQS as while the QSPI is off.

#include <cstdint>
#include <vector>

#include "sim/ecu/McuBoard.h"

namespace quorix::sim {

class ImbPeripherals {
public:
  static constexpr std::uint32_t kBase = 0x300000;  // in the internal space
  static constexpr std::uint32_t kSize = 0x8000;

  explicit ImbPeripherals(McuBoard& board) : board_(board), bytes_(kSize, 0) {}

  // Reset: every pin an input, data latches cleared.
  void Reset();

  // `offset` from kBase, naturally aligned.
  bool Read(std::uint32_t offset, unsigned width, std::uint32_t& value);
  bool Write(std::uint32_t offset, std::uint32_t value, unsigned width);

  bool Drives(PinPort port, std::uint32_t mask, bool& level) const;

private:
  static constexpr std::uint32_t kPortQs = 0x5014;  // 16-bit; the pins are its low byte
  static constexpr std::uint32_t kPqspar = 0x5016;
  static constexpr std::uint32_t kDdrqs = 0x5017;
  static constexpr std::uint32_t kMpiosmData = 0x6100;
  static constexpr std::uint32_t kMpiosmDirection = 0x6102;

  std::uint16_t Half(std::uint32_t offset) const {
    return static_cast<std::uint16_t>((bytes_[offset] << 8) | bytes_[offset + 1]);
  }
  std::uint8_t ReadByte(std::uint32_t offset);

  McuBoard& board_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorix::sim
