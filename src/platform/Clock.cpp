#include "platform/Clock.h"

#include <thread>

namespace quorix {

std::tm LocalCalendarTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local;
}

namespace {
const auto kProcessStart = std::chrono::steady_clock::now();
}

std::uint32_t RealClock::TickCount() { return static_cast<std::uint32_t>(MonotonicMicros() / 1000); }

std::uint64_t RealClock::MonotonicMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kProcessStart)
          .count());
}

std::chrono::system_clock::time_point RealClock::Now() { return std::chrono::system_clock::now(); }

void RealClock::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point epoch, std::uint32_t tickBase)
    : epoch_(epoch), tickBase_(tickBase) {}

std::uint32_t VirtualClock::TickCount() {
  return tickBase_ + static_cast<std::uint32_t>(micros_.load() / 1000);
}

std::uint64_t VirtualClock::MonotonicMicros() { return micros_.load(); }

std::chrono::system_clock::time_point VirtualClock::Now() {
  return epoch_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::microseconds(micros_.load()));
}

void VirtualClock::Sleep(std::uint32_t milliseconds) {
  AdvanceMicros(static_cast<std::uint64_t>(milliseconds) * 1000);
  // Let other threads run: a virtual sleep must still give way like a real one.
  std::this_thread::yield();
}

void VirtualClock::AdvanceMicros(std::uint64_t micros) { micros_.fetch_add(micros); }

std::chrono::system_clock::time_point VirtualClock::DefaultEpoch() {
  // 2026-01-02 03:04:05 UTC
  return std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));
}

}  // namespace quorix
