#include "externalflash/CAm29BDD160G.h"

#include <algorithm>
#include <array>

#include "externalflash/ChipTable.h"

namespace quorix {

namespace {

inline constexpr const ChipTraits& kTraits = kAm29BDD160GTraits;

// Unlock cycles at 32-bit word addresses 0x555/0x2AA.
inline constexpr std::uint32_t kUnlock1 = 0x1554;
inline constexpr std::uint32_t kUnlock2 = 0xAA8;
// Autoselect: the three device-ID reads, composed high to low.
inline constexpr std::array<std::uint32_t, 3> kIdOffsets = {0x04, 0x38, 0x3C};
// The last ID byte tells the boot-block variant.
inline constexpr std::array<std::uint32_t, 2> kDeviceIds = {0x7E0800, 0x7E0801};

inline constexpr std::uint32_t kEraseWaitPolls = 20;
inline constexpr std::uint32_t kErasePollPauseMs = 300;

}  // namespace

CAm29BDD160G::CAm29BDD160G(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress)
    : CFlashChip(link, handle, baseAddress, kTraits) {
  // Probed once more after a recovery when a reply went astray: a lost reply is not another chip.
  std::uint32_t id = 0;
  bool read = false;
  WithOneRecovery(
      [&] {
        Unlock(0x90);
        id = 0;
        read = true;
        for (const std::uint32_t offset : kIdOffsets) {
          std::uint32_t part = 0;
          read = read && ReadWord32(BaseAddress | offset, part);
          id = (id << 8) | part;
        }
        return true;
      },
      // A chip left in the middle of the unlock cycles takes the next ones for wrong ones.
      [&] { WriteWord32(BaseAddress, 0xF0); });
  if (!read || std::find(kDeviceIds.begin(), kDeviceIds.end(), id) == kDeviceIds.end()) return;
  MarkFound(DataLines::Plain);
  WithOneRecovery([&] { return WriteWord32(BaseAddress, 0xF0); });  // reset to read mode
}

bool CAm29BDD160G::Unlock(std::uint32_t command) {
  bool ok = WriteWord32(BaseAddress | kUnlock1, 0xAA);
  ok = WriteWord32(BaseAddress | kUnlock2, 0x55) && ok;
  return WriteWord32(BaseAddress | kUnlock1, command) && ok;
}

bool CAm29BDD160G::RestoreReadMode() {
  if (!Found) return true;
  // Out of unlock bypass as the program step leaves it, then the reset that ends autoselect.
  return WriteWord16(BaseAddress, 0x90) && WriteWord16(BaseAddress, 0x00) && WriteWord32(BaseAddress, 0xF0);
}

bool CAm29BDD160G::EraseSector(std::uint32_t index) {
  if (!ValidSector(index)) return false;
  const std::uint32_t a = SectorAddress(index);
  bool sent = Unlock(0x80);
  sent = WriteWord32(BaseAddress | kUnlock1, 0xAA) && sent;
  sent = WriteWord32(BaseAddress | kUnlock2, 0x55) && sent;
  sent = WriteWord32(a, 0x30) && sent;
  return sent && WaitErased(a, kEraseWaitPolls, kErasePollPauseMs);
}

bool CAm29BDD160G::ProgramSector(std::uint32_t index, const std::uint8_t* data) {
  if (!ValidSector(index) || data == nullptr) return false;
  // Unlock bypass: A0 + word from here on.
  const bool ok = Unlock(0x20) && ProgramThroughRoutine32(SectorAddress(index), SectorSize(index), data, 0xA0);
  const bool reset = WriteWord16(BaseAddress, 0x90) && WriteWord16(BaseAddress, 0x00);  // unlock bypass reset
  Progress(0);
  return ok && reset;
}

}  // namespace quorix
