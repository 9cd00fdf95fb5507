#pragma once
// An image for the adapter's 256-byte routine buffer: 68HC11 code at its start, a fill byte
// behind it (0xFF, erased-looking, unless a routine wants otherwise).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "communication/CCommunication.h"

namespace quorix {

using Routine = std::array<std::uint8_t, kRoutineSize>;

template <std::size_t N>
constexpr Routine PadRoutine(const std::uint8_t (&code)[N], std::uint8_t fill = 0xFF) {
  static_assert(N <= kRoutineSize);
  Routine routine{};
  for (auto& byte : routine) byte = fill;
  for (std::size_t i = 0; i < N; ++i) routine[i] = code[i];
  return routine;
}

// Puts data into a routine's data area. The adapter's line drivers invert, so the bytes go in
// inverted and reach the target as they were.
inline void FillRoutineData(Routine& routine, std::size_t offset, const std::uint8_t* data, std::size_t size) {
  std::transform(data, data + size, routine.begin() + static_cast<std::ptrdiff_t>(offset),
                 [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
}

}  // namespace quorix
