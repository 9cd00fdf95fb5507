#pragma once
// The unified system interface unit's registers at 0x2FC000..0x2FC3FF (memory controller aside):
// SIUMCR, SYPCR with the software watchdog, SWSR, and the SGPIO pins. Other USIU registers hold
// what is written to them.

#include <array>
#include <cstdint>

#include "platform/Clock.h"
#include "sim/ecu/McuBoard.h"

namespace quorix::sim {

class Usiu {
public:
  static constexpr std::uint32_t kSiumcr = 0x000;
  static constexpr std::uint32_t kSypcr = 0x004;
  static constexpr std::uint32_t kSwsrWord = 0x00C;  // SWSR is the low half, at 0x00E
  static constexpr std::uint32_t kSgpioDt1 = 0x024;
  static constexpr std::uint32_t kSgpioDt2 = 0x028;
  static constexpr std::uint32_t kSgpioCr = 0x02C;
  static constexpr std::uint32_t kSize = 0x400;

  // SYPCR after reset: SWTC and BMT all ones, SWE, SWRI and SWP set; SWF clear, so the watchdog
  // keeps counting while the core is frozen in debug mode (a host must switch it off first).
  static constexpr std::uint32_t kSypcrReset = 0xFFFFFF07;

  Usiu(Clock& clock, McuBoard& board, std::uint32_t systemClockHz);

  // Reset negation: registers to their reset values, the watchdog starts counting.
  void Reset(std::uint32_t siumcr);

  bool Read(std::uint32_t offset, unsigned width, std::uint32_t& value);
  bool Write(std::uint32_t offset, std::uint32_t value, unsigned width);

  // The watchdog's period ran out while the core sat frozen (counts only then: a running core's
  // own software services it).
  bool WatchdogExpired(bool frozen);
  bool WatchdogResets() const { return (Reg(kSypcr) & 0x2) != 0; }  // SWRI
  void RestartWatchdog();

  bool Drives(PinPort port, std::uint32_t mask, bool& level) const;
  std::uint32_t Siumcr() const { return Reg(kSiumcr); }

private:
  std::uint32_t Reg(std::uint32_t offset) const { return regs_[offset >> 2]; }
  std::uint32_t& Reg(std::uint32_t offset) { return regs_[offset >> 2]; }
  std::uint32_t OutputMask(PinPort port) const;
  std::uint64_t WatchdogPeriodMicros() const;
  void WriteRegister(std::uint32_t word, std::uint32_t merged, std::uint32_t lanes);

  Clock& clock_;
  McuBoard& board_;
  std::uint32_t systemClockHz_;
  std::array<std::uint32_t, kSize / 4> regs_{};
  bool sypcrWritten_ = false;
  std::uint16_t lastSwsr_ = 0;
  std::uint64_t watchdogStart_ = 0;
};

}  // namespace quorix::sim
