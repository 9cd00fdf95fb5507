#include "workers/TSaveIntFlash.h"

#include <array>

namespace quorix {

void TSaveIntFlash::Execute() {
  if (!Reconnect() || !Adapter.Mcu) {
    EndNotReady();
    return;
  }
  CMicrocontroller& mcu = *Adapter.Mcu;
  auto& data = Adapter.Data;
  data.clear();
  OpenReport(Text(strings::Reading) + " " + Text(strings::InternalFlash) + " ...");

  const FlashLayout layout = InternalFlashLayout(mcu);
  bool ok = ReadFlash(layout, data);

  if (ok) {
    Line(strings::ReadingConfig);
    std::array<std::uint8_t, kBlockSize> config{};
    if (mcu.ReadConfigBlock(config.data())) {
      data.insert(data.end(), config.begin(), config.end());
    } else {
      ErrorLine(errors::Reading);
      ok = false;
    }
  }
  ok = ok && CheckReadImage(data, InternalImageSize(mcu));
  if (ok && Adapter.SaveToOwnFile) ok = SaveToFile(data);
  Finish(ok, false);
}

}  // namespace quorix
