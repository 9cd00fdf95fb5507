/*
 * Builds a block list and a 4096-byte chunk reader for internal or external flash. It also sizes
 * an internal image and checks that a layout's blocks fit inside an image size.
 */
#include "workers/FlashLayout.h"

namespace quorix {

FlashLayout InternalFlashLayout(CMicrocontroller& mcu) {
  FlashLayout layout;
  layout.total = mcu.FlashSize;
  for (std::uint32_t b = 0; b < mcu.BlockCount; ++b) {
    const std::uint32_t address = mcu.BlockAddress(b);
    layout.blocks.push_back({address, mcu.BlockSize(b), address});
  }
  // The reader captures mcu by reference, so it is valid only while that microcontroller object
  // lives.
  layout.readChunk = [&mcu](std::uint32_t offset, std::uint8_t* buffer) { return mcu.ReadChunk(offset, buffer); };
  return layout;
}

FlashLayout ExternalFlashLayout(CExternalFlash& flash) {
  FlashLayout layout;
  layout.total = flash.Size;
  for (std::uint32_t s = 0; s < flash.SectorCount; ++s) {
    const std::uint32_t offset = flash.SectorOffset(s);
    // A sector's image offset is its chip offset; only the reported address adds BaseAddress. For
    // example, offset 0x10000 on base 0x400000 reports 0x410000.
    layout.blocks.push_back({offset, flash.SectorSize(s), flash.BaseAddress + offset});
  }
  layout.readChunk = [&flash](std::uint32_t offset, std::uint8_t* buffer) { return flash.ReadChunk(offset, buffer); };
  return layout;
}

std::size_t InternalImageSize(const CMicrocontroller& mcu) {
  return static_cast<std::size_t>(mcu.FlashSize) + kBlockSize;
}

bool LayoutFits(const FlashLayout& layout, std::uint64_t imageSize) {
  for (const auto& block : layout.blocks)
    if (static_cast<std::uint64_t>(block.offset) + block.size > imageSize) return false;
  return true;
}

}  // namespace quorix
