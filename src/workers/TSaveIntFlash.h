#pragma once
// Copies the microcontroller's internal flash and its configuration block into Data (flash from
// address 0, then the 4096 bytes read with the configuration block mapped) and, with
// SaveToOwnFile, into the image file FileName.

#include "workers/TWorker.h"

namespace quorix {

class TSaveIntFlash final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;
};

}  // namespace quorix
