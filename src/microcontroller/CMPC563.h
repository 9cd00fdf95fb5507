#pragma once
// MPC563/564: 512 KB of internal flash in one UC3F module at 0x2FC800, eight 64 KB blocks, a
// 512-byte configuration block. The module times its own pulses; pages are programmed by a
// routine that the adapter runs itself.

#include <array>

#include "microcontroller/CInternalFlashMcu.h"

namespace quorix {

class CMPC563 final : public CInternalFlashMcu {
public:
  CMPC563(const AdapterLink& link, FtHandle handle);

  bool EraseBlock(std::uint32_t index) override;

  // The program routine for the adapter's controller with an empty (0xFF) data area.
  static const std::array<std::uint8_t, kRoutineSize>& ProgramRoutine();

private:
  bool ProgramCore(std::uint32_t index, const std::uint8_t* data, bool configBlock) override;
};

}  // namespace quorix
