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

// Each attempt is probed once more after a recovery when a reply went astray: a lost reply is not
// another wiring or no chip.
CM58BW016DB::CM58BW016DB(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress)
    : CFlashChip(link, handle, baseAddress, kTraits) {
  const M58BusForms& edc16 = M58FormsFor(DataLines::Edc16);
  bool found = false;
  WithOneRecovery([&] {
    WriteWord32(BaseAddress, edc16.readSignature);
    std::uint32_t code = 0;
    found = ReadWord32(BaseAddress + kDeviceCodeOffset, code) && code == edc16.deviceCode;
    return true;
  });
  if (found) {
    MarkFound(DataLines::Edc16);
    return;
  }
  // Plain wiring, first on the bus as reset left it, then with the bus opened up.
  const M58BusForms& plain = M58FormsFor(DataLines::Plain);
  WithOneRecovery([&] {
    found = SignatureMatches(plain);
    return true;
  });
  if (found) {
    MarkFound(DataLines::Plain);
    return;
  }
  WithOneRecovery([&] {
    // On a closed bus those accesses ended in bus errors, and the core reports the last one on
    // the next frame: a nop takes that report so the reads that open the bus start clean.
    BdmExec(ppc::Nop);
    found = OpenBus() && SignatureMatches(plain);
    return true;
  });
  if (found) {
    busOpened_ = true;
    MarkFound(DataLines::Plain);
  }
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
  // Without read array in force the block would be status or signature words.
  return WriteWord32(BaseAddress, Forms().readArray) && CFlashChip::ReadChunk(offset, buffer4096);
}

bool CM58BW016DB::RestoreReadMode() {
  if (!Found) return true;
  const M58BusForms& forms = Forms();
  const bool bus = !busOpened_ || OpenBus();
  return bus && WriteWord32(BaseAddress, forms.clearStatus) && WriteWord32(BaseAddress, forms.readArray);
}

// The status is read 1 s apart, up to 20 times; each read, the last one included, counts.
bool CM58BW016DB::EraseSector(std::uint32_t index) {
  if (!ValidSector(index)) return false;
  const M58BusForms& forms = Forms();
  const std::uint32_t a = SectorAddress(index);
  if (!(WriteWord32(a, forms.blockErase) && WriteWord32(a, forms.confirm))) return false;
  for (std::uint32_t poll = 0; poll < kEraseWaitPolls; ++poll) {
    Link.clock.Sleep(kErasePollPauseMs);
    const std::uint64_t faults = LinkFaults();
    std::uint32_t status = 0;
    if (WriteWord32(a, forms.readStatus) && ReadWord32(a, status) && (status & forms.ready) != 0) return true;
    // A poll whose reply went astray leaves the link out of step: polling on would only fail.
    if (LinkFaults() != faults) return false;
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
