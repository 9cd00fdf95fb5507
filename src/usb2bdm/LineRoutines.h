#pragma once
// The adapter controller's routines that drive the target's supply and debug-entry lines.
// 68HC11 code run from the adapter's buffer at 0x0100 with X on the register block: SPI off
// (BCLR 0x28), port D bits 5, 3, 4 high (BSET 0x08), a delay loop on Y, the line change on
// port B bit 1 (supply) or port D bit 5 (DSCK low = enter debug at reset), SPI back on, and a
// jump back into the firmware at 0xB6A3, which answers 'U'.

#include <array>
#include <cstddef>
#include <cstdint>

#include "communication/CCommunication.h"

namespace quorix {

using Routine = std::array<std::uint8_t, kRoutineSize>;

namespace detail {
// The code at the start of a routine image, `fill` behind it.
template <std::size_t N>
constexpr Routine PadRoutine(const std::uint8_t (&code)[N], std::uint8_t fill = 0xFF) {
  static_assert(N <= kRoutineSize);
  Routine routine{};
  for (auto& byte : routine) byte = fill;
  for (std::size_t i = 0; i < N; ++i) routine[i] = code[i];
  return routine;
}

// lines idle; delay 0x4000; supply on; delay 0x8000; supply off
inline constexpr std::uint8_t kInitLinesCode[] = {0x1D, 0x28, 0x40, 0x1C, 0x08, 0x20, 0x1C, 0x08, 0x08, 0x1C,
                                                  0x08, 0x10, 0x18, 0xCE, 0x40, 0x00, 0x18, 0x09, 0x26, 0xFC,
                                                  0x1C, 0x04, 0x02, 0x18, 0xCE, 0x80, 0x00, 0x18, 0x09, 0x26,
                                                  0xFC, 0x1D, 0x04, 0x02, 0x1C, 0x28, 0x40, 0x7E, 0xB6, 0xA3};
// lines idle; delay 0x4000; supply on
inline constexpr std::uint8_t kPowerOnCode[] = {0x1D, 0x28, 0x40, 0x1C, 0x08, 0x20, 0x1C, 0x08, 0x08, 0x1C,
                                                0x08, 0x10, 0x18, 0xCE, 0x40, 0x00, 0x18, 0x09, 0x26, 0xFC,
                                                0x1C, 0x04, 0x02, 0x1C, 0x28, 0x40, 0x7E, 0xB6, 0xA3};
// lines idle; delay 0x4000; DSCK low; delay 0x4000
inline constexpr std::uint8_t kEnterDebugCode[] = {
    0x1D, 0x28, 0x40, 0x1C, 0x08, 0x20, 0x1C, 0x08, 0x08, 0x1C, 0x08, 0x10, 0x18, 0xCE, 0x40, 0x00, 0x18, 0x09, 0x26,
    0xFC, 0x1D, 0x08, 0x20, 0x18, 0xCE, 0x40, 0x00, 0x18, 0x09, 0x26, 0xFC, 0x1C, 0x28, 0x40, 0x7E, 0xB6, 0xA3};
// lines idle; delay 0x4000; supply off
inline constexpr std::uint8_t kPowerOffCode[] = {0x1D, 0x28, 0x40, 0x1C, 0x08, 0x20, 0x1C, 0x08, 0x08, 0x1C,
                                                 0x08, 0x10, 0x18, 0xCE, 0x40, 0x00, 0x18, 0x09, 0x26, 0xFC,
                                                 0x1D, 0x04, 0x02, 0x1C, 0x28, 0x40, 0x7E, 0xB6, 0xA3};
}  // namespace detail

inline constexpr Routine routineInitLines = detail::PadRoutine(detail::kInitLinesCode);
inline constexpr Routine routinePowerOn = detail::PadRoutine(detail::kPowerOnCode);
inline constexpr Routine routineEnterDebug = detail::PadRoutine(detail::kEnterDebugCode);
inline constexpr Routine routinePowerOff = detail::PadRoutine(detail::kPowerOffCode);

// SYPCR: the write that switches the software watchdog off, the first access after reset.
inline constexpr std::uint32_t kSypcrAddress = 0x002FC004;
inline constexpr std::uint32_t kSypcrWatchdogOff = 0xFFFFFF0B;

}  // namespace quorix
