#pragma once
// The adapter's command protocol (commands 0xA0..0xA7) and the BDM primitives built on it.
// CCommunication is the base of the microcontroller models and external flash drivers; the
// adapter driver TUsb2bdm derives from it too, so both speak the same wire behaviour over the
// same device, each with its own frame queue (filled only inside a QueuedRun). Nothing here
// raises: every operation returns a success flag. Every reply is judged where it arrives (its
// length, its status bits, its acknowledge); a reply that is missing, short, damaged or arrives
// late is a link fault, counted for the channels of the device together. After a failed exchange
// Recover() brings the link and the development port back to a known state, and a step tried once
// more after it (WithOneRecovery) starts from its beginning.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "communication/ReportSink.h"
#include "platform/Clock.h"
#include "platform/D2xxApi.h"

namespace quorix {

// What the channels of one device share about its link: the faults seen and the recoveries made.
struct LinkHealth {
  // Replies that were missing, short, damaged or out of place (not the target's own answers).
  std::uint64_t linkFaults = 0;
  // Recoveries begun; each echoes a pattern of its own, so no stale reply passes for its echo.
  std::uint64_t recoveries = 0;
  // The last recovery found no port that answers in step, and no clean reply has come since:
  // another one would only wait as long again.
  bool unreachable = false;
  // A link fault came after the last recovery (perhaps in an exchange whose result nobody looked
  // at): what follows may be out of step until the link is recovered.
  bool inDoubt = false;
  // Told when a step is tried once more after a recovery (a report line); may be empty.
  std::function<void()> onRetry;
};

// What every command channel works through. The references outlive every channel.
struct AdapterLink {
  D2xxApi& d2xx;
  Clock& clock;
  ReportSink& events;
  // Shared by the channels of one adapter; null: the channel keeps its own.
  LinkHealth* health = nullptr;
};

// Adapter command codes.
inline constexpr std::uint8_t cmdSetSpeed = 0xA0;
inline constexpr std::uint8_t cmdLoadRoutine = 0xA2;
inline constexpr std::uint8_t cmdBdmShift = 0xA4;
inline constexpr std::uint8_t cmdReadBlock = 0xA5;
inline constexpr std::uint8_t cmdProgramBuffer = 0xA6;
inline constexpr std::uint8_t cmdRunRoutine = 0xA7;
inline constexpr std::uint8_t kAcknowledge = 0x55;  // 'U'

inline constexpr std::uint32_t kStandingReadTimeoutMs = 200;
// The latest a reply is waited for after a failure before the link counts as quiet: a reply may
// come up to 3 s late (USB host controllers and hubs that hold a transfer back), plus the
// longest reply on the wire (a block read: about 0.2 s of target time and 4101 bytes).
inline constexpr std::uint32_t kLateReplyWaitMs = 3500;
inline constexpr std::size_t kRoutineSize = 256;
inline constexpr std::size_t kBlockSize = 4096;
// One cmdBdmShift request: the command code and the five frame bytes.
inline constexpr std::size_t kBdmFrameSize = 6;

// PowerPC instructions fed to the frozen CPU.
namespace ppc {
inline constexpr std::uint32_t MfsprR1Dpdr = 0x7C369AA6;
inline constexpr std::uint32_t MfsprR2Dpdr = 0x7C569AA6;
inline constexpr std::uint32_t MfsprR3Dpdr = 0x7C769AA6;
inline constexpr std::uint32_t MfsprR4Dpdr = 0x7C969AA6;
inline constexpr std::uint32_t MfsprR5Dpdr = 0x7CB69AA6;
inline constexpr std::uint32_t MfsprR6Dpdr = 0x7CD69AA6;
inline constexpr std::uint32_t MfsprR7Dpdr = 0x7CF69AA6;
inline constexpr std::uint32_t MtsprDpdrR1 = 0x7C369BA6;
inline constexpr std::uint32_t LwzR1R2 = 0x80220000;
inline constexpr std::uint32_t LhzR1R2 = 0xA0220000;
inline constexpr std::uint32_t StwR3R2 = 0x90620000;
inline constexpr std::uint32_t SthR3R2 = 0xB0620000;
inline constexpr std::uint32_t StbR3R2 = 0x98620000;
inline constexpr std::uint32_t Nop = 0x60000000;
// SPR number split into its two 5-bit halves, as the mfspr/mtspr encodings want it.
constexpr std::uint32_t SprField(std::uint32_t n) { return ((n & 31u) << 16) | ((n >> 5) << 11); }
constexpr std::uint32_t MfsprR1(std::uint32_t n) { return 0x7C2002A6u | SprField(n); }
constexpr std::uint32_t MtsprR2(std::uint32_t n) { return 0x7C4003A6u | SprField(n); }
inline constexpr std::uint32_t SprDpdr = 630;
inline constexpr std::uint32_t SprPvr = 287;
inline constexpr std::uint32_t SprImmr = 638;
}  // namespace ppc

class CCommunication {
public:
  CCommunication(const AdapterLink& link, FtHandle handle);
  virtual ~CCommunication() = default;
  CCommunication(const CCommunication&) = delete;
  CCommunication& operator=(const CCommunication&) = delete;

  // --- adapter command protocol ---
  // One development-port transaction. In: header bits and payload. Out: mode/control := the two
  // status bits, data := returned data (also on a false result when a reply came). True when the
  // reply came whole and the target was ready. A shift that sends a queued run along reads a reply
  // per frame and judges each: every earlier one must also show valid data or null.
  bool BdmShift(bool& mode, bool& control, std::uint32_t& data);
  // Instruction frame; true for the statuses valid data (0,0) and null (1,1).
  bool BdmExec(std::uint32_t instruction, std::uint32_t& data);
  bool BdmExec(std::uint32_t instruction) {
    std::uint32_t ignored = 0;
    return BdmExec(instruction, ignored);
  }
  // Data frame; true for the statuses valid data and null.
  bool BdmData(std::uint32_t value);
  // Refused (nothing sent) unless exactly 256 bytes.
  bool LoadRoutine(std::span<const std::uint8_t> bytes);
  bool RunRoutine();
  // Runs the loaded routine, reads up to `count` data bytes into `buffer` (count := bytes read),
  // then the acknowledge; the read time-out is `timeoutMs` for both reads.
  bool RunRoutineRead(std::uint8_t* buffer, std::uint32_t& count, std::uint32_t timeoutMs);
  bool ProgramBuffer();
  // 512 zero bytes, 100 ms, purge both buffers. Nothing when closed.
  void Resync();

  // --- faults and recovery ---
  // Link faults seen so far on this device (all its channels).
  std::uint64_t LinkFaults() const { return Health().linkFaults; }
  // After a failed exchange: Resync, wait out and drop a late reply, settle the development port
  // whatever the core was waiting for, and prove the link in step with an echo of a fresh pattern
  // through r1. r1 and a register the core was loading are overwritten. False when the target
  // does not answer in step (a second round follows an echo that came back wrong), and at once
  // while no clean reply has come since the last recovery that failed.
  bool Recover();
  // Resync and wait out a late reply only: for the moments the target is not in debug mode.
  void RecoverLink();
  // Runs `step`; when a link fault happened during it, recovers and runs it once more from its
  // start. A step that fails on the target's own answer (a bus error, a port not ready) is not
  // repeated. A link fault left over from before the step is recovered from first. True when the
  // last run succeeded without a link fault.
  bool WithOneRecovery(const std::function<bool()>& step);
  // The same, with `prepare` run after the recovery and before the second run: what the first run
  // may have left half done outside the link (a chip in the middle of a command sequence).
  bool WithOneRecovery(const std::function<bool()>& step, const std::function<void()>& prepare);

  // --- target access over BDM (r1, r2, r3 are scratch) ---
  bool ReadWord32(std::uint32_t address, std::uint32_t& value);
  bool ReadWord16(std::uint32_t address, std::uint16_t& value);
  bool WriteWord32(std::uint32_t address, std::uint32_t value);
  bool WriteWord16(std::uint32_t address, std::uint32_t value);
  bool WriteByte(std::uint32_t address, std::uint32_t value);
  bool ReadSpr(std::uint32_t n, std::uint32_t& value);
  bool WriteSpr(std::uint32_t n, std::uint32_t value);
  // 4096 bytes from `address` with the adapter's block read: r2 set, the block, the closing no-op,
  // each reply judged. One attempt: the caller recovers and tries the whole step again.
  bool ReadBlock(std::uint32_t address, std::uint8_t* dest);
  // The thin progress gauge (0 clears it).
  void Progress(unsigned percent);

  FtHandle Handle;

protected:
  bool IsOpen() const { return Handle != kInvalidHandle; }
  void SetReadTimeout(std::uint32_t ms);
  void WriteBytes(std::span<const std::uint8_t> bytes);
  // Reads up to `count` bytes; returns how many came before the read time-out.
  std::uint32_t ReadBytes(std::uint8_t* buffer, std::uint32_t count);
  // Reads one byte and tells whether it is the acknowledge (a link fault if not).
  bool ReadAcknowledge();
  void NoteLinkFault() {
    ++Health().linkFaults;
    Health().inDoubt = true;
  }
  LinkHealth& Health() const { return Link.health ? *Link.health : ownHealth_; }
  // A fresh start of the target (power-on into debug mode) leaves nothing out of step.
  void MarkInStep() { Health().inDoubt = false; }

  AdapterLink Link;

private:
  friend class QueuedRun;
  // Set only by a QueuedRun: while set every shift is queued and answers success unsent.
  bool Queued = false;
  // The queued frames; the first shift sent afterwards takes them along and empties it.
  std::vector<std::uint8_t> Queue;
  mutable LinkHealth ownHealth_;

  // A data frame for a core that waits for one, then no-ops until a reply is clean.
  bool SettlePort();
  // mfspr r1,DPDR + a fresh pattern, mtspr DPDR,r1, nop: the no-op must bring the pattern back.
  bool EchoInStep();
};

}  // namespace quorix
