#pragma once
// One CMF module of the MPC555 (A: 8 blocks at 0x000000, registers 0x2FC800; B: 6 blocks at
// 0x040000, registers 0x2FC840), 32 KB blocks, a 256-byte shadow row.
// MCR: LOCK 0x80000000, SIE 0x08000000, PROTECT 0xFF. TST (+4): NVR 0x800, PAWS 0x700, GDB 0x20,
// held as written (the margin settings are not modelled). CTL: HVS, SCLKR 0x38000000,
// CLKPE 0x03000000, CLKPM 0x007F0000, BLOCK, CSC 0x40, EPEE 0x20 (the input, read-only), PE, SES,
// EHV. Each EHV pulse lasts as long as the clock fields say; the cells change only once enough
// pulse time has been spent on them, so a host must repeat pulses as the real part needs. Program
// pulse time counts for the latches it was given: new latches after a pulse start from zero.

#include <array>
#include <cstdint>

#include "sim/ecu/InternalFlashModule.h"

namespace quorix::sim {

class CmfModule final : public InternalFlashModule {
public:
  static constexpr std::uint32_t kBlockBytes = 0x8000;
  static constexpr std::uint32_t kShadowBytes = 256;
  // Pulse time the cells need: program latches take after 50 us, a block erases after 250 ms.
  static constexpr std::uint64_t kProgramMicrosNeeded = 50;
  static constexpr std::uint64_t kEraseMicrosNeeded = 250'000;

  CmfModule(Clock& clock, unsigned blockCount, std::span<std::uint8_t> array, std::span<std::uint8_t> shadow,
            std::uint32_t systemClockHz);

  // The pulse length the clock fields of `ctl` give, in microseconds, for a program (pe false)
  // or erase pulse. Our decode: SCLKR picks a prescaler 1, 1, 1.5, 2, 3, 4, 6, 8 of the system
  // clock; a program pulse is prescaler x (CLKPM + 1) x 2^CLKPE clocks, an erase pulse 2^15
  // times longer (at 20 MHz: 0x23340000 gives 64 us, 0x181E0000 102 ms).
  static std::uint64_t PulseMicros(std::uint32_t ctl, bool erase, std::uint32_t systemClockHz);

protected:
  std::uint64_t OperationMicros() const override;
  void OperationEnded(std::uint64_t micros, bool completed) override;
  // New latches hold cells that have had no pulse time yet.
  void OnLatchesOpened() override { programCredit_ = 0; }

private:
  std::uint32_t systemClockHz_;
  std::uint64_t programCredit_ = 0;
  // Erase charge builds up in the cells across pulses and sequences until the block is erased.
  std::array<std::uint64_t, 8> eraseCredit_{};
};

}  // namespace quorix::sim
