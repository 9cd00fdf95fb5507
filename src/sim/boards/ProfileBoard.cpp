#include "sim/boards/ProfileBoard.h"

#include <algorithm>
#include <string>

#include "sim/boards/FirmwareFiller.h"
#include "sim/ecu/MemoryController.h"

namespace quorix::sim {

namespace {

// Option register timing bits our boards' boot code uses with every window: a few wait states.
constexpr std::uint32_t kOrTiming = 0x00000030;
constexpr std::uint32_t kPortSize16 = 0x00000800;

// Reset configuration word as these boards program it into the shadow row; the rest stays erased.
constexpr std::uint8_t kConfigurationWord[] = {0x40, 0x00, 0x08, 0x00};

}  // namespace

EcuDescription DescribeBoard(const ProfileFacts& f, const FlashChip* chip) {
  EcuDescription d;
  d.model = f.mcu;
  d.pvr = f.pvr;
  d.partNumber = f.partNumber;
  d.maskRevision = f.maskRevision;
  d.epee = f.epee;
  // The MPC555's host sets up the Am29BL802C's chip select itself; the MPC56x boards boot with
  // their flash window already open (or, on some, with the valid bit still to be set).
  if (chip && f.mcu != McuModel::kMpc555) {
    const unsigned cs = f.chipSelect & 3;
    d.brReset[cs] = (f.chipBase & MemoryController::kAddressMask) | (chip->WordBytes() == 2 ? kPortSize16 : 0) |
                    (f.chipSelectValid ? MemoryController::kBrValid : 0);
    d.orReset[cs] = (~(chip->SizeBytes() - 1) & MemoryController::kAddressMask) | kOrTiming;
  }
  if (f.eepromFitted && f.serialSize) {
    d.eeprom.sizeBytes = f.serialSize;
    d.eeprom.pageBytes = f.serialSize >= 16384 ? 64 : 32;
    d.eeprom.chipSelect = f.serialChipSelect ? EepromChipSelect::kPortQsPcs : EepromChipSelect::kSgpioD16;
    d.eeprom.pcsMask = f.serialChipSelect;
  }
  return d;
}

std::span<std::uint8_t> ViewOf(const MemoryViews& views, Memory memory) {
  switch (memory) {
    case Memory::kInternal:
      return views.internalFlash;
    case Memory::kExternal:
      return views.external;
    case Memory::kEeprom:
      return views.eeprom;
  }
  return {};
}

void FillMemories(const ProfileFacts& f, const MemoryViews& views) {
  const std::string seed(f.name);
  FirmwareFiller(seed + "/int").FillFlash(views.internalFlash);
  FirmwareFiller(seed + "/ext").FillFlash(views.external);
  FirmwareFiller(seed + "/eeprom").FillEeprom(views.eeprom);
  if (!views.shadowRow.empty()) {
    std::fill(views.shadowRow.begin(), views.shadowRow.end(), std::uint8_t{0xFF});
    std::copy_n(kConfigurationWord, std::min(sizeof kConfigurationWord, views.shadowRow.size()),
                views.shadowRow.begin());
  }
  for (const Plant& plant : f.plants) {
    const auto memory = ViewOf(views, plant.memory);
    const std::size_t size = plant.bytes.size() * plant.repeat;
    if (plant.address > memory.size() || size > memory.size() - plant.address) continue;
    auto at = memory.begin() + plant.address;
    for (std::uint32_t r = 0; r < plant.repeat; ++r) at = std::copy(plant.bytes.begin(), plant.bytes.end(), at);
  }
}

}  // namespace quorix::sim
