#pragma once
// Copies the whole external flash chip into Data and, with SaveToOwnFile, into the image file
// FileName; that file holds the EDC16 view when the chip sits on EDC16 wiring and the options ask
// for it (edc16View).

#include "workers/TWorker.h"

namespace quorix {

class TSaveExtFlash final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;
};

}  // namespace quorix
