#pragma once
// What tells the MPC5xx parts apart and what each one's internal flash looks like. The probe
// order and the factories live with ProbeMicrocontroller; the rows are here so that each model's
// constructor identifies against its own row.

#include <cstdint>

#include "microcontroller/CMicrocontroller.h"

namespace quorix {

struct McuModel {
  std::uint8_t PartNumber;  // top byte of IMMR
  const char* Name;
  bool FlashSupported;
  std::uint32_t FlashSize;
  std::uint32_t BlockCount;
  std::uint32_t BlockSize;  // every block of these parts has the same size
  std::uint32_t ConfigBlockSize;
};

inline constexpr McuModel kMpc555Model{0x30, "MPC555/6", true, 0x70000, 14, 0x8000, 256};
inline constexpr McuModel kMpc561Model{0x35, "MPC561/2", false, 0, 0, 0, 0};
inline constexpr McuModel kMpc563Model{0x36, "MPC563/4", true, 0x80000, 8, 0x10000, 512};

static_assert(kMpc555Model.BlockCount * kMpc555Model.BlockSize == kMpc555Model.FlashSize);
static_assert(kMpc563Model.BlockCount * kMpc563Model.BlockSize == kMpc563Model.FlashSize);

inline constexpr std::uint32_t kMpc500Pvr = 0x00020020;

// Reads PVR and, for an MPC500 part, IMMR; sets IsMpc500, ProcessorFamily, Pvr, Immr and, when
// the part number matches the row, Recognized and ModelName. Returns Recognized.
bool IdentifyMcu(CMicrocontroller& mcu, const McuModel& model);

}  // namespace quorix
