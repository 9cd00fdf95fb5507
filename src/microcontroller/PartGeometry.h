#pragma once
// The internal flash of each part with one, each once: the models program it by these numbers,
// and the tools that group an image by its blocks without a part at hand (diff, the memory map)
// read them here.

#include "communication/Mpc5xx.h"
#include "microcontroller/CInternalFlashMcu.h"

namespace quorix {

inline constexpr InternalFlashGeometry kMpc555Geometry{0x70000, 14, 0x8000, 256};
inline constexpr InternalFlashGeometry kMpc563Geometry{0x80000, 8, 0x10000, 512};
static_assert(kMpc555Geometry.BlockCount * kMpc555Geometry.BlockSize == kMpc555Geometry.FlashSize);
static_assert(kMpc563Geometry.BlockCount * kMpc563Geometry.BlockSize == kMpc563Geometry.FlashSize);

// nullptr for a part whose flash the program does not support (MPC561/2).
constexpr const InternalFlashGeometry* GeometryOf(McuPart part) {
  switch (part) {
    case McuPart::Mpc555: return &kMpc555Geometry;
    case McuPart::Mpc563: return &kMpc563Geometry;
    case McuPart::Mpc561: return nullptr;
  }
  return nullptr;
}

}  // namespace quorix
