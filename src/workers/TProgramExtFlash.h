#pragma once
// Writes an external flash image from Data (the microcontroller's view, as RunMemoryJob hands it
// over) into the chip, sector by sector, rewriting only the sectors that differ.

#include "workers/TWorker.h"

namespace quorix {

class TProgramExtFlash final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;

private:
  // Erase, write and verify of one sector; false ends the run.
  bool Rewrite(CExternalFlash& flash, const FlashLayout& layout, std::uint32_t index);
};

}  // namespace quorix
