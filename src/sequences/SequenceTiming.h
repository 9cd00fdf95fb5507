#pragma once
// The main window's timers, shared by every program that drives the sequences.

#include <cstdint>

namespace quorix {

// Timer1: a second attempt to open the adapter this long after the first failed.
inline constexpr std::uint32_t kDetectRetryMs = 100;
// TimerVccOff: a single-memory command's "OK" or "FAILED" switches the target off this long after.
inline constexpr std::uint32_t kAutomaticOffMs = 2000;
// ShapeTimer: the status lamp changes colour this often while a worker runs.
inline constexpr std::uint32_t kLampBlinkMs = 250;

}  // namespace quorix
