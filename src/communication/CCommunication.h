#pragma once
// The adapter's command protocol (commands 0xA0..0xA7) and the BDM primitives built on it.
// CCommunication is the base of the microcontroller models and external flash drivers; the
// adapter driver TUsb2bdm derives from it too, so both speak the same wire behaviour over the
// same device, each with its own frame queue (filled only inside a QueuedRun). Nothing here
// raises: every operation returns a success flag, and nothing is retried except ReadBlock.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "communication/ReportSink.h"
#include "platform/Clock.h"
#include "platform/D2xxApi.h"

namespace quorix {

// What every command channel works through. The references outlive every channel.
struct AdapterLink {
  D2xxApi& d2xx;
  Clock& clock;
  ReportSink& events;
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
  // status bits, data := returned data (also on a false result when a reply came).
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

  // --- target access over BDM (r1, r2, r3 are scratch) ---
  bool ReadWord32(std::uint32_t address, std::uint32_t& value);
  bool ReadWord16(std::uint32_t address, std::uint16_t& value);
  bool WriteWord32(std::uint32_t address, std::uint32_t value);
  bool WriteWord16(std::uint32_t address, std::uint32_t value);
  bool WriteByte(std::uint32_t address, std::uint32_t value);
  bool ReadSpr(std::uint32_t n, std::uint32_t& value);
  bool WriteSpr(std::uint32_t n, std::uint32_t value);
  // 4096 bytes from `address` with the adapter's block read; up to 10 attempts.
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
  // Reads one byte and tells whether it is the acknowledge.
  bool ReadAcknowledge();

  AdapterLink Link;

private:
  friend class QueuedRun;
  // Set only by a QueuedRun: while set every shift is queued and answers success unsent.
  bool Queued = false;
  // The queued frames; the first shift sent afterwards takes them along and empties it.
  std::vector<std::uint8_t> Queue;
};

}  // namespace quorix
