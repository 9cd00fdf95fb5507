/*
 * Simulates the adapter's controller byte by byte. Receive runs the firmware's command loop as a
 * state machine. The bulk commands build frames in C++ and push them through Shift to the
 * TargetConnector. DoRunRoutine runs uploaded code on Hc11Core, which calls back through the
 * Hc11Bus overrides for register access and firmware entries. regs_ holds the port and SPI
 * latches, and ApplyLines turns them into connector levels, calling the target only for lines that
 * changed. Time is nowNs_ between commands and runStartNs_ plus core cycles while running_; each
 * target call or emitted byte first passes that time to the LinkModel.
 */
#include "sim/adapter/VirtualAdapter.h"

#include <algorithm>

namespace quorix::sim {

namespace {

// Frame headers as they reach DSDI: start bit, mode, control in the low three bits.
constexpr std::uint8_t kInstructionFrame = 0x04;
constexpr std::uint8_t kDataFrame = 0x05;

// The instructions the firmware feeds for its own commands.
constexpr std::uint32_t kLwzuR1R2Plus4 = 0x84220004;  // lwzu r1,4(r2)
constexpr std::uint32_t kMtsprDpdrR1 = 0x7C369BA6;    // mtspr DPDR,r1
constexpr std::uint32_t kNop = 0x60000000;
constexpr std::uint32_t kSthR1R2 = 0xB0220000;        // sth r1,0(r2)
constexpr std::uint32_t kMfsprR3Dpdr = 0x7C769AA6;    // mfspr r3,DPDR
constexpr std::uint32_t kSthuR3R2Plus2 = 0xB4620002;  // sthu r3,2(r2)

// 0x55 is ASCII 'U', the answer named in the command list.
constexpr std::uint8_t kAck = 0x55;
// 1024 words make the 4096 data bytes of a block read. 256 is the routine buffer loaded by 0xA2
// and programmed as 128 halfwords.
constexpr unsigned kBlockWords = 1024;
constexpr unsigned kBufferSize = 256;

}  // namespace

// The defaults of lines_ (supply off, reset asserted, DSCK and DSDI low) equal what ApplyLines
// would derive from the power-up registers. So the target is told every level once here, not only
// the changes.
VirtualAdapter::VirtualAdapter(TargetConnector& target, LinkModel& link) : target_(target), link_(link), core_(*this) {
  nowNs_ = link_.HostNowNs();
  PowerUp();
  link_.SetAdapterNow(nowNs_);
  target_.SetSupply(lines_.supply);
  target_.SetReset(lines_.reset);
  target_.SetDsck(lines_.dsck);
  target_.SetDsdi(lines_.dsdi);
}

void VirtualAdapter::PowerUp() {
  // The firmware's start-up: ECU off, reset held, port D bits 5..3 outputs, SPI master on at E/2.
  regs_.fill(0);
  // PowerUp leaves the core's RAM (the routine buffer), supplyFailed_ and lines_ as they are.
  regs_[kPortB] = 0x00;
  regs_[kPortD] = 0x38;
  regs_[kDdrd] = 0x38;
  regs_[kSpcr] = kSpe | kMstr;
  state_ = State::kIdle;
  argCount_ = 0;
  speed_ = 0;
  spiBusy_ = false;
  spifSeen_ = false;
  core_.Regs() = Hc11Core::Registers{};
}

void VirtualAdapter::WatchdogReset(std::uint64_t atNs) {
  ++counters_.watchdogResets;
  // Receive drops host bytes that arrive before hungUntilNs_. running_ is cleared before
  // ApplyLines so line changes are stamped with nowNs_ rather than core time.
  hungUntilNs_ = atNs;
  nowNs_ = std::max(nowNs_, atNs);
  running_ = false;
  PowerUp();
  link_.SetAdapterNow(nowNs_);
  if (lines_.dsdi) {  // MOSI takes the PD3 latch (high) again, low behind the inverting driver
    target_.SetDsdi(false);
    lines_.dsdi = false;
  }
  ApplyLines();
}

void VirtualAdapter::CutSupply() {
  supplyFailed_ = true;
  // supplyFailed_ is never cleared, so the supply also stays off through later watchdog resets.
  ApplyLines();
}

void VirtualAdapter::ApplyLines() {
  const std::uint8_t ddrd = regs_[kDdrd], portd = regs_[kPortD], spcr = regs_[kSpcr];
  // A port D pin that is not an output floats high through the line drivers' pull-ups.
  auto pin = [&](unsigned bit) { return (ddrd & (1u << bit)) ? (portd & (1u << bit)) != 0 : true; };
  // At power-up, DDRD 0x38 and PORTD 0x38 make pin(5) true, so reset is asserted. The SPI is on
  // with CPOL clear, so DSCK is low. A PD bit left as an input reads true, so with the SPI off and
  // PD3 an input, DSDI goes low.
  Lines next;
  next.supply = (regs_[kPortB] & 0x02) && !supplyFailed_;
  next.reset = pin(5);
  const bool spiOn = spcr & kSpe;
  next.dsck = spiOn ? (spcr & kCpol) != 0 : pin(4);
  next.dsdi = spiOn ? lines_.dsdi : !pin(3);

  link_.SetAdapterNow(running_ ? CoreNowNs() : nowNs_);
  // Reset is sent last. A release in the same update therefore reaches the target after DSCK and
  // DSDI already hold their new levels.
  if (next.supply != lines_.supply) target_.SetSupply(next.supply);
  if (next.dsck != lines_.dsck) target_.SetDsck(next.dsck);
  if (next.dsdi != lines_.dsdi) target_.SetDsdi(next.dsdi);
  if (next.reset != lines_.reset) target_.SetReset(next.reset);
  lines_ = next;
}

std::uint8_t VirtualAdapter::Shift(std::uint8_t spiByte) {
  ++counters_.frames;
  link_.SetAdapterNow(running_ ? CoreNowNs() : nowNs_);
  const std::uint8_t spcr = regs_[kSpcr];
  // DSCK returns to the clock polarity after each byte. The shift itself drives the target, so
  // lines_ is updated here without separate SetDsck or SetDsdi calls.
  lines_.dsck = (spcr & kCpol) != 0;
  // Without SCK as an output no clock reaches the target and MISO stays pulled up.
  if (!(regs_[kDdrd] & 0x10)) return 0xFF;
  // Bit 0 goes out last (most significant first) and MOSI keeps it, inverted on DSDI. The byte is
  // inverted for the target, and the reply is returned as sampled.
  lines_.dsdi = !(spiByte & 0x01);
  return target_.ShiftByte(static_cast<std::uint8_t>(~spiByte));
}

std::uint8_t VirtualAdapter::Shift(const std::uint8_t spiBytes[5], std::uint8_t reply[5]) {
  // Five bytes are counted even when no clock reaches the target.
  counters_.frames += 5;
  // The frame takes effect with its last byte: the target sees that moment.
  link_.SetAdapterNow(running_ ? CoreNowNs() : nowNs_);
  lines_.dsck = (regs_[kSpcr] & kCpol) != 0;
  if (!(regs_[kDdrd] & 0x10)) {
    std::fill(reply, reply + 5, std::uint8_t{0xFF});
    return 0xFF;
  }
  lines_.dsdi = !(spiBytes[4] & 0x01);
  std::uint8_t dsdi[5];
  for (unsigned i = 0; i < 5; ++i) dsdi[i] = static_cast<std::uint8_t>(~spiBytes[i]);
  target_.ShiftFrame(dsdi, reply);
  return reply[0];
}

void VirtualAdapter::Frame(std::uint8_t header, std::uint32_t data, std::uint8_t reply[5]) {
  // The line driver inverts each byte on its way; the SPI sends the inverse so DSDI gets these.
  const std::uint8_t spi[5] = {static_cast<std::uint8_t>(~header), static_cast<std::uint8_t>(~(data >> 24)),
                               static_cast<std::uint8_t>(~(data >> 16)), static_cast<std::uint8_t>(~(data >> 8)),
                               static_cast<std::uint8_t>(~data)};
  // Time advances before the shift so the target sees the end of the frame. At speed 0 a byte
  // takes 20 cycles (10 µs) and a frame 50 µs; at speed 100 a byte takes 520 cycles (260 µs).
  nowNs_ += 5 * FirmwareByteNs();
  Shift(spi, reply);
}

void VirtualAdapter::Emit(std::uint8_t byte) {
  link_.EmitToHost(byte, running_ ? CoreNowNs() : nowNs_);
}

void VirtualAdapter::HangFrom(std::uint64_t startNs) {
  // 2^21 cycles of 500 ns put the reset about 1.05 s after startNs.
  WatchdogReset(startNs + kCopPeriodCycles * kCycleNs);
}

void VirtualAdapter::Receive(std::uint8_t byte, std::uint64_t arrivalNs) {
  // Bytes that arrive during a hang change no state at all, not even nowNs_.
  if (arrivalNs < hungUntilNs_) {
    ++counters_.bytesLost;
    return;
  }
  nowNs_ = std::max(nowNs_, arrivalNs);
  switch (state_) {
    case State::kIdle:
      switch (byte) {
        case 0xA0:
          state_ = State::kSpeed;
          break;
        case 0xA2:
          state_ = State::kLoad;
          argCount_ = 0;
          break;
        case 0xA4:
          state_ = State::kShift;
          argCount_ = 0;
          break;
        case 0xA5:
          ++counters_.commands;
          DoBlockRead();
          break;
        case 0xA6:
          ++counters_.commands;
          DoProgramBuffer();
          break;
        case 0xA7:
          state_ = State::kRunKey;
          break;
        default:
          break;  // zeros (resync) and unknown codes
      }
      break;
    case State::kSpeed:
      state_ = State::kIdle;
      ++counters_.commands;
      // Speed bytes above 100 are clamped to 100; 0 is the fastest.
      speed_ = std::min(byte, kMaxSpeed);
      Emit(kAck);
      break;
    case State::kLoad:
      // Bytes go to offsets 0..255 from 0x0100, and the ack comes only after the 256th byte.
      core_.Ram()[kRoutineAddress + argCount_] = byte;
      if (++argCount_ == kBufferSize) {
        state_ = State::kIdle;
        ++counters_.commands;
        Emit(kAck);
      }
      break;
    case State::kShift:
      shiftBytes_[argCount_] = byte;
      if (++argCount_ == shiftBytes_.size()) {
        state_ = State::kIdle;
        ++counters_.commands;
        DoShift();
      }
      break;
    case State::kRunKey:
      state_ = State::kIdle;
      // A second byte other than 0xA5 is consumed and the command is dropped without an answer.
      if (byte == 0xA5) {
        ++counters_.commands;
        DoRunRoutine();
      }
      break;
  }
}

void VirtualAdapter::DoShift() {
  // With the SPI off or not master, the firmware would wait forever, so the command ends in a
  // watchdog reset.
  if (!SpiReady()) return HangFrom(nowNs_);
  std::uint8_t reply[5];
  nowNs_ += 5 * FirmwareByteNs();
  Shift(shiftBytes_.data(), reply);
  for (std::uint8_t b : reply) Emit(b);
}

void VirtualAdapter::DoBlockRead() {
  if (!SpiReady()) return HangFrom(nowNs_);
  // Each lwzu frame clocks out what the previous mtspr left in DPDR: the first one the stale
  // content the host's last frame left, the final nop the last word.
  std::uint8_t reply[5];
  // Each word takes two frames: lwzu replies are emitted and mtspr replies are dropped. 1024 lwzu
  // frames plus the final nop give 1025 × 4 = 4100 bytes: 4 stale bytes, 4096 data bytes, then the
  // ack.
  for (unsigned k = 0; k < kBlockWords; ++k) {
    Frame(kInstructionFrame, kLwzuR1R2Plus4, reply);
    for (unsigned i = 1; i < 5; ++i) Emit(reply[i]);
    Frame(kInstructionFrame, kMtsprDpdrR1, reply);
  }
  Frame(kInstructionFrame, kNop, reply);
  for (unsigned i = 1; i < 5; ++i) Emit(reply[i]);
  Emit(kAck);
}

void VirtualAdapter::DoProgramBuffer() {
  if (!SpiReady()) return HangFrom(nowNs_);
  const std::uint8_t* buffer = core_.Ram() + kRoutineAddress;
  std::uint8_t reply[5];
  // Each halfword takes four frames, 512 in all. Replies are discarded and only the ack reaches
  // the host. The data frame puts buffer[i] in the high byte, so bytes 0x12, 0x34 give 0x1234.
  for (unsigned i = 0; i < kBufferSize; i += 2) {
    Frame(kInstructionFrame, kSthR1R2, reply);
    Frame(kInstructionFrame, kMfsprR3Dpdr, reply);
    Frame(kDataFrame, static_cast<std::uint32_t>((buffer[i] << 8) | buffer[i + 1]), reply);
    Frame(kInstructionFrame, kSthuR3R2Plus2, reply);
  }
  Emit(kAck);
}

void VirtualAdapter::DoRunRoutine() {
  Hc11Core::Registers& r = core_.Regs();
  r = Hc11Core::Registers{};
  r.x = Hc11Core::kRegisterBase;
  r.sp = 0x00FF;
  // JSR 0x0100 at 0xB6A0: the return address is the monitor entry.
  core_.Push8(static_cast<std::uint8_t>(kEntryMonitor));
  core_.Push8(static_cast<std::uint8_t>(kEntryMonitor >> 8));
  r.pc = kRoutineAddress;
  core_.ResetCycles();
  core_.AddCycles(6);
  runStartNs_ = nowNs_;
  running_ = true;
  spiBusy_ = false;
  spifSeen_ = false;

  // Run is capped at the COP period, and any stop other than reaching the monitor counts as a
  // hang. The watchdog time is then measured from runStartNs_, not from where the routine stopped.
  const Hc11Stop stop = core_.Run(kCopPeriodCycles);
  ++counters_.routineRuns;
  counters_.routineCycles += core_.Cycles();
  if (stop == Hc11Stop::kMonitor) {
    nowNs_ = CoreNowNs();
    running_ = false;
    return;
  }
  HangFrom(runStartNs_);
}

FirmwareAction VirtualAdapter::CallFirmware(std::uint16_t address, Hc11Core& cpu) {
  switch (address) {
    case kEntrySendToHost:
      cpu.AddCycles(12);
      Emit(cpu.Regs().a);
      return FirmwareAction::kReturn;
    case kEntryFrameByte:
      if (!SpiReady()) return FirmwareAction::kHang;
      // Cycles are added before Shift so the byte reaches the target at the end of its time. At
      // speed 10 a byte costs 70 cycles, 35 µs.
      cpu.AddCycles(kFirmwareByteCycles + kSpeedStepCycles * speed_);
      cpu.Regs().a = Shift(cpu.Regs().a);
      return FirmwareAction::kReturn;
    case kEntryMonitor:
      Emit(kAck);
      return FirmwareAction::kMonitor;
    default:
      return FirmwareAction::kHang;  // firmware code the model does not have
  }
}

std::uint8_t VirtualAdapter::ReadRegister(std::uint8_t offset) {
  // SPIF is set lazily. A transfer counts as done once the core's cycle count reaches
  // spiDoneCycle_, which is checked on each register access.
  if (spiBusy_ && core_.Cycles() >= spiDoneCycle_) {
    spiBusy_ = false;
    regs_[kSpsr] |= kSpif;
  }
  switch (offset) {
    case kSpsr:
      if (regs_[kSpsr] & kSpif) spifSeen_ = true;
      return regs_[kSpsr];
    case kSpdr:
      // SPIF and WCOL clear only when SPSR was read with SPIF set and SPDR is accessed afterwards,
      // in that order.
      if (spifSeen_ && (regs_[kSpsr] & kSpif)) {
        regs_[kSpsr] &= static_cast<std::uint8_t>(~(kSpif | kWcol));
        spifSeen_ = false;
      }
      return spiReceived_;
    case kPortD: {
      const std::uint8_t ddrd = regs_[kDdrd];
      // Output bits read their latch, input bits read 1 through the pull-ups, and only bits 0..5
      // exist. With DDRD 0x38 and PORTD 0x18 the result is 0x18 | 0x07 = 0x1F.
      return static_cast<std::uint8_t>(((regs_[kPortD] & ddrd) | ~ddrd) & 0x3F);
    }
    case kTcntHigh:
    case kTcntLow: {
      // The free-running timer counts E cycles (prescaler 1 after reset).
      const std::uint64_t count = CoreNowNs() / kCycleNs;
      return static_cast<std::uint8_t>(offset == kTcntHigh ? count >> 8 : count);
    }
    default:
      return regs_[offset];
  }
}

void VirtualAdapter::WriteRegister(std::uint8_t offset, std::uint8_t value) {
  if (spiBusy_ && core_.Cycles() >= spiDoneCycle_) {
    spiBusy_ = false;
    regs_[kSpsr] |= kSpif;
  }
  switch (offset) {
    case kPortB:
    case kSpcr:
      regs_[offset] = value;
      ApplyLines();
      break;
    case kPortD:
    case kDdrd:
      regs_[offset] = value & 0x3F;
      ApplyLines();
      break;
    case kSpsr:
      break;  // read-only
    case kSpdr: {
      if (spifSeen_ && (regs_[kSpsr] & kSpif)) {
        regs_[kSpsr] &= static_cast<std::uint8_t>(~(kSpif | kWcol));
        spifSeen_ = false;
      }
      // A write while the SPI is not enabled as master does nothing.
      if (!SpiReady()) break;
      // A write during a transfer sets WCOL and is not sent.
      if (spiBusy_) {
        regs_[kSpsr] |= kWcol;
        break;
      }
      static constexpr std::uint64_t kCyclesPerBit[4] = {2, 4, 16, 32};
      spiReceived_ = Shift(value);
      spiBusy_ = true;
      // The low two SPCR bits choose 2, 4, 16 or 32 E cycles per bit; SPR 0 gives 16 cycles per
      // byte. The target exchange happens at once, and only SPIF is delayed until then.
      spiDoneCycle_ = core_.Cycles() + 8 * kCyclesPerBit[regs_[kSpcr] & 0x03];
      break;
    }
    default:
      regs_[offset] = value;
      break;
  }
}

}  // namespace quorix::sim
