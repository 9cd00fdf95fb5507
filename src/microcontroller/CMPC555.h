#pragma once
// MPC555/556: 448 KB of internal flash in two CMF modules (blocks 0-7 at 0x2FC800, blocks 8-13
// at 0x2FC840), 32 KB blocks, a 256-byte configuration block. Pulses are timed by the host:
// clock fields in every CTL value and a TST pulse-width table.

#include "microcontroller/CInternalFlashMcu.h"

namespace quorix {

class CMPC555 final : public CInternalFlashMcu {
public:
  CMPC555(const AdapterLink& link, FtHandle handle);

  bool EraseBlock(std::uint32_t index) override;

  // The flash module (register set) that holds a block, for index < 14.
  static std::uint32_t ModuleBase(std::uint32_t index);
  // TST value for pulse-table entry 1..8 (any other entry: the idle setting).
  static std::uint32_t PulseWidth(std::uint32_t entry);

private:
  bool ProgramCore(std::uint32_t index, const std::uint8_t* data, bool configBlock) override;
};

}  // namespace quorix
