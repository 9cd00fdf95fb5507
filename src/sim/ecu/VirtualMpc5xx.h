#pragma once
// A virtual MPC555/561/563 as its BDM connector and board see it: supply, reset, the development
// port, the core in debug mode and the memory map behind it (internal flash, USIU, memory
// controller, IMB pins, SRAM, external chip selects).
//
// Reset: while reset is held or the supply is off the port does not answer (DSDO high). When
// reset is released with the supply on, DSCK high selects debug mode (the core freezes before its
// first instruction, ECR = 0x00000001) and DSDI high would select the port's asynchronous clock
// mode, which the adapter's SPI link cannot speak (the port stays silent). A core that is not
// frozen runs its own software: port commands still work, but a CPU frame waits in the port for
// a debug-mode entry that only a breakpoint command or reset brings, and until then the port is
// not ready. The software watchdog counts from reset release while the core is frozen, unless
// SYPCR stops it; when it expires the part resets (out of debug mode, as DSCK is low by then).
//
// Port protocol as the core answers it: after `mtspr DPDR,rS` the next frame shifts out status
// valid with rS; `mfspr rD,DPDR` makes the core wait for a data frame. A frame of the other kind is
// a sequencing error: the access ends in error, the next frame reports it (and its own input is
// ignored), the frame after reports the interrupt. An instruction that faults reports the
// interrupt on the next frame. Everything else reports null with data bits [frozen, download in
// progress, ones...].

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Clock.h"
#include "sim/ecu/DevelopmentPort.h"
#include "sim/ecu/EcuDescription.h"
#include "sim/ecu/ImbPeripherals.h"
#include "sim/ecu/InternalFlashModule.h"
#include "sim/ecu/McuBoard.h"
#include "sim/ecu/MemoryController.h"
#include "sim/ecu/PowerPcDebugCore.h"
#include "sim/ecu/Usiu.h"

namespace quorix::sim {

class VirtualMpc5xx final : private DevelopmentPort::Sink, private CoreBus {
public:
  static constexpr std::uint32_t kPvrMpc5xx = 0x00020020;
  static constexpr std::uint32_t kInternalSpaceBytes = 0x400000;
  static constexpr std::uint32_t kUsiuBase = 0x2FC000;
  static constexpr std::uint32_t kMemoryControllerBase = 0x2FC100;
  static constexpr std::uint32_t kFlashRegisterBase = 0x2FC800;
  static constexpr std::uint32_t kFlashRegisterStride = 0x40;
  static constexpr std::uint32_t kImmrFlen = 0x00000800;
  static constexpr std::uint32_t kImmrIsb = 0x0000000E;

  VirtualMpc5xx(Clock& clock, const EcuDescription& description, McuBoard& board);
  ~VirtualMpc5xx() override;

  void SetSupply(bool on);
  void SetReset(bool asserted);
  void SetDsck(bool high) { dsck_ = high; }
  void SetDsdi(bool high) { dsdi_ = high; }
  std::uint8_t ShiftByte(std::uint8_t dsdi) { return port_.ShiftByte(dsdi); }
  void ShiftFrame(const std::uint8_t dsdi[5], std::uint8_t dsdo[5]) { port_.ShiftFrame(dsdi, dsdo); }

  void SetNeverEntersDebug(bool on) { neverDebug_ = on; }
  void SetFlashFaults(bool eraseStuck, bool weakBits);
  // The device stays owned by the caller.
  void AttachExternal(unsigned chipSelect, BusDevice* device) { memory_.Attach(chipSelect, device); }

  // Whether the part drives the pin as an output, and at which level.
  bool Drives(PinPort port, std::uint32_t mask, bool& level) const;

  bool Powered() const { return powered_; }
  bool InDebugMode() const { return powered_ && !resetAsserted_ && frozen_; }
  PowerPcDebugCore& Core() { return core_; }
  MemoryController& ChipSelects() { return memory_; }
  // An access through the memory map as the core makes it (no misalignment split).
  bool BusRead(std::uint32_t address, unsigned width, std::uint32_t& value) { return Read(address, width, value); }
  bool BusWrite(std::uint32_t address, std::uint32_t value, unsigned width) { return Write(address, value, width); }

  // Internal flash storage: the array from address 0 (all modules), and each module's shadow row
  // (module 0's is the configuration block). Empty on parts without flash.
  // Operations whose time is up are finished first.
  std::span<std::uint8_t> FlashArray();
  std::span<std::uint8_t> ShadowRow(unsigned module = 0);

private:
  enum class Region : std::uint8_t {
    kError,
    kExternal,
    kFlashArray,
    kFlashRegisters,
    kUsiu,
    kChipSelects,
    kImb,
    kSram
  };
  struct Route {
    Region region = Region::kError;
    std::uint32_t offset = 0;
    unsigned module = 0;
  };

  void OnFrame(const DevelopmentPort::Frame& frame) override;
  bool Read(std::uint32_t address, unsigned width, std::uint32_t& value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;
  void ImmrWritten(std::uint32_t immr) override;

  Route RouteOf(std::uint32_t address) const;
  void PortCommand(std::uint32_t command);
  void ExecuteInstruction(std::uint32_t instruction);
  void SequencingError();
  void ResetNegated(bool wholePart);
  void HoldInReset();
  void UpdateListening() { port_.SetListening(powered_ && !resetAsserted_ && !asyncMode_ && !portBusy_); }
  std::uint32_t NullWord() const { return (frozen_ ? 0x80000000u : 0u) | (download_ ? 0x40000000u : 0u) | 0x3FFFFFFFu; }

  Clock& clock_;
  McuBoard& board_;
  std::uint16_t immrResetLow_;
  std::uint32_t siumcrReset_;
  std::array<std::uint32_t, 4> brReset_;
  std::array<std::uint32_t, 4> orReset_;

  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> shadow_;
  std::vector<std::uint8_t> sram_;
  std::uint32_t sramStart_;
  std::vector<std::unique_ptr<InternalFlashModule>> modules_;
  std::vector<std::uint32_t> moduleBase_;

  DevelopmentPort port_;
  PowerPcDebugCore core_;
  Usiu usiu_;
  MemoryController memory_;
  ImbPeripherals imb_;

  bool powered_ = false;
  bool resetAsserted_ = false;
  bool dsck_ = false;
  bool dsdi_ = false;
  bool neverDebug_ = false;
  bool debugEnabled_ = false;
  bool asyncMode_ = false;
  bool frozen_ = false;
  bool portBusy_ = false;
  bool reportingError_ = false;
  bool download_ = false;
  std::uint32_t internalBase_ = 0;
  bool flashEnabled_ = false;
};

}  // namespace quorix::sim
