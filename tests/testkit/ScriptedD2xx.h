#pragma once
// A scripted stand-in for the USB device, for byte-exact tests of everything above the D2XX API.
// It records every call with its arguments and bytes, and plays back replies on a VirtualClock:
//
// - Reply(bytes, delayMs) scripts what the adapter sends back. A scripted reply is put on the
//   line when a Read starts and finds the line empty, and arrives delayMs after that start.
// - A responder, when set, answers each Write: its replies go on the line at once, each arriving
//   its delay after the write.
// - Read takes the bytes that arrive before its read time-out runs out. It advances the clock to
//   the arrival of the last byte it took, or by the whole time-out when it comes back short, so a
//   reply scripted after N ms is seen exactly by reads whose time-out is at least N.
// - Purge of the receive buffer drops what has arrived; bytes still on their way survive it.
//
// Safe to use from several threads (a worker drives it while the test thread inspects it).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/D2xxApi.h"

namespace quorix::testing {

struct D2xxCall {
  enum class Op {
    OpenEx,
    ResetDevice,
    SetDataCharacteristics,
    SetFlowControl,
    SetDivisor,
    SetTimeouts,
    SetUSBParameters,
    Purge,
    SetLatencyTimer,
    Write,
    Read,
    Close,
  };
  Op op = Op::OpenEx;
  FtHandle handle = kInvalidHandle;
  // Numeric arguments in the order of the D2XX call. Read: the count asked and the read time-out
  // in force. OpenEx: the flags.
  std::vector<std::uint32_t> args;
  // Write: the bytes written. Read: the bytes returned.
  std::vector<std::uint8_t> bytes;
  std::string serialNumber;  // OpenEx only
  FtStatus status = kFtOk;
  std::uint64_t startMicros = 0;  // virtual time when the call began
};

// "FT_Write" and so on.
const char* D2xxOpName(D2xxCall::Op op);

struct ScriptedReply {
  std::vector<std::uint8_t> bytes;
  std::uint32_t delayMs = 0;
};

class ScriptedD2xx final : public D2xxApi {
 public:
  using Responder = std::function<std::vector<ScriptedReply>(std::span<const std::uint8_t> written)>;

  explicit ScriptedD2xx(VirtualClock& clock);

  // --- the device ---
  // Serial numbers of the devices present (default: one device, "DAVAVADU").
  void SetDevices(std::vector<std::string> serialNumbers);
  // A status OpenEx answers with instead of opening (kFtOk = open normally).
  void FailOpenWith(FtStatus status);
  // Descriptor facts GetDeviceInfo gives; nullopt = the backend cannot tell.
  void SetDeviceInfo(std::optional<FtDeviceInfo> info);

  // --- the adapter's side ---
  void Reply(std::vector<std::uint8_t> bytes, std::uint32_t delayMs = 0);
  void ReplyAck(std::uint32_t delayMs = 0) { Reply({0x55}, delayMs); }
  void SetResponder(Responder responder);
  std::size_t PendingReplies() const;

  // --- what happened ---
  std::vector<D2xxCall> Calls() const;
  std::vector<D2xxCall::Op> Ops() const;
  std::vector<std::vector<std::uint8_t>> Writes() const;
  void ClearCalls();
  std::uint32_t ReadTimeoutMs() const;
  bool IsOpen() const;

  // --- D2xxApi ---
  FtStatus OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) override;
  FtStatus ResetDevice(FtHandle handle) override;
  FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) override;
  FtStatus SetDivisor(FtHandle handle, std::uint16_t divisor) override;
  FtStatus SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override;
  FtStatus SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
  FtStatus Purge(FtHandle handle, std::uint32_t mask) override;
  FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) override;
  FtStatus Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) override;
  FtStatus Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) override;
  FtStatus Close(FtHandle handle) override;
  bool GetDeviceInfo(FtHandle handle, FtDeviceInfo* info) override;
  std::string LastError() const override;

 private:
  struct InFlight {
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
    std::uint64_t arrivalMicros = 0;
  };

  FtStatus Simple(D2xxCall::Op op, FtHandle handle, std::vector<std::uint32_t> args);
  void Record(D2xxCall call);
  bool Valid(FtHandle handle) const { return open_ && handle == handle_; }

  VirtualClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> devices_{"DAVAVADU"};
  FtStatus openFailure_ = kFtOk;
  FtHandle handle_ = 1;
  bool open_ = false;
  std::optional<FtDeviceInfo> info_;
  std::uint32_t readTimeoutMs_ = 0;
  std::deque<ScriptedReply> script_;
  std::deque<InFlight> line_;
  Responder responder_;
  std::vector<D2xxCall> calls_;
  std::string lastError_;
};

}  // namespace quorix::testing
