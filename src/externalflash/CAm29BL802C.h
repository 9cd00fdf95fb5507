#pragma once
// AMD Am29BL802C: 1 MB on a 16-bit port, nine sectors. On EDC16 boards its data pins reach the
// bus permuted (Edc16Wiring.h); the driver detects that wiring and then writes every command in
// the form the chip must see through it. Programming uses the adapter's built-in buffer
// programming, 256 bytes per load, in unlock-bypass mode.

#include "externalflash/CFlashChip.h"

namespace quorix {

class CAm29BL802C final : public CFlashChip {
public:
  CAm29BL802C(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress);

  bool EraseSector(std::uint32_t index) override;
  bool ProgramSector(std::uint32_t index, const std::uint8_t* data) override;

private:
  // A command word as the bus must carry it in the detected wiring.
  std::uint16_t Form(std::uint16_t command) const;
  // The two unlock cycles, then `command`, at the unlock offsets ORed into `address`.
  void Unlock(std::uint32_t address, std::uint16_t command);
  bool Identify(DataLines wiring);
};

}  // namespace quorix
