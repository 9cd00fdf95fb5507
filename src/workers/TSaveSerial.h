#pragma once
// Reads the serial EEPROM byte by byte with the adapter's read routine into Data and, with
// SaveToOwnFile, into the image file FileName.

#include "workers/TWorker.h"

namespace quorix {

class TSaveSerial final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;
};

}  // namespace quorix
