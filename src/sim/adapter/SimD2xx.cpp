/*
 * Implements the D2XX calls on top of the LinkModel and the VirtualAdapter. It allows one open
 * handle at a time, and every call is serialised by one mutex. Configuration calls set the link's
 * baud and latency, or store the framing and the read time-out. Write feeds each byte to the
 * adapter at its modelled arrival time, inside a BeginExchange/EndExchange bracket. Read takes the
 * replies from the link. The exchange count rises only when a write raised the adapter's command
 * counter, and the fault fields are matched against that count plus one.
 */
#include "sim/adapter/SimD2xx.h"

namespace quorix::sim {

namespace {
constexpr std::uint32_t kBridgeClock = 3000000;  // FT232 baud generator: 3 MHz / divisor
constexpr std::uint32_t kDefaultBaud = 9600;
constexpr std::uint8_t kDefaultLatencyMs = 16;
}  // namespace

SimD2xx::SimD2xx(LinkModel& link, VirtualAdapter& adapter, SimFaults faults)
    : link_(link), adapter_(adapter), faults_(faults) {}

void SimD2xx::ApplyDefaults() {
  link_.SetBaud(kDefaultBaud);
  link_.SetLatencyTimerMs(kDefaultLatencyMs);
  readTimeoutMs_ = 0;
  wordLength_ = kFtBits8;
  parity_ = kFtParityNone;
}

bool SimD2xx::LinkUsable() const {
  // A UART tolerates a few percent of rate error before bytes turn into framing errors.
  const std::uint64_t baud = link_.Baud();
  const std::uint64_t want = LinkModel::kAdapterBaud;
  const std::uint64_t diff = baud > want ? baud - want : want - baud;
  // Divisor 8 gives exactly 375000. Divisors 7 (428571) and 9 (333333) are off by 14% and 11%,
  // well past the 3% allowed. Seven-bit words or any parity also make the link unusable.
  return wordLength_ == kFtBits8 && parity_ == kFtParityNone && diff * 100 <= want * 3;
}

FtStatus SimD2xx::OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) {
  std::lock_guard lock(mutex_);
  if (handle == nullptr) return kFtInvalidParameter;
  if (flags != kFtOpenBySerialNumber || serialNumber != kSerialNumber) return kFtDeviceNotFound;
  // A second open fails while a handle is live. Handles come from a counter, so a handle from
  // before Close never matches again.
  if (IsOpen()) return kFtDeviceNotOpened;  // already in use
  handle_ = nextHandle_++;
  ApplyDefaults();
  // Each open restores the power-on defaults and drops every queued reply, including bytes still
  // on the wire, unlike PurgeReceive.
  link_.ClearReceive();
  *handle = handle_;
  return kFtOk;
}

FtStatus SimD2xx::ResetDevice(FtHandle handle) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // A reset only discards received bytes; the baud, latency, framing and time-out stay as they
  // were.
  link_.PurgeReceive();
  return kFtOk;
}

FtStatus SimD2xx::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                         std::uint8_t parity) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // Stop bits are checked but not stored; only the word length and parity affect LinkUsable.
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4) {
    return kFtInvalidParameter;
  }
  wordLength_ = wordLength;
  parity_ = parity;
  return kFtOk;
}

FtStatus SimD2xx::SetFlowControl(FtHandle handle, std::uint16_t, std::uint8_t, std::uint8_t) {
  std::lock_guard lock(mutex_);
  // The adapter has no handshake lines wired; any setting leaves the data path as it is.
  return Valid(handle) ? kFtOk : kFtInvalidHandle;
}

FtStatus SimD2xx::SetDivisor(FtHandle handle, std::uint16_t divisor) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // Divisors 0 and 1 are the bridge's special cases for 3 and 2 Mbaud.
  const std::uint32_t baud = divisor == 0 ? kBridgeClock : divisor == 1 ? 2000000 : kBridgeClock / divisor;
  link_.SetBaud(baud);
  return kFtOk;
}

FtStatus SimD2xx::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  readTimeoutMs_ = readTimeoutMs;
  return kFtOk;
}

FtStatus SimD2xx::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // The transfer size is only validated; it changes no timing.
  if (inTransferSize < 64 || inTransferSize > 65536 || inTransferSize % 64 != 0) return kFtInvalidParameter;
  return kFtOk;
}

FtStatus SimD2xx::Purge(FtHandle handle, std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  if (mask & kFtPurgeRx) link_.PurgeReceive();
  // Written bytes reach the adapter as they are written: nothing waits in the transmit buffer.
  return kFtOk;
}

FtStatus SimD2xx::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // SetLatencyTimerMs adds one USB frame to the milliseconds given.
  if (milliseconds == 0) return kFtInvalidParameter;
  link_.SetLatencyTimerMs(milliseconds);
  return kFtOk;
}

FtStatus SimD2xx::Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  if (bytesWritten == nullptr || (buffer == nullptr && count != 0)) return kFtInvalidParameter;
  LinkCounters& counters = link_.Counters();
  ++counters.writes;
  counters.bytesToAdapter += count;
  *bytesWritten = count;
  if (faults_.silentAdapter || !LinkUsable()) return kFtOk;

  // The number this write gets if it completes a command. The checks run in order, so drop wins
  // over corrupt, and corrupt wins over late.
  const std::uint64_t exchange = exchanges_ + 1;
  ReplyFault fault = ReplyFault::kNone;
  if (faults_.dropReplyAt == exchange)
    fault = ReplyFault::kDrop;
  else if (faults_.corruptReplyAt == exchange)
    fault = ReplyFault::kCorruptLast;
  else if (faults_.lateReplyAt == exchange)
    fault = ReplyFault::kLate;
  link_.BeginExchange(fault, static_cast<std::uint64_t>(faults_.lateReplyMs) * 1000000);

  const std::uint64_t commandsBefore = adapter_.Counters().commands;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Each byte reaches the adapter at its own time, one byte time after the previous one.
  for (std::uint32_t i = 0; i < count; ++i) adapter_.Receive(bytes[i], link_.NextInboundArrivalNs());
  link_.EndExchange();

  // A write that completes no command, such as part of a command, leaves the count as it was. The
  // next write then sees the same fault number again.
  if (adapter_.Counters().commands != commandsBefore) {
    exchanges_ = exchange;
    // The supply is cut after this exchange's replies are already queued on the link.
    if (faults_.powerCutAfter == exchanges_) adapter_.CutSupply();
  }
  return kFtOk;
}

FtStatus SimD2xx::Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  if (bytesRead == nullptr || (buffer == nullptr && count != 0)) return kFtInvalidParameter;
  *bytesRead = link_.Read(static_cast<std::uint8_t*>(buffer), count, readTimeoutMs_);
  return kFtOk;
}

FtStatus SimD2xx::Close(FtHandle handle) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle)) return kFtInvalidHandle;
  // Queued replies remain on the link until the next OpenEx clears them.
  handle_ = kInvalidHandle;
  return kFtOk;
}

bool SimD2xx::GetDeviceInfo(FtHandle handle, FtDeviceInfo* info) {
  std::lock_guard lock(mutex_);
  if (!Valid(handle) || info == nullptr) return false;
  info->serialNumber = kSerialNumber;
  info->bcdDevice = kBcdDevice;
  return true;
}

}  // namespace quorix::sim
