#include "externalflash/ExternalFlashProbe.h"

#include "externalflash/CAm29BDD160G.h"
#include "externalflash/CAm29BL802C.h"
#include "externalflash/CM58BW016DB.h"

namespace quorix {

namespace {

// The driver of each chip.
std::unique_ptr<CExternalFlash> MakeDriver(FlashChipKind chip, const AdapterLink& link, FtHandle handle,
                                           std::uint32_t base) {
  switch (chip) {
    case FlashChipKind::Am29BL802C:
      return std::make_unique<CAm29BL802C>(link, handle, base);
    case FlashChipKind::Am29BDD160G:
      return std::make_unique<CAm29BDD160G>(link, handle, base);
    case FlashChipKind::M58BW016DB:
      return std::make_unique<CM58BW016DB>(link, handle, base);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<CExternalFlash> ProbeExternalFlash(McuPart part, const AdapterLink& link, FtHandle handle) {
  std::unique_ptr<CExternalFlash> flash;
  for (const McuPartFacts& facts : kMcuParts) {
    if (facts.part != part) continue;
    for (const ChipPlace& place : facts.chips) {
      flash.reset();
      flash = MakeDriver(place.chip, link, handle, place.base);
      if (flash->Found) break;
    }
  }
  return flash;
}

}  // namespace quorix
