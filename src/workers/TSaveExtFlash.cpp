#include "workers/TSaveExtFlash.h"

#include "externalflash/Edc16Transform.h"

namespace quorix {

void TSaveExtFlash::Execute() {
  // A chip not found again would be read as an image of no bytes.
  if (!Reconnect() || !Adapter.ExtFlash || !Adapter.ExtFlash->Found) {
    EndNotReady();
    return;
  }
  CExternalFlash& flash = *Adapter.ExtFlash;
  auto& data = Data;
  data.clear();
  OpenReport(Text(strings::Reading) + " " + flash.Name + "...");

  const FlashLayout layout = ExternalFlashLayout(flash);
  bool ok = ReadFlash(layout, data);

  ok = ok && CheckReadImage(data, flash.Size);  // checksums of the microcontroller's view
  if (ok && options_.SaveToOwnFile) {
    if (Adapter.Edc16TransformApplies(options_.edc16View)) Edc16Decode(data);
    ok = SaveToFile(data);
  }
  Finish(ok, false);
}

}  // namespace quorix
