#pragma once
// The USB-to-BDM adapter: a 68HC11 (E clock 2 MHz) whose firmware reads commands from the USB
// bridge's serial side and drives the ECU's BDM connector.
//
// Command loop (bytes from the host):
//   0xA0 s        speed: s clamped to 100 (0 fastest); answers 'U'
//   0xA2 + 256    stores the bytes in the routine buffer at 0x0100; answers 'U'
//   0xA4 + 5      shifts the five bytes over SPI to the development port; answers the five
//                 bytes clocked back (ready bit, two status bits, then the data)
//   0xA5          block read: 1024 words through r2 (the host sets r2 = start - 4); answers the
//                 4 bytes left in the port's shift register, the 4096 data bytes, then 'U'
//   0xA6          programs the buffer as 128 halfwords (command in r1, address pointer in r2,
//                 advanced on the target); answers 'U'
//   0xA7 0xA5     runs the routine at 0x0100 (X = 0x1000, the register block); the routine ends
//                 by reaching the monitor entry, which answers 'U'. A second byte other than
//                 0xA5 abandons the command.
//   anything else is ignored; zero bytes are the host's resync pattern.
//
// Firmware entry points a routine may call (JSR):
//   0xB640  sends accumulator A to the host (B, X, Y kept)
//   0xB650  exchanges A with the development port over SPI: A goes out (one frame byte in the
//           inverted line form), the byte clocked back comes in A (B, X, Y kept). With the SPI
//           off the firmware waits for a transfer that never ends.
//   0xB6A3  back to the command loop, which answers 'U'. The firmware starts a routine with
//           JSR 0x0100 from 0xB6A0, so a routine's top-level RTS arrives here too.
//
// Wiring, inferred from the line routines (they set PD5, PD4, PD3 for "lines idle", release the
// target by clearing PD5 while PD4 stays set, and switch the ECU with PB1): PB1 set = ECU supply
// on; PD5 set = reset asserted (an inverting transistor on the reset line); PD4 (SCK) drives DSCK
// directly, so DSCK is high while reset is released, as debug entry needs; PD3 (MOSI) reaches
// DSDI through an inverting line driver, which makes DSDI low at that moment and is why frame
// bytes travel inverted; PD2 (MISO) reads DSDO as it is. While the SPI is on it owns PD4/PD3
// (DSCK idles at the clock polarity, DSDI keeps the last bit shifted).
//
// A routine that meets an unknown opcode, hangs in the firmware or runs longer than the COP
// watchdog period never answers: the watchdog then resets the controller, whose firmware comes
// back up with the lines in their power-up state (ECU supply off, reset asserted, SPI on).
// Bytes that arrive while it hangs are lost.

#include <array>
#include <cstdint>

#include "sim/adapter/Hc11Core.h"
#include "sim/adapter/LinkModel.h"
#include "sim/adapter/TargetConnector.h"

namespace quorix::sim {

struct AdapterCounters {
  std::uint64_t commands = 0;  // commands completed (including ones that hung)
  std::uint64_t frames = 0;    // SPI bytes exchanged with the development port
  std::uint64_t routineRuns = 0;
  std::uint64_t routineCycles = 0;   // E cycles spent in uploaded routines
  std::uint64_t watchdogResets = 0;  // hung routines or firmware
  std::uint64_t bytesLost = 0;       // received while hung
};

class VirtualAdapter final : private Hc11Bus {
public:
  static constexpr std::uint64_t kCycleNs = 500;               // E clock 2 MHz
  static constexpr std::uint64_t kCopPeriodCycles = 1u << 21;  // COP watchdog, rate 3: ~1.05 s
  static constexpr std::uint16_t kEntrySendToHost = 0xB640;
  static constexpr std::uint16_t kEntryFrameByte = 0xB650;
  static constexpr std::uint16_t kEntryMonitor = 0xB6A3;
  static constexpr std::uint16_t kRoutineAddress = 0x0100;
  static constexpr std::uint8_t kMaxSpeed = 100;
  // One frame byte sent by the firmware: SPI transfer at E/2 plus the loop around it, and a
  // delay loop of 5 cycles per speed step.
  static constexpr std::uint64_t kFirmwareByteCycles = 20;
  static constexpr std::uint64_t kSpeedStepCycles = 5;

  // The target must outlive the adapter. The adapter starts in its power-up state and drives
  // every line of the connector once.
  VirtualAdapter(TargetConnector& target, LinkModel& link);

  // One byte from the host, complete at the adapter's serial input at `arrivalNs`.
  void Receive(std::uint8_t byte, std::uint64_t arrivalNs);

  // The ECU supply fails for good (injected power cut): the supply line goes off and stays off.
  void CutSupply();

  std::uint8_t Speed() const { return speed_; }
  const std::uint8_t* RoutineBuffer() { return core_.Ram() + kRoutineAddress; }
  std::uint64_t NowNs() const { return nowNs_; }
  const AdapterCounters& Counters() const { return counters_; }
  // Port latches and SPI control as the routines left them.
  std::uint8_t PortB() const { return regs_[kPortB]; }
  std::uint8_t PortD() const { return regs_[kPortD]; }
  std::uint8_t Spcr() const { return regs_[kSpcr]; }

private:
  static constexpr std::uint8_t kPortB = 0x04, kPortD = 0x08, kDdrd = 0x09, kSpcr = 0x28, kSpsr = 0x29, kSpdr = 0x2A,
                                kTcntHigh = 0x0E, kTcntLow = 0x0F;
  static constexpr std::uint8_t kSpe = 0x40, kMstr = 0x10, kCpol = 0x08, kSpif = 0x80, kWcol = 0x40;

  enum class State : std::uint8_t { kIdle, kSpeed, kLoad, kShift, kRunKey };

  // Hc11Bus
  std::uint8_t ReadRegister(std::uint8_t offset) override;
  void WriteRegister(std::uint8_t offset, std::uint8_t value) override;
  FirmwareAction CallFirmware(std::uint16_t address, Hc11Core& cpu) override;

  void PowerUp();
  void WatchdogReset(std::uint64_t atNs);
  void ApplyLines();
  bool SpiReady() const { return (regs_[kSpcr] & (kSpe | kMstr)) == (kSpe | kMstr); }
  std::uint64_t FirmwareByteNs() const { return (kFirmwareByteCycles + kSpeedStepCycles * speed_) * kCycleNs; }
  // One SPI byte on the development port as it leaves the SPI data register.
  std::uint8_t Shift(std::uint8_t spiByte);
  // Five in a row, as the firmware sends a frame; the same as five single bytes.
  std::uint8_t Shift(const std::uint8_t spiBytes[5], std::uint8_t reply[5]);
  // A firmware-built frame: header bits (start/mode/control) and 32 data bits.
  void Frame(std::uint8_t header, std::uint32_t data, std::uint8_t reply[5]);
  void Emit(std::uint8_t byte);
  std::uint64_t CoreNowNs() const { return runStartNs_ + core_.Cycles() * kCycleNs; }

  void DoShift();
  void DoBlockRead();
  void DoProgramBuffer();
  void DoRunRoutine();
  // The firmware waits for a transfer that never completes.
  void HangFrom(std::uint64_t startNs);

  TargetConnector& target_;
  LinkModel& link_;
  Hc11Core core_;
  std::array<std::uint8_t, 64> regs_{};

  State state_ = State::kIdle;
  unsigned argCount_ = 0;
  std::array<std::uint8_t, 5> shiftBytes_{};
  std::uint8_t speed_ = 0;
  std::uint64_t nowNs_ = 0;
  std::uint64_t hungUntilNs_ = 0;
  bool running_ = false;
  std::uint64_t runStartNs_ = 0;
  bool supplyFailed_ = false;

  // SPI as the running routine sees it.
  bool spiBusy_ = false;
  std::uint64_t spiDoneCycle_ = 0;
  bool spifSeen_ = false;
  std::uint8_t spiReceived_ = 0xFF;

  // Line levels last driven on the connector.
  struct Lines {
    bool supply = false, reset = true, dsck = false, dsdi = false;
  } lines_;

  AdapterCounters counters_;
};

}  // namespace quorix::sim
