#pragma once
// AMD Am29BDD160G: 2 MB on a 32-bit port, 46 sectors (8 KB boot sectors at both ends), plain
// wiring only. AMD command set on 32-bit words; programming through the uploaded 32-bit routine
// in unlock-bypass mode.

#include "externalflash/CFlashChip.h"

namespace quorix {

class CAm29BDD160G final : public CFlashChip {
public:
  CAm29BDD160G(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress);

  bool EraseSector(std::uint32_t index) override;
  bool ProgramSector(std::uint32_t index, const std::uint8_t* data) override;
  bool RestoreReadMode() override;

private:
  // The two unlock cycles, then `command`; all three are sent, true when each went through.
  bool Unlock(std::uint32_t command);
};

}  // namespace quorix
