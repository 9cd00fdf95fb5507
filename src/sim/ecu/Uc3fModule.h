#pragma once
// The UC3F flash of the MPC563: one module at 0x000000, registers at 0x2FC800, 8 blocks of 64 KB,
// a 512-byte shadow row. MCR: STOP 0x80000000, LOCK 0x40000000, SIE 0x08000000, PROTECT 0xFF.
// MCRE (+4) is read-only. CTL: HVS, PEGOOD 0x40000000 (the last operation passed), PEFI, EPEE
// 0x10000000 and B0EM 0x08000000 (the EPEE and B0EPEE inputs, read-only; the boards tie them
// together), SBBLOCK, BLOCK, CSC, HSUS, PE, SES, EHV. The module times its own operations: HVS
// stays 1 for the operation's length after EHV is set; clearing EHV before that aborts it
// (nothing changes, PEGOOD 0).

#include <cstdint>

#include "sim/ecu/InternalFlashModule.h"

namespace quorix::sim {

class Uc3fModule final : public InternalFlashModule {
public:
  static constexpr std::uint32_t kBlockBytes = 0x10000;
  static constexpr std::uint32_t kShadowBytes = 512;
  static constexpr std::uint32_t kCtlPegood = 0x40000000;
  static constexpr std::uint64_t kProgramMicros = 25;
  static constexpr std::uint64_t kEraseMicros = 350'000;

  Uc3fModule(Clock& clock, std::span<std::uint8_t> array, std::span<std::uint8_t> shadow);

protected:
  std::uint64_t OperationMicros() const override { return EraseSelected() ? kEraseMicros : kProgramMicros; }
  void OperationEnded(std::uint64_t micros, bool completed) override;
  std::uint32_t CtlStatus() const override { return pegood_ ? kCtlPegood : 0; }
  void OnEhvSet(bool) override { pegood_ = false; }
  void OnReset() override { pegood_ = false; }

private:
  bool pegood_ = false;
};

}  // namespace quorix::sim
