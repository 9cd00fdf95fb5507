#pragma once
// Every sleep, tick count and "now" of the core goes through a Clock, so that tests and the
// simulator can run the program's 4-second power-on, its pauses and its time-outs on virtual time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace quorix {

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds since some start, wrapping at 2^32 like the system tick count.
  virtual std::uint32_t TickCount() = 0;
  // Monotonic microseconds, for elapsed times and link timing.
  virtual std::uint64_t MonotonicMicros() = 0;
  // Wall-clock time, for the date and time written into files.
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

class RealClock final : public Clock {
public:
  std::uint32_t TickCount() override;
  std::uint64_t MonotonicMicros() override;
  std::chrono::system_clock::time_point Now() override;
  void Sleep(std::uint32_t milliseconds) override;
};

// Time that moves only when told: by Sleep, by Advance (the simulator's link model), never by itself.
// Safe to use from several threads.
class VirtualClock final : public Clock {
public:
  explicit VirtualClock(std::chrono::system_clock::time_point epoch = DefaultEpoch(),
                        std::uint32_t tickBase = 1000000);

  std::uint32_t TickCount() override;
  std::uint64_t MonotonicMicros() override;
  std::chrono::system_clock::time_point Now() override;
  void Sleep(std::uint32_t milliseconds) override;

  void AdvanceMicros(std::uint64_t micros);
  void AdvanceMillis(std::uint64_t millis) { AdvanceMicros(millis * 1000); }

  // 2026-01-02 03:04:05 UTC: a fixed, recognisable start for tests.
  static std::chrono::system_clock::time_point DefaultEpoch();

private:
  std::chrono::system_clock::time_point epoch_;
  std::uint32_t tickBase_;
  std::atomic<std::uint64_t> micros_{0};
};

// The calendar fields of a moment in the system's local time zone (for dates and times shown to
// the user).
std::tm LocalCalendarTime(std::chrono::system_clock::time_point when);

}  // namespace quorix
