#include "workers/TProgramExtFlash.h"

namespace quorix {

void TProgramExtFlash::Execute() {
  if (!Reconnect() || !Adapter.ExtFlash || !Adapter.ExtFlash->Found) {
    EndNotReady();
    return;
  }
  CExternalFlash& flash = *Adapter.ExtFlash;
  const std::vector<std::uint8_t>& image = Data;
  OpenReport(Text(strings::Programming) + " " + flash.Name + "...");

  const FlashLayout layout = ExternalFlashLayout(flash);
  // Identification ran again: the image must still fit the chip found now.
  if (image.size() != flash.Size || !LayoutFits(layout, image.size())) {
    ErrorLine(errors::FileSize);
    Finish(false, true);
    return;
  }

  const bool ok = ProgramChangedBlocks(
      layout, image, [] { return false; }, [&](std::uint32_t s) { return Rewrite(flash, layout, s); });
  Finish(ok, true);
}

bool TProgramExtFlash::Rewrite(CExternalFlash& flash, const FlashLayout& layout, std::uint32_t index) {
  const FlashBlock& sector = layout.blocks[index];
  const std::vector<std::uint8_t>& image = Data;

  BlockLine(strings::ErasingBlock, sector.address);
  // An erase that timed out is not the end: the write and the verify decide. One that lost a
  // reply on the way is this attempt's end: the link is out of step.
  const std::uint64_t faults = Adapter.LinkFaults();
  if (!flash.EraseSector(index)) {
    ErrorLine(errors::BlockErase);
    if (Adapter.LinkFaults() != faults) return false;
  }

  return WriteAndVerify(layout, sector, image,
                        [&] { return flash.ProgramSector(index, image.data() + sector.offset); });
}

}  // namespace quorix
