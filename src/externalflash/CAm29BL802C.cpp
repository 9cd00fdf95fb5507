#include "externalflash/CAm29BL802C.h"

#include <array>

#include "externalflash/ChipTable.h"
#include "externalflash/Edc16Transform.h"

namespace quorix {

namespace {

inline constexpr const ChipTraits& kTraits = kAm29BL802CTraits;

// Unlock cycles at word addresses 0x555/0x2AA.
inline constexpr std::uint32_t kUnlock1 = 0xAAA;
inline constexpr std::uint32_t kUnlock2 = 0x554;
inline constexpr std::uint32_t kDeviceCodeOffset = 2;
inline constexpr std::uint16_t kDeviceCode = 0x2281;

// Memory controller: a 1 MB window at 0x800000 with a 16-bit port, tried on each chip select.
inline constexpr std::uint32_t kWindowBr = 0x00800809;
inline constexpr std::uint32_t kWindowOr = 0xFFF00930;

// The first pass speaks through the EDC16 wiring, the second plainly.
inline constexpr std::array<DataLines, 2> kWiringsTried = {DataLines::Edc16, DataLines::Plain};

inline constexpr std::uint32_t kBytesPerLoad = 256;
inline constexpr std::uint32_t kEraseWaitPolls = 20;
inline constexpr std::uint32_t kErasePollPauseMs = 500;

}  // namespace

CAm29BL802C::CAm29BL802C(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress)
    : CFlashChip(link, handle, baseAddress, kTraits) {
  for (const DataLines wiring : kWiringsTried)
    if (Identify(wiring)) return;
}

std::uint16_t CAm29BL802C::Form(std::uint16_t command) const {
  return Wiring == DataLines::Edc16 ? Edc16CommandForm16(command) : command;
}

// Autoselect through each chip select in turn; the one that answers keeps its window, those
// tried before it are left disabled. A chip select whose probe met a link fault is probed again
// after a recovery: a lost reply is not an absent chip.
bool CAm29BL802C::Identify(DataLines wiring) {
  Wiring = wiring;
  for (std::uint32_t cs = 0; cs < memctl::kChipSelects; ++cs) {
    bool answered = false;
    WithOneRecovery(
        [&] {
          OpenWindow(cs);
          Unlock(BaseAddress, 0x90);
          std::uint16_t code = 0;
          answered = ReadWord16(BaseAddress | kDeviceCodeOffset, code) && code == Form(kDeviceCode);
          if (!answered) {
            WriteWord32(memctl::Br(cs), 0);
            WriteWord32(memctl::Or(cs), 0);
          }
          return true;
        },
        [&] {
          // A chip left in the middle of the unlock cycles takes the next ones for wrong ones.
          OpenWindow(cs);
          WriteWord16(BaseAddress, Form(0xF0));
        });
    if (answered) {
      MarkFound(wiring);
      chipSelect_ = cs;
      WithOneRecovery([&] { return WriteWord16(BaseAddress, Form(0xFF)); });  // back to read mode
      return true;
    }
  }
  Wiring = DataLines::Plain;
  return false;
}

void CAm29BL802C::OpenWindow(std::uint32_t chipSelect) {
  WriteWord32(memctl::Br(chipSelect), kWindowBr);
  WriteWord32(memctl::Or(chipSelect), kWindowOr);
}

bool CAm29BL802C::Unlock(std::uint32_t address, std::uint16_t command) {
  bool ok = WriteWord16(address | kUnlock1, Form(0xAA));
  ok = WriteWord16(address | kUnlock2, Form(0x55)) && ok;
  return WriteWord16(address | kUnlock1, Form(command)) && ok;
}

bool CAm29BL802C::RestoreReadMode() {
  if (!Found) return true;
  bool ok = WriteWord32(memctl::Br(chipSelect_), kWindowBr) && WriteWord32(memctl::Or(chipSelect_), kWindowOr);
  // Out of unlock bypass (90, 00), then the reset that ends autoselect.
  ok = ok && WriteWord16(BaseAddress, Form(0x90)) && WriteWord16(BaseAddress, Form(0x00));
  return ok && WriteWord16(BaseAddress, Form(0xF0));
}

bool CAm29BL802C::EraseSector(std::uint32_t index) {
  if (!ValidSector(index)) return false;
  const std::uint32_t a = SectorAddress(index);
  bool sent = Unlock(a, 0x80);
  sent = WriteWord16(a | kUnlock1, Form(0xAA)) && sent;
  sent = WriteWord16(a | kUnlock2, Form(0x55)) && sent;
  sent = WriteWord16(a, Form(0x30)) && sent;
  return sent && WaitErased(a, kEraseWaitPolls, kErasePollPauseMs);
}

// r2 points just below the next halfword and r1 holds the program command; the adapter's
// ProgramBuffer writes 128 halfwords per load and advances r2 on the target.
bool CAm29BL802C::ProgramSector(std::uint32_t index, const std::uint8_t* data) {
  if (!ValidSector(index) || data == nullptr) return false;
  const std::uint32_t a = SectorAddress(index);
  const std::uint32_t kilobytes = SectorSize(index) / 1024;

  bool ok = Unlock(a, 0x20);  // unlock bypass
  std::uint32_t first = 0;    // loads done before the buffer programming starts
  if (ok && StartsAtChipBase(a)) {
    ok = ProgramDirectly(a, data, kBytesPerLoad, Form(0xA0), 2);
    first = 1;
  }
  ok = ok && BdmExec(ppc::MfsprR2Dpdr) && BdmData(a + first * kBytesPerLoad - 2) && BdmExec(ppc::MfsprR1Dpdr) &&
       BdmData(Form(0xA0));
  for (std::uint32_t k = 0; ok && k < kilobytes; ++k) {
    Progress((k + 1) * 100 / kilobytes);
    for (std::uint32_t load = k == 0 ? first : 0; ok && load < 1024 / kBytesPerLoad; ++load) {
      const std::uint8_t* bytes = data + k * 1024 + load * kBytesPerLoad;
      ok = LoadRoutine(std::span<const std::uint8_t>(bytes, kBytesPerLoad)) && ProgramBuffer();
    }
  }
  const bool reset = WriteWord16(a, Form(0x90)) && WriteWord16(a, Form(0x00));  // unlock bypass reset
  Progress(0);
  return ok && reset;
}

}  // namespace quorix
