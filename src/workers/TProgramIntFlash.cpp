#include "workers/TProgramIntFlash.h"

#include <algorithm>
#include <array>

#include "platform/TextUtil.h"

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
  const std::vector<std::uint8_t>& image = Data;
  const FlashLayout layout = InternalFlashLayout(mcu);
  // Identification ran again: the image must still fit the part found now.
  const bool fits = image.size() == InternalImageSize(mcu) && LayoutFits(layout, image.size());

  // The configuration block decides the question below and whether block 0 is rewritten: a read
  // that failed is tried once more, never taken for "the same".
  bool configDiffers = false;
  bool configRead = false;
  std::array<std::uint8_t, kBlockSize> config{};
  if (fits) {
    const auto read = [&](std::uint8_t* into) { return mcu.ReadConfigBlock(into); };
    configRead = ReadOnceMore(Hex8(0), read, config.data(), errors::ConfigRead);
    if (configRead) configDiffers = !SameConfig(mcu, config.data(), image.data() + mcu.FlashSize);
  }
  if (configDiffers) {
    if (Adapter.Events().AskYesNo(Text(strings::NotCompatible), Text(strings::Warning))) {
      mcu.WithOneRecovery([&] { return mcu.SetSiumcrMode(SiumcrModeOf(image, mcu.FlashSize)); });
    } else {
      BlankLine();
      Adapter.ReportLine(Text(strings::Cancelled));
      Data.clear();
      Adapter.Events().SetCursor(CursorKind::Default);
      Adapter.Events().SetLampBlinking(false);
      End(false);
      return;
    }
  }

  OpenReport(Text(strings::Programming) + " " + Text(strings::InternalFlash) + " ...");
  if (!fits || !configRead) {
    if (!fits) ErrorLine(errors::FileSize);
    Finish(false, true);
    return;
  }
  // Block 0's erase takes the configuration block with it: kept before anything is erased.
  if (KeepingReplaced() && !KeepPrevious(mcu.FlashSize, config)) {
    Finish(false, true);
    return;
  }
  // The EPEE pins set up on the way: a lost reply there would leave the pulses without effect.
  bool epee = false;
  mcu.WithOneRecovery([&] {
    epee = mcu.CheckEpee();
    return true;
  });
  Line(Text(strings::EpeeStatus) + (epee ? ": 1" : ": 0"));
  if (options_.bulkErase) {
    // Every block goes at once: each is kept whole first.
    if (KeepingReplaced()) {
      for (const FlashBlock& block : layout.blocks) {
        if (!EnterBlock(block.offset, layout.total) || !KeepWholeBlock(layout, block)) {
          Finish(false, true);
          return;
        }
      }
      ReplacedAllKept();
    }
    Line("Bulk Erase...");
    for (std::uint32_t b = 0; b < mcu.BlockCount; ++b) mcu.EraseBlock(b);
  }

  // A configuration that differs has block 0 rewritten untested: its erase takes the
  // configuration block with it.
  const bool ok = ProgramChangedBlocks(
      layout, image, [&] { return configDiffers; },
      [&](std::uint32_t b) { return Rewrite(mcu, layout, b, configDiffers); },
      [&](std::uint32_t b) {
        if (b == 0) NameConfigState(mcu, image, config.data());
      });
  Finish(ok, true);
}

bool TProgramIntFlash::Rewrite(CMicrocontroller& mcu, const FlashLayout& layout, std::uint32_t index,
                               bool& configDiffers) {
  const FlashBlock& block = layout.blocks[index];
  const std::vector<std::uint8_t>& image = Data;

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

void TProgramIntFlash::NameConfigState(CMicrocontroller& mcu, const std::vector<std::uint8_t>& image,
                                       const std::uint8_t* old) {
  // Block 0's erase takes the configuration block with it: it too is named unless it reads back
  // as the old or the new one.
  std::array<std::uint8_t, kBlockSize> now{};
  const bool read = mcu.ReadConfigBlock(now.data());
  if (read && (SameConfig(mcu, now.data(), image.data() + mcu.FlashSize) || SameConfig(mcu, now.data(), old)))
    return;
  const bool erased =
      read && std::all_of(now.begin(), now.begin() + std::min<std::uint32_t>(mcu.ConfigBlockSize, kBlockSize),
                          [](std::uint8_t b) { return b == 0xFF; });
  Line(erased ? strings::ConfigLeftErased : strings::ConfigUncertain);
}

}  // namespace quorix
