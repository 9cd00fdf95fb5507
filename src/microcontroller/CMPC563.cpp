#include "microcontroller/CMPC563.h"

#include "communication/AdapterRoutine.h"
#include "microcontroller/PartGeometry.h"

namespace quorix {

namespace {

inline constexpr const InternalFlashGeometry& kGeometry = kMpc563Geometry;

inline constexpr std::uint32_t kMcrNormal = 0x41FF0000;
inline constexpr std::uint32_t kMcrConfig = 0x49FF0000;
// EPEE and BOEM: both read 1 when the board lets the module program and erase.
inline constexpr std::uint32_t kEpeeBits = 0x18000000;
inline constexpr std::uint32_t kPageSize = 64;
inline constexpr std::uint32_t kCtl = flashreg::ModuleA + flashreg::Ctl;

using Pin = PinSetup;
inline constexpr std::array<Pin, 3> kEpeeViaGpio = {{
    {Pin::Kind::Modify32, siu::Siumcr, 0x00060C00, 0x00020800},
    {Pin::Kind::Write32, siu::Sgpiocr, 0, 0x02000000},
    {Pin::Kind::Write32, siu::Sgpiodt2, 0, 0x02000000},
}};
inline constexpr std::array<Pin, 2> kEpeeViaPinRegisters = {{
    {Pin::Kind::SetBits16, 0x306102, 0, 0x0800},
    {Pin::Kind::SetBits16, 0x306100, 0, 0x0800},
}};
inline constexpr std::array<std::span<const PinSetup>, 3> kEpeeAttempts = {
    std::span<const PinSetup>{}, kEpeeViaGpio, kEpeeViaPinRegisters};

inline constexpr std::array<std::uint32_t, 1> kModuleBases = {flashreg::ModuleA};
inline constexpr FlashModuleSetup kSetup{kMcrNormal, kMcrConfig, kEpeeBits, kEpeeAttempts, kModuleBases};

// 68HC11 code, loaded at 0x0100. For each of the 16 words in the data area (0x01C0, inverted by
// the host) it sends through the firmware's frame-byte output (0xB650): stwu r1,0(r5) (CTL := r1,
// ending the previous pulse), mfspr r3,DPDR + the data word, stwu r3,4(r2), stwu r4,0(r5)
// (CTL := r4, starting this word's pulse), then waits 255 loops; returns to 0xB6A3.
inline constexpr std::size_t kRoutineCodeSize = 158;
inline constexpr std::size_t kRoutineDataOffset = 192;
inline constexpr std::uint8_t kRoutineCode[kRoutineCodeSize] = {
    0x18, 0xCE, 0x01, 0xC0,
    // stwu r1,0(r5)
    0x86, 0xFB, 0xBD, 0xB6, 0x50, 0x86, 0x6B, 0xBD, 0xB6, 0x50, 0x86, 0xDA, 0xBD, 0xB6, 0x50,
    0x86, 0xFF, 0xBD, 0xB6, 0x50, 0x86, 0xFF, 0xBD, 0xB6, 0x50,
    // mfspr r3,DPDR, then the data frame's header
    0x86, 0xFB, 0xBD, 0xB6, 0x50, 0x86, 0x83, 0xBD, 0xB6, 0x50, 0x86, 0x89, 0xBD, 0xB6, 0x50,
    0x86, 0x65, 0xBD, 0xB6, 0x50, 0x86, 0x59, 0xBD, 0xB6, 0x50, 0x86, 0xFA, 0xBD, 0xB6, 0x50,
    // the four data bytes
    0x18, 0xA6, 0x00, 0xBD, 0xB6, 0x50, 0x18, 0xA6, 0x01, 0xBD, 0xB6, 0x50,
    0x18, 0xA6, 0x02, 0xBD, 0xB6, 0x50, 0x18, 0xA6, 0x03, 0xBD, 0xB6, 0x50,
    // stwu r3,4(r2)
    0x86, 0xFB, 0xBD, 0xB6, 0x50, 0x86, 0x6B, 0xBD, 0xB6, 0x50, 0x86, 0x9D, 0xBD, 0xB6, 0x50,
    0x86, 0xFF, 0xBD, 0xB6, 0x50, 0x86, 0xFB, 0xBD, 0xB6, 0x50,
    // stwu r4,0(r5)
    0x86, 0xFB, 0xBD, 0xB6, 0x50, 0x86, 0x6B, 0xBD, 0xB6, 0x50, 0x86, 0x7A, 0xBD, 0xB6, 0x50,
    0x86, 0xFF, 0xBD, 0xB6, 0x50, 0x86, 0xFF, 0xBD, 0xB6, 0x50,
    // pulse delay
    0xC6, 0xFF, 0x5A, 0x26, 0xFD,
    // next word; loop while below 0x0200; back to the firmware
    0x18, 0x08, 0x18, 0x08, 0x18, 0x08, 0x18, 0x08,
    0x18, 0x8C, 0x02, 0x00, 0x24, 0x03, 0x7E, 0x01, 0x04,
    0x7E, 0xB6, 0xA3,
};

inline constexpr Routine kRoutine = PadRoutine(kRoutineCode);
static_assert(kRoutineDataOffset + kPageSize == kRoutineSize);

}  // namespace

CMPC563::CMPC563(const AdapterLink& link, FtHandle handle)
    : CInternalFlashMcu(link, handle, McuPart::Mpc563, kGeometry, kSetup) {
  Identify();
}

const std::array<std::uint8_t, kRoutineSize>& CMPC563::ProgramRoutine() { return kRoutine; }

bool CMPC563::EraseBlock(std::uint32_t index) {
  if (!ValidBlock(index)) return false;
  const std::uint32_t select = flashreg::BlockSelect(index);
  const std::uint32_t sequence = select | flashreg::Pe | flashreg::Ses;

  if (!(WriteWord32(kCtl, 0) && WriteMcr(kMcrNormal) && WriteWord32(kCtl, sequence) &&
        WriteByte(BlockAddress(index), 0) &&  // erase interlock
        WriteWord32(kCtl, sequence | flashreg::Ehv)))
    return false;
  // One pulse: the module erases the block by itself while HVS is set.
  const HvsWait wait = WaitHvsClear(kCtl);
  if (wait == HvsWait::Failed) return false;
  const bool closed =
      WriteWord32(kCtl, sequence) && WriteWord32(kCtl, select | flashreg::Pe) && WriteWord32(kCtl, 0);
  return wait == HvsWait::Clear && closed;
}

// r5 points at CTL, r2 just below the next word; r1 (end of pulse) and r4 (start of pulse) hold
// the two control values the routine stores. One routine load and run per 64-byte page.
bool CMPC563::ProgramCore(std::uint32_t index, const std::uint8_t* data, bool configBlock) {
  if (!ValidBlock(index) || data == nullptr) return false;
  const std::uint32_t select = flashreg::BlockSelect(index);
  const std::uint32_t pages = (configBlock ? ConfigBlockSize : BlockSize(index)) / kPageSize;
  const std::uint32_t address = BlockAddress(index);

  bool ok = BdmExec(ppc::MfsprR5Dpdr) && BdmData(kCtl) && BdmExec(ppc::MfsprR2Dpdr) && BdmData(address - 4);
  Routine image = kRoutine;
  for (std::uint32_t p = 0; ok && p < pages; ++p) {
    if (!configBlock) Progress((p + 1) * 100 / pages);
    ok = BdmExec(ppc::MfsprR1Dpdr) && BdmData(select | flashreg::Ses) && BdmExec(ppc::MfsprR4Dpdr) &&
         BdmData(select | flashreg::Ses | flashreg::Ehv);
    if (!ok) break;
    FillRoutineData(image, kRoutineDataOffset, data + p * kPageSize, kPageSize);
    // A load that was not acknowledged would run the previous page's data again.
    ok = LoadRoutine(image) && RunRoutine();
  }
  // Ends the last word's pulse and the sequence, also after a failure.
  const bool closed = WriteWord32(kCtl, flashreg::Ses) && WriteWord32(kCtl, 0);
  Progress(0);
  return ok && closed;
}

}  // namespace quorix
