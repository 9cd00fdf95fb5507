/*
 * Flash access shared by internal-flash parts, built on CMicrocontroller's word reads and writes
 * and driven by a per-part geometry and module setup held by reference. Identify, called from the
 * final constructor, sets the sizes and EpeeHigh. Configuration-block reads and programs switch
 * module A's MCR to McrConfig and then back to McrNormal around the access. RestoreFlashState ends
 * any high-voltage sequence left running in each module, while each model's ProgramCore does the
 * page programming itself.
 */
#include "microcontroller/CInternalFlashMcu.h"

#include "microcontroller/McuIdentification.h"

namespace quorix {

CInternalFlashMcu::CInternalFlashMcu(const AdapterLink& link, FtHandle handle, McuPart part,
                                     const InternalFlashGeometry& geometry, const FlashModuleSetup& setup)
    : CMicrocontroller(link, handle), part_(part), geometry_(geometry), setup_(setup) {}

void CInternalFlashMcu::Identify() {
  // A failed identification returns before FlashSupported and the sizes are set.
  if (!IdentifyMcu(*this, part_)) return;
  FlashSupported = true;
  FlashSize = geometry_.FlashSize;
  ConfigBlockSize = geometry_.ConfigBlockSize;
  BlockCount = geometry_.BlockCount;
  // Internal register space at 0, internal flash enabled: without it every later read of the
  // flash would go out to the external bus, so a lost reply here is not let pass.
  WithOneRecovery([&] { return WriteSpr(ppc::SprImmr, 0x00000800); });
  // The lambda reports success whatever CheckEpee returns; the outcome is kept only in EpeeHigh.
  WithOneRecovery([&] {
    CheckEpee();
    return true;
  });
}

std::uint32_t CInternalFlashMcu::BlockSize(std::uint32_t /*index*/) { return geometry_.BlockSize; }

// Blocks are uniform and start at address 0: with a block size of 0x8000, block 3 is at 0x18000.
std::uint32_t CInternalFlashMcu::BlockAddress(std::uint32_t index) { return index * geometry_.BlockSize; }

bool CInternalFlashMcu::SetSiumcrMode(std::uint32_t value) {
  std::uint32_t old = 0;
  if (!ReadWord32(siu::Siumcr, old)) return false;
  // Only bits 13 and 14 change, so value 2 sets 0x4000 in that field; a failed read writes
  // nothing.
  return WriteWord32(siu::Siumcr, (old & ~0x00006000u) | (value << 13));
}

bool CInternalFlashMcu::ApplyPinSetup(const PinSetup& step) {
  switch (step.kind) {
    case PinSetup::Kind::Write32:
      return WriteWord32(step.address, step.set);
    case PinSetup::Kind::Modify32: {
      std::uint32_t old = 0;
      // The write happens only after the read succeeds.
      return ReadWord32(step.address, old) && WriteWord32(step.address, (old & ~step.clear) | step.set);
    }
    case PinSetup::Kind::SetBits16: {
      std::uint16_t old = 0;
      return ReadWord16(step.address, old) && WriteWord16(step.address, old | step.set);
    }
  }
  // Reached only for a kind outside the three listed.
  return false;
}

bool CInternalFlashMcu::CheckEpee() {
  // Cleared first so that any failed register access or failed attempt leaves it false.
  EpeeHigh = false;
  for (const auto attempt : setup_.EpeeAttempts) {
    for (const auto& step : attempt)
      if (!ApplyPinSetup(step)) return false;
    std::uint32_t ctl = 0;
    if (!ReadWord32(flashreg::ModuleA + flashreg::Ctl, ctl)) return false;
    // All mask bits must read 1; the setups of a failed attempt stay applied while the next
    // attempt is tried.
    if ((ctl & setup_.EpeeMask) == setup_.EpeeMask) {
      EpeeHigh = true;
      return true;
    }
  }
  return false;
}

bool CInternalFlashMcu::ReadChunk(std::uint32_t address, std::uint8_t* buffer4096) {
  return ReadBlock(address, buffer4096);
}

bool CInternalFlashMcu::ReadConfigBlock(std::uint8_t* buffer4096) {
  // Each step runs only if the one before it succeeded, so a failed read also skips the switch
  // back to McrNormal.
  return WriteMcr(setup_.McrConfig) && ReadChunk(0, buffer4096) && WriteMcr(setup_.McrNormal);
}

bool CInternalFlashMcu::ProgramBlock(std::uint32_t index, const std::uint8_t* data) {
  return WriteMcr(setup_.McrNormal) && ProgramCore(index, data, false);
}

bool CInternalFlashMcu::ProgramConfigBlock(const std::uint8_t* data) {
  return WriteMcr(setup_.McrConfig) && ProgramCore(0, data, true) && WriteMcr(setup_.McrNormal);
}

bool CInternalFlashMcu::RestoreFlashState() {
  bool ok = true;
  for (const std::uint32_t base : setup_.ModuleBases) {
    const std::uint32_t ctl = base + flashreg::Ctl;
    // A pulse may still run: let it end, then take EHV off before the sequence itself.
    ok = WaitHvsClear(ctl) == HvsWait::Clear && ok;
    std::uint32_t value = 0;
    if (!ReadWord32(ctl, value)) return false;
    if (value & flashreg::Ehv) ok = WriteWord32(ctl, value & ~(flashreg::Ehv | flashreg::Hvs)) && ok;
    ok = WriteWord32(ctl, 0) && ok;
  }
  // McrNormal is written whatever ok is, since WriteMcr is evaluated first.
  return WriteMcr(setup_.McrNormal) && ok;
}

CInternalFlashMcu::HvsWait CInternalFlashMcu::WaitHvsClear(std::uint32_t ctlAddress) {
  const std::uint64_t start = Link.clock.MonotonicMicros();
  for (std::uint32_t polls = 1;; ++polls) {
    std::uint32_t ctl = 0;
    if (!ReadWord32(ctlAddress, ctl)) return HvsWait::Failed;
    if ((ctl & flashreg::Hvs) == 0) return HvsWait::Clear;
    // Polls are counted from 1, so there are at most kHvsPollLimit reads; the unsigned time
    // difference ends the wait after kHvsTimeoutMs.
    if (polls >= kHvsPollLimit || Link.clock.MonotonicMicros() - start >= kHvsTimeoutMs * 1000ull)
      return HvsWait::Stuck;
  }
}

}  // namespace quorix
