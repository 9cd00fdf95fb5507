#include "microcontroller/CMPC555.h"

#include <array>

#include "communication/QueuedRun.h"
#include "microcontroller/PartGeometry.h"

namespace quorix {

namespace {

inline constexpr const InternalFlashGeometry& kGeometry = kMpc555Geometry;

inline constexpr std::uint32_t kMcrNormal = 0x81FF0000;
inline constexpr std::uint32_t kMcrConfig = 0x89FF0000;
// Clock fields ORed into every CTL value (SCLKR/CLKPE/CLKPM): erase and program pulse timing.
inline constexpr std::uint32_t kEraseTiming = 0x181E0000;
inline constexpr std::uint32_t kProgramTiming = 0x23340000;
inline constexpr std::uint32_t kEpeeBit = 0x00000020;
inline constexpr std::uint32_t kErasePulses = 8;
inline constexpr std::uint32_t kProgramPulses = 6;
inline constexpr std::uint32_t kPageSize = 64;

inline constexpr std::array<std::uint32_t, 8> kPulseTable = {0xC20, 0xD20, 0xE20, 0xF20, 0x420, 0x520, 0x620, 0x720};
inline constexpr std::uint32_t kPulseIdle = 0xC00;

struct ModuleRange {
  std::uint32_t firstBlock;
  std::uint32_t base;
};
// Module A holds blocks 0-7, module B blocks 8-13.
inline constexpr std::array<ModuleRange, 2> kModules = {{{0, 0x2FC800}, {8, 0x2FC840}}};

// The three ways ECU boards wire EPEE to a GPIO line, after a look at the pin as it is.
using Pin = PinSetup;
inline constexpr std::array<Pin, 3> kEpeeViaDt2Bit1 = {{
    {Pin::Kind::Modify32, siu::Siumcr, 0x00000C00, 0x00000800},
    {Pin::Kind::Write32, siu::Sgpiocr, 0, 0x40000000},
    {Pin::Kind::Write32, siu::Sgpiodt2, 0, 0x40000000},
}};
inline constexpr std::array<Pin, 2> kEpeeViaDt1 = {{
    {Pin::Kind::Write32, siu::Sgpiocr, 0, 0x00004000},
    {Pin::Kind::Write32, siu::Sgpiodt1, 0, 0x00020000},
}};
inline constexpr std::array<Pin, 2> kEpeeViaDt2Low = {{
    {Pin::Kind::Write32, siu::Sgpiocr, 0, 0x20000000},
    {Pin::Kind::Write32, siu::Sgpiodt2, 0, 0},
}};
inline constexpr std::array<std::span<const PinSetup>, 4> kEpeeAttempts = {
    std::span<const PinSetup>{}, kEpeeViaDt2Bit1, kEpeeViaDt1, kEpeeViaDt2Low};

inline constexpr std::array<std::uint32_t, 2> kModuleBases = {kModules[0].base, kModules[1].base};
inline constexpr FlashModuleSetup kSetup{kMcrNormal, kMcrConfig, kEpeeBit, kEpeeAttempts, kModuleBases};

}  // namespace

CMPC555::CMPC555(const AdapterLink& link, FtHandle handle)
    : CInternalFlashMcu(link, handle, McuPart::Mpc555, kGeometry, kSetup) {
  Identify();
}

std::uint32_t CMPC555::ModuleBase(std::uint32_t index) {
  std::uint32_t base = kModules.front().base;
  for (const auto& module : kModules)
    if (index >= module.firstBlock) base = module.base;
  return base;
}

std::uint32_t CMPC555::PulseWidth(std::uint32_t entry) {
  return entry >= 1 && entry <= kPulseTable.size() ? kPulseTable[entry - 1] : kPulseIdle;
}

bool CMPC555::EraseBlock(std::uint32_t index) {
  if (!WriteMcr(kMcrNormal)) return false;
  if (!ValidBlock(index)) return false;

  const std::uint32_t base = ModuleBase(index);
  const std::uint32_t ctl = base + flashreg::Ctl;
  const std::uint32_t tst = base + flashreg::Tst;
  const std::uint32_t select = kEraseTiming | flashreg::BlockSelect(index);
  const std::uint32_t sequence = select | flashreg::Pe | flashreg::Ses;

  bool ok = WriteWord32(base + flashreg::Mcr, kMcrNormal) && WriteWord32(tst, PulseWidth(1)) &&
            WriteWord32(ctl, sequence) &&
            WriteByte(BlockAddress(index), 0);  // erase interlock
  // The pulse width steps through the table; the first two pulses both run with entry 1.
  for (std::uint32_t k = 1; ok && k <= kErasePulses; ++k) {
    ok = WriteWord32(ctl, sequence | flashreg::Ehv);
    if (!ok) break;
    const HvsWait wait = WaitHvsClear(ctl);
    if (wait == HvsWait::Stuck) WriteWord32(ctl, select);  // take the high voltage off before giving up
    if (wait != HvsWait::Clear) return false;
    ok = WriteWord32(ctl, sequence) && WriteWord32(ctl, sequence) && WriteWord32(tst, PulseWidth(k));
  }
  return ok && WriteWord32(ctl, select);
}

// Each page goes out as one queued run (control word, sixteen data words, the first pulse) that
// the first status poll carries to the adapter; only the polls wait for replies.
bool CMPC555::ProgramCore(std::uint32_t index, const std::uint8_t* data, bool configBlock) {
  if (!ValidBlock(index) || data == nullptr) return false;

  const std::uint32_t base = ModuleBase(index);
  const std::uint32_t ctl = base + flashreg::Ctl;
  const std::uint32_t select = kProgramTiming | flashreg::BlockSelect(index);
  const std::uint32_t sequence = select | flashreg::Ses;
  const std::uint32_t address = BlockAddress(index);
  const std::uint32_t pages = (configBlock ? ConfigBlockSize : BlockSize(index)) / kPageSize;

  bool ok = WriteWord32(base + flashreg::Tst, PulseWidth(8));
  // One run across the pages: what a page leaves queued after its last poll rides on the next
  // page's first poll, and the last page's on the closing send.
  QueuedRun run(*this);
  for (std::uint32_t p = 0; ok && p < pages; ++p) {
    if (!configBlock) Progress((p + 1) * 100 / pages);
    const std::uint32_t pageAddress = address + p * kPageSize;
    const std::uint8_t* page = data + p * kPageSize;

    WriteWord32(ctl, sequence);
    for (std::uint32_t w = 0; w < kPageSize / 4; ++w) {
      const std::uint8_t* b = page + 4 * w;
      WriteWord32(pageAddress + 4 * w, (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                           (std::uint32_t{b[2]} << 8) | b[3]);
    }
    for (std::uint32_t pulse = 0; pulse < kProgramPulses; ++pulse) {
      WriteWord32(ctl, sequence | flashreg::Ehv);
      run.Pause();  // the first poll carries the run and waits for the pulse
      ok = WaitHvsClear(ctl) == HvsWait::Clear;
      run.Resume();
      WriteWord32(ctl, sequence);  // ends the pulse (queued, also after a failed wait)
      std::uint32_t ignored = 0;
      ReadWord32(pageAddress + 30, ignored);
      if (!ok) break;
    }
    WriteWord32(ctl, select);
  }
  Progress(0);
  // The closing control writes of the last page are still queued: send them before reporting.
  const bool sent = run.Send();
  ok = ok && sent;
  return ok;
}

}  // namespace quorix
