#include "workers/TSaveSerial.h"

namespace quorix {

void TSaveSerial::Execute() {
  memory_ = Memory::Serial;
  // An ECU that is not ready is not the end here: its first read fails instead.
  const bool ready = Reconnect();
  OpenReport(Text(strings::ReadingSerial), false);
  auto& data = Data;
  data.clear();
  Adapter.Busy = 1;

  const std::uint32_t size = Adapter.SerialSize;
  bool ok = ReadSerial(strings::ReadingBlock, size, ready, [&](std::uint8_t byte) {
    data.push_back(byte);
    return true;
  });
  ok = ok && CheckReadImage(data, size);
  if (ok && options_.SaveToOwnFile) ok = SaveToFile(data);
  Finish(ok, false);
}

}  // namespace quorix
