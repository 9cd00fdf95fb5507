/*
 * Models the part behind its development port. The constructor sizes SRAM and flash for the model
 * and builds the flash modules over slices of the shared flash_ and shadow_ storage. Supply and
 * reset calls lead to HoldInReset or ResetNegated. ResetNegated latches debug mode and
 * asynchronous mode from the DSCK and DSDI levels last set. The port hands each frame to OnFrame,
 * which checks the watchdog, a pending error report, port commands, then the core's data or
 * instruction, and loads the next output word. Core accesses go through RouteOf, which uses IMMR's
 * internal base and flash enable to pick a region and offset; Read and Write then dispatch on it.
 */
#include "sim/ecu/VirtualMpc5xx.h"

#include <algorithm>

#include "sim/ecu/CmfModule.h"
#include "sim/ecu/Uc3fModule.h"

namespace quorix::sim {

namespace {

// Per-model defaults. The part number can be overridden by the description.
struct ModelTraits {
  std::uint8_t partNumber;
  std::uint32_t sramStart;  // SRAM runs from here to the end of the internal space
};

// A value outside the three cases gets part number 0 and SRAM from 0x3F8000.
ModelTraits TraitsOf(McuModel model) {
  switch (model) {
    case McuModel::kMpc555:
      // 0x400000 - 0x3F9800 = 0x6800, which is 26624 bytes.
      return {0x30, 0x3F9800};  // 26 KB
    case McuModel::kMpc561:
      return {0x35, 0x3F8000};  // 32 KB
    case McuModel::kMpc563:
      return {0x36, 0x3F8000};
  }
  return {0, 0x3F8000};
}

// One past the last IMB offset.
constexpr std::uint32_t kImbEnd = ImbPeripherals::kBase + ImbPeripherals::kSize;

}  // namespace

VirtualMpc5xx::VirtualMpc5xx(Clock& clock, const EcuDescription& d, McuBoard& board)
    : clock_(clock),
      board_(board),
      immrResetLow_(d.immrResetLow.value_or(d.model == McuModel::kMpc561 ? 0x0000 : 0x0800)),
      siumcrReset_(d.siumcrReset),
      brReset_(d.brReset),
      orReset_(d.orReset),
      sramStart_(TraitsOf(d.model).sramStart),
      port_(*this),
      core_(*this, d.pvr.value_or(kPvrMpc5xx),
            (std::uint32_t{d.partNumber.value_or(TraitsOf(d.model).partNumber)} << 24) |
                (std::uint32_t{d.maskRevision} << 16)),
      usiu_(clock, board, d.systemClockHz),
      imb_(board) {
  sram_.assign(kInternalSpaceBytes - sramStart_, 0);
  if (d.model == McuModel::kMpc555) {
    // Two CMF modules of 8 and 6 blocks share flash_. Module 1 starts at 8 * kBlockBytes, and each
    // module gets its own kShadowBytes slice of shadow_.
    flash_.assign(14 * CmfModule::kBlockBytes, 0xFF);
    shadow_.assign(2 * CmfModule::kShadowBytes, 0xFF);
    const unsigned blocks[2] = {8, 6};
    std::uint32_t base = 0;
    for (unsigned m = 0; m < 2; ++m) {
      const std::uint32_t bytes = blocks[m] * CmfModule::kBlockBytes;
      modules_.push_back(std::make_unique<CmfModule>(
          clock, blocks[m], std::span(flash_).subspan(base, bytes),
          std::span(shadow_).subspan(m * CmfModule::kShadowBytes, CmfModule::kShadowBytes), d.systemClockHz));
      moduleBase_.push_back(base);
      base += bytes;
    }
  } else if (d.model == McuModel::kMpc563) {
    flash_.assign(8 * Uc3fModule::kBlockBytes, 0xFF);
    shadow_.assign(Uc3fModule::kShadowBytes, 0xFF);
    modules_.push_back(std::make_unique<Uc3fModule>(clock, std::span(flash_), std::span(shadow_)));
    moduleBase_.push_back(0);
  }
  // EPEE reads low while the part is unpowered, whatever the board line says.
  for (auto& module : modules_) module->SetEpeeInput([this] { return powered_ && board_.EpeeLevel(); });
  // internalBase_ and flashEnabled_ must be set before the first access is routed.
  ImmrWritten(core_.Immr() | immrResetLow_);
}

VirtualMpc5xx::~VirtualMpc5xx() = default;

std::span<std::uint8_t> VirtualMpc5xx::FlashArray() {
  for (auto& module : modules_) module->HighVoltage();
  return flash_;
}

std::span<std::uint8_t> VirtualMpc5xx::ShadowRow(unsigned module) {
  for (auto& m : modules_) m->HighVoltage();
  if (module >= modules_.size()) return {};
  // The shadow storage is split evenly. On the MPC555, module 1's row starts at kShadowBytes.
  const std::size_t bytes = shadow_.size() / modules_.size();
  return std::span(shadow_).subspan(module * bytes, bytes);
}

void VirtualMpc5xx::SetFlashFaults(bool eraseStuck, bool weakBits) {
  for (auto& module : modules_) module->SetFaults(eraseStuck, weakBits);
}

bool VirtualMpc5xx::Drives(PinPort port, std::uint32_t mask, bool& level) const {
  if (!powered_ || resetAsserted_) return false;  // pins float in reset and without supply
  return usiu_.Drives(port, mask, level) || imb_.Drives(port, mask, level);
}

void VirtualMpc5xx::SetSupply(bool on) {
  // A repeated call changes nothing, so SRAM is cleared only on a real power-up.
  if (on == powered_) return;
  powered_ = on;
  if (!on) {
    HoldInReset();
    return;
  }
  // SRAM is zeroed only at power-up. A reset alone keeps its contents.
  std::fill(sram_.begin(), sram_.end(), 0);
  if (resetAsserted_)
    HoldInReset();
  else
    ResetNegated(true);  // the power-on reset releases by itself
}

void VirtualMpc5xx::SetReset(bool asserted) {
  // The reset level is kept even without supply, so that SetSupply(true) knows whether to hold the
  // part.
  resetAsserted_ = asserted;
  if (!powered_) return;
  if (asserted)
    HoldInReset();
  else
    ResetNegated(true);
}

void VirtualMpc5xx::HoldInReset() {
  // debugEnabled_ and asyncMode_ are left as they are. ResetNegated latches them again.
  frozen_ = false;
  portBusy_ = false;
  reportingError_ = false;
  port_.Reset();
  for (auto& module : modules_) module->Reset();
  usiu_.Reset(siumcrReset_);
  imb_.Reset();  // every pin an input again; tells the board
  UpdateListening();
}

void VirtualMpc5xx::ResetNegated(bool wholePart) {
  // Debug mode is latched from DSCK at release. For example, DSCK high with no fault makes the
  // core frozen, and DSDI high makes UpdateListening silence the port.
  debugEnabled_ = dsck_ && !neverDebug_;
  asyncMode_ = dsdi_;
  frozen_ = debugEnabled_;
  // The soft reset (port command 0x02) only restarts the watchdog. The flash modules, USIU
  // registers, memory controller and IMB keep their state.
  if (wholePart) {
    for (auto& module : modules_) module->Reset();
    usiu_.Reset(siumcrReset_);
    memory_.Reset(brReset_, orReset_);
    imb_.Reset();
  } else {
    usiu_.RestartWatchdog();
  }
  core_.Reset(immrResetLow_);
  if (frozen_) core_.RaiseEcr(PowerPcDebugCore::kEcrDevelopmentPort);
  portBusy_ = false;
  reportingError_ = false;
  download_ = false;
  port_.Reset();
  // The first frame after release shifts out null, and its top bit shows whether the core froze.
  port_.LoadOutput(DevelopmentPort::kNull, NullWord());
  UpdateListening();
}

void VirtualMpc5xx::OnFrame(const DevelopmentPort::Frame& frame) {
  // Expiry is checked only when a frame arrives while the core is frozen. Time spent between
  // frames counts at the next one.
  if (frozen_ && usiu_.WatchdogExpired(true)) {
    if (usiu_.WatchdogResets()) {
      // DSCK is latched anew here, so the part normally comes back running.
      ResetNegated(true);
    } else {
      // Without SWRI the watchdog raises a non-maskable interrupt, which re-enters debug mode.
      usiu_.RestartWatchdog();
      core_.AbortDataWait();
      port_.LoadOutput(DevelopmentPort::kInterrupt, 0xFFFFFFFF);
      return;
    }
  }
  if (reportingError_) {
    // This frame came in while the sequencing error went out: ignored.
    reportingError_ = false;
    port_.LoadOutput(DevelopmentPort::kInterrupt, 0xFFFFFFFF);
    return;
  }
  // Mode set marks a port command, which is handled whether or not the core is frozen.
  if (frame.mode) {
    if (frame.control) PortCommand(frame.data);  // else: the trap-enable bits, not modelled
    port_.LoadOutput(DevelopmentPort::kNull, NullWord());
    return;
  }
  if (!frozen_) {
    // No output is loaded, and the port stops listening until portBusy_ is cleared. Only
    // HoldInReset and ResetNegated clear it.
    portBusy_ = true;
    UpdateListening();
    return;
  }
  if (core_.WantsData()) {
    // After mfspr DPDR only a data frame, with control set, is accepted.
    if (!frame.control) return SequencingError();
    core_.DeliverData(frame.data);
    port_.LoadOutput(DevelopmentPort::kNull, NullWord());
    return;
  }
  if (frame.control) return SequencingError();
  ExecuteInstruction(frame.data);
}

void VirtualMpc5xx::ExecuteInstruction(std::uint32_t instruction) {
  // Every case ends by loading the output for the next frame.
  switch (core_.Execute(instruction)) {
    case PowerPcDebugCore::Result::kDpdrOut:
      port_.LoadOutput(DevelopmentPort::kValid, core_.Dpdr());
      return;
    case PowerPcDebugCore::Result::kException:
      port_.LoadOutput(DevelopmentPort::kInterrupt, 0xFFFFFFFF);
      return;
    case PowerPcDebugCore::Result::kReturnFromDebug:
      // The null word loaded below already shows the frozen bit clear.
      frozen_ = false;
      break;
    default:
      break;
  }
  port_.LoadOutput(DevelopmentPort::kNull, NullWord());
}

void VirtualMpc5xx::SequencingError() {
  // The data wait is ended first so that the next frame is not taken as data. reportingError_
  // makes that frame report the error.
  core_.AbortDataWait();
  core_.RaiseEcr(PowerPcDebugCore::kEcrMachineCheck);
  reportingError_ = true;
  port_.LoadOutput(DevelopmentPort::kSequencingError, 0xFFFFFFFF);
}

void VirtualMpc5xx::PortCommand(std::uint32_t command) {
  // Only the low seven bits select the command.
  switch (command & 0x7F) {
    case 0x01:  // hard reset
      ResetNegated(true);
      return;
    case 0x02:  // soft reset: the core only
      ResetNegated(false);
      return;
    case 0x63:
      download_ = true;
      return;  // start download procedure
    case 0x43:
      download_ = false;
      return;   // end download procedure
    case 0x3F:  // maskable breakpoint
    case 0x7F:  // non-maskable breakpoint
      // A breakpoint freezes only a running core whose debug mode was enabled at reset. The
      // watchdog then counts from the freeze.
      if (!frozen_ && debugEnabled_) {
        frozen_ = true;
        core_.AbortDataWait();
        core_.RaiseEcr(PowerPcDebugCore::kEcrDevelopmentPort);
        usiu_.RestartWatchdog();
      }
      return;
    default:  // NOP 0x00, negate breakpoints 0x1F, and anything else
      return;
  }
}

void VirtualMpc5xx::ImmrWritten(std::uint32_t immr) {
  // The ISB field, bits 3..1, selects a 4 MiB slot. For example, immr & 0xE = 0x2 gives a base of
  // 0x400000.
  internalBase_ = ((immr & kImmrIsb) >> 1) * kInternalSpaceBytes;
  flashEnabled_ = !modules_.empty() && (immr & kImmrFlen);
}

VirtualMpc5xx::Route VirtualMpc5xx::RouteOf(std::uint32_t address) const {
  // Unsigned wrap sends addresses below the base to a huge rel. For example, with base 0x400000,
  // address 0x100 gives rel of about 0xFFC00100, which routes to external.
  const std::uint32_t rel = address - internalBase_;
  if (rel >= kInternalSpaceBytes) return {Region::kExternal, address};
  if (rel < kUsiuBase) {
    // The flash area goes out to the bus while the internal flash is off or absent.
    if (!flashEnabled_) return {Region::kExternal, address};
    // With flash enabled, an address past the array is an error rather than an external access.
    if (rel >= flash_.size()) return {};
    const unsigned m = (modules_.size() > 1 && rel >= moduleBase_[1]) ? 1 : 0;
    return {Region::kFlashArray, rel - moduleBase_[m], m};
  }
  // The memory controller's registers lie inside the USIU range, so they are checked before it.
  if (rel >= kMemoryControllerBase && rel < kMemoryControllerBase + MemoryController::kRegisterBytes)
    return {Region::kChipSelects, rel - kMemoryControllerBase};
  if (rel < kUsiuBase + Usiu::kSize) return {Region::kUsiu, rel - kUsiuBase};
  for (unsigned m = 0; m < modules_.size(); ++m) {
    // Module m's registers start at 0x2FC800 + m * 0x40, so module 1's start at 0x2FC840.
    const std::uint32_t base = kFlashRegisterBase + m * kFlashRegisterStride;
    if (rel >= base && rel < base + InternalFlashModule::kRegisterBytes)
      return {Region::kFlashRegisters, rel - base, m};
  }
  if (rel >= ImbPeripherals::kBase && rel < kImbEnd) return {Region::kImb, rel - ImbPeripherals::kBase};
  // SRAM is checked last. Gaps between regions fall through to an error.
  if (rel >= sramStart_) return {Region::kSram, rel - sramStart_};
  return {};
}

bool VirtualMpc5xx::Read(std::uint32_t address, unsigned width, std::uint32_t& value) {
  const Route r = RouteOf(address);
  switch (r.region) {
    case Region::kExternal:
      return memory_.Read(address, width, value);
    case Region::kFlashArray:
      return modules_[r.module]->ReadArray(r.offset, width, value);
    case Region::kFlashRegisters:
      return modules_[r.module]->ReadRegister(r.offset, width, value);
    case Region::kUsiu:
      return usiu_.Read(r.offset, width, value);
    case Region::kChipSelects:
      return memory_.ReadRegister(r.offset, width, value);
    case Region::kImb:
      return imb_.Read(r.offset, width, value);
    case Region::kSram: {
      std::uint32_t v = 0;
      // Big-endian: bytes 0x12 then 0x34 with width 2 give 0x1234.
      for (unsigned i = 0; i < width; ++i) v = (v << 8) | sram_[r.offset + i];
      value = v;
      return true;
    }
    case Region::kError:
      break;
  }
  // A kError route returns false to the core as a failed access.
  return false;
}

bool VirtualMpc5xx::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  const Route r = RouteOf(address);
  switch (r.region) {
    case Region::kExternal:
      return memory_.Write(address, value, width);
    case Region::kFlashArray:
      return modules_[r.module]->WriteArray(r.offset, value, width);
    case Region::kFlashRegisters:
      return modules_[r.module]->WriteRegister(r.offset, value, width);
    case Region::kUsiu:
      return usiu_.Write(r.offset, value, width);
    case Region::kChipSelects:
      return memory_.WriteRegister(r.offset, value, width);
    case Region::kImb:
      return imb_.Write(r.offset, value, width);
    case Region::kSram:
      for (unsigned i = 0; i < width; ++i)
        sram_[r.offset + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
      return true;
    case Region::kError:
      break;
  }
  return false;
}

}  // namespace quorix::sim
