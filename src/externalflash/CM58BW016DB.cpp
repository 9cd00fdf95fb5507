#include "externalflash/CM58BW016DB.h"

#include <array>

#include "externalflash/ChipTable.h"

namespace quorix {

namespace {

inline constexpr const ChipTraits& kTraits = kM58BW016DBTraits;

inline constexpr std::uint32_t kDeviceCodeOffset = 4;

inline constexpr std::uint32_t kEraseWaitPolls = 20;
inline constexpr std::uint32_t kErasePollPauseMs = 1000;

}  // namespace

CM58BW016DB::CM58BW016DB(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress)
    : CFlashChip(link, handle, baseAddress, kTraits) {
  const M58BusForms& edc16 = M58FormsFor(DataLines::Edc16);
  WriteWord32(BaseAddress, edc16.readSignature);
  std::uint32_t code = 0;
  if (ReadWord32(BaseAddress + kDeviceCodeOffset, code) && code == edc16.deviceCode) {
    MarkFound(DataLines::Edc16);
    return;
  }
  // Plain wiring, first on the bus as reset left it, then with the bus opened up.
  const M58BusForms& plain = M58FormsFor(DataLines::Plain);
  if (SignatureMatches(plain)) {
    MarkFound(DataLines::Plain);
    return;
  }
  // On a closed bus those accesses ended in bus errors, and the core reports the last one on
  // the next frame: a nop takes that report so the reads that open the bus start clean.
  BdmExec(ppc::Nop);
  if (OpenBus() && SignatureMatches(plain)) MarkFound(DataLines::Plain);
}

bool CM58BW016DB::SignatureMatches(const M58BusForms& forms) {
  WriteWord32(BaseAddress, forms.clearStatus);
  WriteWord32(BaseAddress, forms.readSignature);
  std::uint32_t code = 0;
  return ReadWord32(BaseAddress + kDeviceCodeOffset, code) && code == forms.deviceCode;
}

// Clears the SIUMCR field under 0x6000 and marks chip select 3 valid.
bool CM58BW016DB::OpenBus() {
  std::uint32_t siumcr = 0;
  std::uint32_t br3 = 0;
  return ReadWord32(siu::Siumcr, siumcr) && WriteWord32(siu::Siumcr, siumcr & ~0x00006000u) &&
         ReadWord32(memctl::Br(3), br3) && WriteWord32(memctl::Br(3), br3 | 0x00000001);
}

bool CM58BW016DB::ReadChunk(std::uint32_t offset, std::uint8_t* buffer4096) {
  WriteWord32(BaseAddress, Forms().readArray);
  return CFlashChip::ReadChunk(offset, buffer4096);
}

// The status is read 1 s apart, up to 20 times; each read, the last one included, counts.
bool CM58BW016DB::EraseSector(std::uint32_t index) {
  if (!ValidSector(index)) return false;
  const M58BusForms& forms = Forms();
  const std::uint32_t a = SectorAddress(index);
  WriteWord32(a, forms.blockErase);
  WriteWord32(a, forms.confirm);
  for (std::uint32_t poll = 0; poll < kEraseWaitPolls; ++poll) {
    Link.clock.Sleep(kErasePollPauseMs);
    WriteWord32(a, forms.readStatus);
    std::uint32_t status = 0;
    if (ReadWord32(a, status) && (status & forms.ready) != 0) return true;
  }
  return false;
}

bool CM58BW016DB::ProgramSector(std::uint32_t index, const std::uint8_t* data) {
  if (!ValidSector(index) || data == nullptr) return false;
  const bool ok = ProgramThroughRoutine32(SectorAddress(index), SectorSize(index), data, Forms().program);
  Progress(0);
  return ok;
}

}  // namespace quorix
