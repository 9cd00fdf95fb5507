#pragma once
// A flash as the workers walk it: its blocks (internal flash) or sectors (external flash) with
// their place in the image, their size and the target address the report shows, and the 4096-byte
// read of the memory. One generic loop then serves both memories.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "externalflash/CExternalFlash.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix {

struct FlashBlock {
  std::uint32_t offset = 0;   // in the image
  std::uint32_t size = 0;     // bytes; a multiple of 4096 on every known part
  std::uint32_t address = 0;  // target address shown in the block lines
};

struct FlashLayout {
  std::vector<FlashBlock> blocks;
  std::uint32_t total = 0;  // the size progress is measured against
  // 4096 bytes at an image offset.
  std::function<bool(std::uint32_t offset, std::uint8_t* buffer4096)> readChunk;
};

// Blocks 0 .. BlockCount - 1 at BlockAddress(b); the image offset is the address.
FlashLayout InternalFlashLayout(CMicrocontroller& mcu);
// Sectors 0 .. SectorCount - 1 at SectorOffset(s); the report shows BaseAddress + offset.
FlashLayout ExternalFlashLayout(CExternalFlash& flash);

// An internal flash image: the flash, then the 4096 bytes read with the configuration block mapped.
std::size_t InternalImageSize(const CMicrocontroller& mcu);

// True when every block lies inside an image of `imageSize` bytes.
bool LayoutFits(const FlashLayout& layout, std::uint64_t imageSize);

}  // namespace quorix
