#include "sim/ecu/Usiu.h"

#include "sim/ecu/RegisterLanes.h"

namespace quorix::sim {

namespace {

// SGPIOCR group direction bits for SGPIODT1 (data pins D0..31, a byte per group).
struct GroupDirection {
  std::uint32_t pins;
  std::uint32_t directionBit;
};
constexpr GroupDirection kDataGroups[] = {
    {0xFF000000, 0x8000}, {0x00FF0000, 0x4000}, {0x0000FF00, 0x2000}, {0x000000FF, 0x1000}};
// SGPIODT2: SGPIOC0..7 each have their own direction bit (SDDRC, same position in SGPIOCR);
// the address pins A8..31 go by byte groups.
constexpr GroupDirection kAddressGroups[] = {{0x00FF0000, 0x0800}, {0x0000FF00, 0x0400}, {0x000000FF, 0x0200}};

// Multiplexed pins: SGPIOC0..3 share pins with IRQ0..3 and are GPIO only with SIUMCR MLRC = 0b10;
// SGPIOC6 shares FRZ/PTR and is GPIO only with GPC = 0b01.
struct PinFunction {
  std::uint32_t pins;
  std::uint32_t siumcrField;
  std::uint32_t gpioValue;
};
constexpr PinFunction kSgpioCFunctions[] = {{0xF0000000, 0x00000C00, 0x00000800}, {0x02000000, 0x00060000, 0x00020000}};

constexpr std::uint32_t kSypcrWatchdogFields = 0xFFFF000F;  // SWTC, SWF, SWE, SWRI, SWP: written once
constexpr std::uint32_t kSypcrSwe = 0x4;
constexpr std::uint32_t kSypcrSwf = 0x8;
constexpr std::uint32_t kSypcrSwp = 0x1;

}  // namespace

Usiu::Usiu(Clock& clock, McuBoard& board, std::uint32_t systemClockHz)
    : clock_(clock), board_(board), systemClockHz_(systemClockHz ? systemClockHz : 1) {}

void Usiu::Reset(std::uint32_t siumcr) {
  regs_.fill(0);
  Reg(kSiumcr) = siumcr;
  Reg(kSypcr) = kSypcrReset;
  sypcrWritten_ = false;
  lastSwsr_ = 0;
  RestartWatchdog();
}

void Usiu::RestartWatchdog() {
  watchdogStart_ = clock_.MonotonicMicros();
}

std::uint64_t Usiu::WatchdogPeriodMicros() const {
  const std::uint32_t sypcr = Reg(kSypcr);
  std::uint64_t counts = sypcr >> 16;
  if (sypcr & kSypcrSwp) counts *= 2048;  // prescaler
  return counts * 1'000'000 / systemClockHz_;
}

bool Usiu::WatchdogExpired(bool frozen) {
  const std::uint32_t sypcr = Reg(kSypcr);
  if (!frozen || !(sypcr & kSypcrSwe) || (sypcr & kSypcrSwf)) return false;
  return clock_.MonotonicMicros() - watchdogStart_ >= WatchdogPeriodMicros();
}

std::uint32_t Usiu::OutputMask(PinPort port) const {
  const std::uint32_t control = Reg(kSgpioCr);
  std::uint32_t mask = 0;
  if (port == PinPort::kSgpioData1) {
    for (const auto& g : kDataGroups)
      if (control & g.directionBit) mask |= g.pins;
  } else if (port == PinPort::kSgpioData2) {
    mask = control & 0xFF000000;
    for (const auto& f : kSgpioCFunctions)
      if ((Reg(kSiumcr) & f.siumcrField) != f.gpioValue) mask &= ~f.pins;
    for (const auto& g : kAddressGroups)
      if (control & g.directionBit) mask |= g.pins;
  }
  return mask;
}

bool Usiu::Drives(PinPort port, std::uint32_t mask, bool& level) const {
  if (port != PinPort::kSgpioData1 && port != PinPort::kSgpioData2) return false;
  if ((OutputMask(port) & mask) != mask) return false;
  const std::uint32_t data = Reg(port == PinPort::kSgpioData1 ? kSgpioDt1 : kSgpioDt2);
  level = (data & mask) != 0;
  return true;
}

bool Usiu::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  const std::uint32_t word = offset & ~3u;
  std::uint32_t reg = Reg(word);
  if (word == kSgpioDt1 || word == kSgpioDt2) {
    // Output pins read back their latch, inputs the level on the pin.
    const PinPort port = word == kSgpioDt1 ? PinPort::kSgpioData1 : PinPort::kSgpioData2;
    const std::uint32_t out = OutputMask(port);
    reg = (reg & out) | (board_.InputLevels(port) & ~out);
  } else if (word == kSwsrWord) {
    reg = 0;  // SWSR reads as zero
  }
  value = ExtractLanes(reg, offset, width);
  return true;
}

bool Usiu::Write(std::uint32_t offset, std::uint32_t value, unsigned width) {
  const std::uint32_t word = offset & ~3u;
  WriteRegister(word, MergeLanes(Reg(word), offset, width, value), LaneMask(offset, width));
  return true;
}

void Usiu::WriteRegister(std::uint32_t word, std::uint32_t merged, std::uint32_t lanes) {
  switch (word) {
    case kSypcr:
      // The watchdog fields take the first write after reset only; the bus monitor stays writable.
      if (sypcrWritten_) merged = (merged & ~kSypcrWatchdogFields) | (Reg(kSypcr) & kSypcrWatchdogFields);
      sypcrWritten_ = true;
      Reg(kSypcr) = merged;
      RestartWatchdog();
      return;
    case kSwsrWord:
      if (lanes & 0xFFFF) {
        // Service: 0x556C then 0xAA39 reloads the watchdog.
        const auto swsr = static_cast<std::uint16_t>(merged & 0xFFFF);
        if (swsr == 0xAA39 && lastSwsr_ == 0x556C) RestartWatchdog();
        lastSwsr_ = swsr;
      }
      return;
    case kSiumcr:
    case kSgpioDt1:
    case kSgpioDt2:
    case kSgpioCr:
      Reg(word) = merged;
      board_.PinsChanged();
      return;
    default:
      Reg(word) = merged;
  }
}

}  // namespace quorix::sim
