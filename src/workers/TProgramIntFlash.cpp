#include "workers/TProgramIntFlash.h"

#include <algorithm>
#include <array>

namespace quorix {

namespace {

// The SIUMCR bits of the image's configuration word that choose the board's pin functions.
std::uint32_t SiumcrModeOf(const std::vector<std::uint8_t>& image, std::uint32_t flashSize) {
  return (image[flashSize + 2] & 0x60u) >> 5;
}

// Of the 4096 bytes read with the configuration block mapped, only its own ConfigBlockSize count.
bool SameConfig(const CMicrocontroller& mcu, const std::uint8_t* read, const std::uint8_t* wanted) {
  return std::equal(read, read + std::min<std::uint32_t>(mcu.ConfigBlockSize, kBlockSize), wanted);
}

}  // namespace

void TProgramIntFlash::Execute() {
  if (!Reconnect() || !Adapter.Mcu) {
    EndNotReady();
    return;
  }
  CMicrocontroller& mcu = *Adapter.Mcu;
  const std::vector<std::uint8_t>& image = Adapter.Data;
  const FlashLayout layout = InternalFlashLayout(mcu);
  // Identification ran again: the image must still fit the part found now.
  const bool fits = image.size() == InternalImageSize(mcu) && LayoutFits(layout, image.size());

  bool configDiffers = false;
  std::array<std::uint8_t, kBlockSize> config{};
  if (fits && mcu.ReadConfigBlock(config.data()))
    configDiffers = !SameConfig(mcu, config.data(), image.data() + mcu.FlashSize);
  if (configDiffers) {
    if (Adapter.Events().AskYesNo(Text(strings::NotCompatible), Text(strings::Warning))) {
      mcu.SetSiumcrMode(SiumcrModeOf(image, mcu.FlashSize));
    } else {
      BlankLine();
      Adapter.ReportLine(Text(strings::Cancelled));
      Adapter.Data.clear();
      Adapter.Events().SetCursor(CursorKind::Default);
      Adapter.Events().SetLampBlinking(false);
      End(false);
      return;
    }
  }

  OpenReport(Text(strings::Programming) + " " + Text(strings::InternalFlash) + " ...");
  if (!fits) {
    ErrorLine(errors::FileSize);
    Finish(false, true);
    return;
  }
  Line(Text(strings::EpeeStatus) + (mcu.CheckEpee() ? ": 1" : ": 0"));
  if (Adapter.BulkErase) {
    Line("Bulk Erase...");
    for (std::uint32_t b = 0; b < mcu.BlockCount; ++b) mcu.EraseBlock(b);
  }

  // A configuration that differs has block 0 rewritten untested: its erase takes the
  // configuration block with it.
  const bool ok = ProgramChangedBlocks(
      layout, image, [&] { return configDiffers; },
      [&](std::uint32_t b) { return Rewrite(mcu, layout, b, configDiffers); });
  Finish(ok, true);
}

bool TProgramIntFlash::Rewrite(CMicrocontroller& mcu, const FlashLayout& layout, std::uint32_t index,
                               bool& configDiffers) {
  const FlashBlock& block = layout.blocks[index];
  const std::vector<std::uint8_t>& image = Adapter.Data;

  BlockLine(strings::ErasingBlock, block.address);
  if (!mcu.EraseBlock(index)) {
    ErrorLine(errors::BlockErase);
    return false;
  }

  // Erasing block 0 takes the configuration block with it.
  if (index == 0) {
    const std::uint8_t* wanted = image.data() + mcu.FlashSize;
    Line(strings::WritingConfig);
    Tick();
    configDiffers = false;
    if (!mcu.ProgramConfigBlock(wanted)) {
      ErrorLine(errors::ConfigWrite);
      return false;
    }
    Line(strings::TestingConfig);
    std::array<std::uint8_t, kBlockSize> config{};
    if (!mcu.ReadConfigBlock(config.data())) {
      ErrorLine(errors::ConfigRead);
      return false;
    }
    if (!SameConfig(mcu, config.data(), wanted)) {
      ErrorLine(errors::ConfigWrite);
      return false;
    }
  }

  return WriteAndVerify(layout, block, image, [&] { return mcu.ProgramBlock(index, image.data() + block.offset); });
}

}  // namespace quorix
