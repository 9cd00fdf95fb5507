#pragma once
// An image for the adapter's 256-byte routine buffer: 68HC11 code at its start, a fill byte
// behind it (0xFF, erased-looking, unless a routine wants otherwise).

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

}  // namespace quorix
