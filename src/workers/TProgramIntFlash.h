#pragma once
// Writes an internal flash image from Data (flash, then the configuration block in the 4096-byte
// tail) into the microcontroller, rewriting only the blocks that differ. An image made for another
// configuration is programmed only after the user agrees; block 0's erase always brings the
// configuration block's rewrite with it.

#include "workers/TWorker.h"

namespace quorix {

class TProgramIntFlash final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;

private:
  // Erase, configuration block (block 0), write and verify of one block; false ends the run.
  bool Rewrite(CMicrocontroller& mcu, const FlashLayout& layout, std::uint32_t index, bool& configDiffers);
  // After block 0's rewrite failed for good: a line when the configuration block is neither the
  // `old` one nor the image's.
  void NameConfigState(CMicrocontroller& mcu, const std::vector<std::uint8_t>& image, const std::uint8_t* old);
};

}  // namespace quorix
