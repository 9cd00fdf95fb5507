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
  bool RestoreReadMode() override;

private:
  // A command word as the bus must carry it in the detected wiring.
  std::uint16_t Form(std::uint16_t command) const;
  // The two unlock cycles, then `command`, at the unlock offsets ORed into `address`; all three
  // are sent, true when each went through.
  bool Unlock(std::uint32_t address, std::uint16_t command);
  bool Identify(DataLines wiring);
  // The window on this chip select answered.
  void OpenWindow(std::uint32_t chipSelect);

  std::uint32_t chipSelect_ = 0;
};

}  // namespace quorix
