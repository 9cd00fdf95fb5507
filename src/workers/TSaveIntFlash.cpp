/*
 * Reconnects, reads the internal flash through its layout into Data, appends the configuration
 * block and then checks the image's size and checksums before saving it when the options ask. Any
 * failure ends in Finish(false), which clears Data so no partial image is returned.
 */
#include "workers/TSaveIntFlash.h"

#include <array>

#include "platform/TextUtil.h"

namespace quorix {

void TSaveIntFlash::Execute() {
  if (!Reconnect() || !Adapter.Mcu) {
    EndNotReady();
    return;
  }
  CMicrocontroller& mcu = *Adapter.Mcu;
  auto& data = Data;
  data.clear();
  OpenReport(Text(strings::Reading) + " " + Text(strings::InternalFlash) + " ...");

  const FlashLayout layout = InternalFlashLayout(mcu);
  bool ok = ReadFlash(layout, data);

  if (ok) {
    Line(strings::ReadingConfig);
    std::array<std::uint8_t, kBlockSize> config{};
    const auto read = [&](std::uint8_t* into) { return mcu.ReadConfigBlock(into); };
    // A part without flash has no block to read (nothing went to the target): no retry.
    const bool configRead = mcu.FlashSupported ? ReadOnceMore(Hex8(0), read, config.data(), errors::Reading)
                                          : read(config.data());
    if (configRead) {
      data.insert(data.end(), config.begin(), config.end());
    } else {
      // ReadOnceMore already wrote its own error lines, so only the single direct read needs one
      // here.
      if (!mcu.FlashSupported) ErrorLine(errors::Reading);
      ok = false;
    }
  }
  ok = ok && CheckReadImage(data, InternalImageSize(mcu));
  if (ok && options_.SaveToOwnFile) ok = SaveToFile(data);
  Finish(ok, false);
}

}  // namespace quorix
