#pragma once
// The whole stack on the simulator: a virtual ECU of one profile behind the virtual adapter, the
// real adapter driver on the virtual clock, callbacks that record the report. Also used by
// bench_workers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "languages/Texts.h"
#include "platform/Clock.h"
#include "sim/boards/Simulator.h"
#include "testkit/RecordingCallbacks.h"
#include "usb2bdm/TUsb2bdm.h"
#include "workers/MemoryJob.h"

namespace quorix::testing {

// The six memory job kinds.
inline constexpr MemoryJobKind kReadExt{Memory::External, Direction::Read};
inline constexpr MemoryJobKind kReadInt{Memory::Internal, Direction::Read};
inline constexpr MemoryJobKind kReadSerial{Memory::SerialEeprom, Direction::Read};
inline constexpr MemoryJobKind kProgramExt{Memory::External, Direction::Program};
inline constexpr MemoryJobKind kProgramInt{Memory::Internal, Direction::Program};
inline constexpr MemoryJobKind kProgramSerial{Memory::SerialEeprom, Direction::Program};

// The boards the workers are tried on, by simulator profile.
struct TestBoard {
  const char* name;
  const char* profile;
};
inline constexpr TestBoard kMpc555Edc16{"Mpc555Edc16", "family-1"};     // Am29BL802C, EDC16 data lines
inline constexpr TestBoard kMpc555Plain{"Mpc555Plain", "family-32"};     // Am29BL802C, plain data lines
inline constexpr TestBoard kMpc561M58{"Mpc561M58", "family-64"};         // M58BW016DB at 0
inline constexpr TestBoard kMpc561Bdd{"Mpc561Bdd160", "family-69"};      // Am29BDD160G at 0
inline constexpr TestBoard kMpc563M58{"Mpc563M58", "family-98"};         // M58BW016DB at 0x800000
inline constexpr TestBoard kMpc563M58Edc16{"Mpc563M58Edc16", "family-96"};
inline constexpr TestBoard kEeprom32k{"Eeprom32k", "family-131"};       // 32 KB on a general-purpose select

// Flips every bit of the bytes at `offsets`: a block holding one needs an erase, not only a program.
inline void Flip(std::vector<std::uint8_t>& image, std::initializer_list<std::uint32_t> offsets) {
  for (const std::uint32_t offset : offsets) image[offset] = static_cast<std::uint8_t>(~image[offset]);
}

// The host's clock: the simulator's virtual clock, with the host's sleeps counted by length.
class CountingClock final : public Clock {
public:
  explicit CountingClock(VirtualClock& inner) : inner_(inner) {}
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  std::uint64_t MonotonicMicros() override { return inner_.MonotonicMicros(); }
  std::chrono::system_clock::time_point Now() override { return inner_.Now(); }
  void Sleep(std::uint32_t milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      ++sleeps_[milliseconds];
    }
    inner_.Sleep(milliseconds);
  }
  std::uint64_t Sleeps(std::uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    return sleeps_[milliseconds];
  }

private:
  VirtualClock& inner_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::uint64_t> sleeps_;
};

// Recording callbacks with a hook on every report text, called on the worker's thread before the
// worker goes on (tests move the virtual clock or ask for a stop there).
class RigCallbacks : public RecordingCallbacks {
public:
  std::function<void(const std::string&)> onText;
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override {
    RecordingCallbacks::OnReport(busy, progress, progress2, text);
    if (onText && !text.empty()) onText(text);
  }
};

class WorkerRig {
public:
  // `faults`: the simulator's fault text; exchanges count from the adapter's first write.
  explicit WorkerRig(const TestBoard& board, const std::string& faults = "") : board_(board) {
    std::string error;
    sim_ = sim::Simulator::Create(board.profile, {.faults = faults}, &error);
    if (!sim_) throw std::runtime_error(error);
    clock_ = std::make_unique<CountingClock>(sim_->HostClock());
    usb_ = std::make_unique<TUsb2bdm>(sim_->Device(), *clock_, texts_);
    usb_->SetCallbacks(&events_);
  }

  ~WorkerRig() { usb_->SetCallbacks(nullptr); }

  // Open, line initialisation, power-on and identification, as the main window's ON does.
  bool Connect() {
    if (!usb_->Open(kAdapterSerialNumber)) return false;
    usb_->Resync();
    if (!usb_->InitLines()) return false;
    usb_->Resync();
    usb_->PowerOn();
    usb_->IdentifyFamily();
    return usb_->TargetReady;
  }

  // The job's inputs as a test sets them (a single-memory read saves its own file unless told
  // not to); after a run that was not refused, Data holds what the job handed back (empty when
  // it failed).
  std::vector<std::uint8_t> Data;
  MemoryJobOptions Options{.SaveToOwnFile = true};

  // Runs the memory job on this thread, as a job of its own: the rig ends the job with its
  // outcome, as the commands do. False when refused (nothing ran, no job ended).
  bool Run(MemoryJobKind kind) {
    logStart_ = events_.Log().size();
    runStartMicros_ = Clock().MonotonicMicros();
    stop_ = std::stop_source();
    outcome_ = RunMemoryJob(*usb_, kind, Data, Options, stop_.get_token());
    if (outcome_.status == JobStatus::Refused) return false;
    Data = outcome_.Data;
    usb_->EndJob(outcome_);
    return true;
  }
  // The running job's stop request (from a report hook: the job runs on the test's thread).
  void RequestStop() { stop_.request_stop(); }
  const MemoryJobOutcome& Outcome() const { return outcome_; }

  // The report lines of the last run, from the worker's first own line (the empty line before its
  // title) on: what comes before belongs to power-on and identification.
  std::vector<std::string> RunReport(const std::string& title) const {
    const auto log = events_.Log();
    for (std::size_t i = logStart_ + 1; i < log.size(); ++i)
      if (log[i] == title) return {log.begin() + static_cast<std::ptrdiff_t>(i - 1), log.end()};
    return {};
  }
  std::vector<std::string> LogSinceRun() const {
    const auto log = events_.Log();
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(logStart_, log.size())), log.end()};
  }

  TUsb2bdm& Usb() { return *usb_; }
  RigCallbacks& Events() { return events_; }
  VirtualClock& Clock() { return sim_->HostClock(); }
  CountingClock& HostClock() { return *clock_; }
  sim::Simulator& Sim() { return *sim_; }
  const sim::ProfileFacts& Facts() const { return sim_->Facts(); }
  sim::LinkModel& Link() { return sim_->Link(); }
  sim::SimD2xx& D2xx() { return sim_->D2xx(); }
  sim::VirtualEcu& Ecu() { return sim_->Ecu(); }
  sim::FlashChip* Chip() { return sim_->ExternalChip(); }
  const TestBoard& Board() const { return board_; }
  std::uint64_t RunMicros() { return Clock().MonotonicMicros() - runStartMicros_; }
  // Where the external chip's first byte is on the microcontroller's bus.
  std::uint32_t ChipBase() const { return Facts().chipBase; }
  // The part name the chip driver reports ("Am29BDD160G" for either boot-block variant).
  std::string ChipName() const { return std::string(Facts().chip.substr(0, Facts().chip.find('-'))); }
  bool Mpc555() const { return Facts().mcu == sim::McuModel::kMpc555; }

  // The external flash as the microcontroller reads it.
  std::vector<std::uint8_t> ExternalView() {
    return sim_->ExternalWiring() ? sim_->ExternalWiring()->MicrocontrollerView() : std::vector<std::uint8_t>{};
  }
  // The chip's own contents (the EDC16 file view on EDC16 boards).
  std::vector<std::uint8_t> ChipContents() { return sim_->ExternalImage(); }
  std::vector<std::uint8_t> Eeprom() {
    const auto contents = sim_->Eeprom();
    return {contents.begin(), contents.end()};
  }

private:
  TestBoard board_;
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<CountingClock> clock_;
  Texts texts_;
  RigCallbacks events_;
  std::unique_ptr<TUsb2bdm> usb_;
  std::stop_source stop_;
  MemoryJobOutcome outcome_;
  std::size_t logStart_ = 0;
  std::uint64_t runStartMicros_ = 0;
};

}  // namespace quorix::testing
