#pragma once
// The program routine of the 32-bit chips: 68HC11 code that the adapter runs itself, writing the
// 32 words of its data area (bytes 128..255, inverted by the host) as "command, then word"
// pairs over BDM, the command to the word before the one it programs. One load and one run per
// 128 bytes.

#include <cstdint>

#include "communication/AdapterRoutine.h"

namespace quorix {

inline constexpr std::uint32_t kRoutine32ChunkSize = 128;
inline constexpr std::size_t kRoutine32DataOffset = 128;

// The routine with its data area empty (0xFF), to copy and fill.
const Routine& ProgramRoutine32();

}  // namespace quorix
