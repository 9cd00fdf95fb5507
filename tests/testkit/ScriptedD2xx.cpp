/*
 * Implements the scripted D2XX device: each API call is recorded as a D2xxCall under one mutex,
 * stamped with virtual time. Replies live in two queues: script_ holds replies not yet sent, and
 * line_ holds chunks in flight with their arrival times. Read moves the next scripted reply onto
 * the line only when the line is empty, then takes the chunks that arrive by its deadline and
 * advances the clock. Write hands the written bytes to the responder outside the lock and queues
 * what it returns. A handle is valid only between a successful OpenEx and Close; the handle-taking
 * calls answer kFtInvalidHandle otherwise, except GetDeviceInfo, which returns false.
 */
#include "testkit/ScriptedD2xx.h"

#include <algorithm>
#include <cstring>

namespace quorix::testing {

// The switch has no default, so the final return covers a value outside the enumerators.
const char* D2xxOpName(D2xxCall::Op op) {
  switch (op) {
    case D2xxCall::Op::OpenEx:
      return "FT_OpenEx";
    case D2xxCall::Op::ResetDevice:
      return "FT_ResetDevice";
    case D2xxCall::Op::SetDataCharacteristics:
      return "FT_SetDataCharacteristics";
    case D2xxCall::Op::SetFlowControl:
      return "FT_SetFlowControl";
    case D2xxCall::Op::SetDivisor:
      return "FT_SetDivisor";
    case D2xxCall::Op::SetTimeouts:
      return "FT_SetTimeouts";
    case D2xxCall::Op::SetUSBParameters:
      return "FT_SetUSBParameters";
    case D2xxCall::Op::Purge:
      return "FT_Purge";
    case D2xxCall::Op::SetLatencyTimer:
      return "FT_SetLatencyTimer";
    case D2xxCall::Op::Write:
      return "FT_Write";
    case D2xxCall::Op::Read:
      return "FT_Read";
    case D2xxCall::Op::Close:
      return "FT_Close";
  }
  return "FT_?";
}

// The clock is held by reference, so it must outlive this object. Read advances it.
ScriptedD2xx::ScriptedD2xx(VirtualClock& clock) : clock_(clock) {}

// Replaces the list OpenEx searches. With an empty list, every open fails with kFtDeviceNotFound
// unless a scripted open failure comes first.
void ScriptedD2xx::SetDevices(std::vector<std::string> serialNumbers) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(serialNumbers);
}

// Any status other than kFtOk takes precedence over the device search and the already-open check
// in OpenEx. It stays in force until it is set back to kFtOk.
void ScriptedD2xx::FailOpenWith(FtStatus status) {
  std::lock_guard lock(mutex_);
  openFailure_ = status;
}

void ScriptedD2xx::SetDeviceInfo(std::optional<FtDeviceInfo> info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

// Queued in order. Each Read that finds the line empty takes one. A reply with no bytes is used up
// without putting anything on the line, so that read times out.
void ScriptedD2xx::Reply(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
  std::lock_guard lock(mutex_);
  script_.push_back({std::move(bytes), delayMs});
}

void ScriptedD2xx::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

// Counts only scripted replies no Read has taken yet; responder replies and chunks already on the
// line are not included.
std::size_t ScriptedD2xx::PendingReplies() const {
  std::lock_guard lock(mutex_);
  return script_.size();
}

std::vector<D2xxCall> ScriptedD2xx::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<D2xxCall::Op> ScriptedD2xx::Ops() const {
  std::lock_guard lock(mutex_);
  std::vector<D2xxCall::Op> ops;
  for (const auto& call : calls_) ops.push_back(call.op);
  return ops;
}

// Includes writes that failed on a bad handle, because Write copies its bytes before checking the
// handle.
std::vector<std::vector<std::uint8_t>> ScriptedD2xx::Writes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<std::uint8_t>> writes;
  for (const auto& call : calls_)
    if (call.op == D2xxCall::Op::Write) writes.push_back(call.bytes);
  return writes;
}

// Clears only the record; the open state, the script and the line are left as they are.
void ScriptedD2xx::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// The last value a successful SetTimeouts set. It starts at 0, so a Read before SetTimeouts takes
// only bytes already due at its start.
std::uint32_t ScriptedD2xx::ReadTimeoutMs() const {
  std::lock_guard lock(mutex_);
  return readTimeoutMs_;
}

bool ScriptedD2xx::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// The caller must hold mutex_, since Record itself does not lock.
void ScriptedD2xx::Record(D2xxCall call) {
  calls_.push_back(std::move(call));
}

// Shared by the calls whose only effects are the record and the handle check; the caller holds the
// lock. The status is copied before call is moved into the record.
FtStatus ScriptedD2xx::Simple(D2xxCall::Op op, FtHandle handle, std::vector<std::uint32_t> args) {
  D2xxCall call;
  call.op = op;
  call.handle = handle;
  call.args = std::move(args);
  call.startMicros = clock_.MonotonicMicros();
  call.status = Valid(handle) ? kFtOk : kFtInvalidHandle;
  const FtStatus status = call.status;
  Record(std::move(call));
  return status;
}

// Checks run in this order: scripted failure, then flags must be kFtOpenBySerialNumber with a
// listed serial, then not already open. On any failure *handle is not written and lastError_ says
// why.
FtStatus ScriptedD2xx::OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) {
  std::lock_guard lock(mutex_);
  D2xxCall call;
  call.op = D2xxCall::Op::OpenEx;
  call.args = {flags};
  call.serialNumber = serialNumber;
  call.startMicros = clock_.MonotonicMicros();
  if (openFailure_ != kFtOk) {
    call.status = openFailure_;
    lastError_ = "scripted open failure";
  } else if (flags != kFtOpenBySerialNumber ||
             std::find(devices_.begin(), devices_.end(), serialNumber) == devices_.end()) {
    call.status = kFtDeviceNotFound;
    lastError_ = "no device with serial number " + serialNumber;
  } else if (open_) {
    call.status = kFtDeviceNotOpened;  // D2XX refuses a second open of the same device
    lastError_ = "device already open";
  } else {
    // A fresh open drops chunks still in flight but keeps script_, so scripted replies carry over
    // into the next session.
    open_ = true;
    line_.clear();
    call.status = kFtOk;
    call.handle = handle_;
    if (handle) *handle = handle_;
  }
  const FtStatus status = call.status;
  Record(std::move(call));
  return status;
}

FtStatus ScriptedD2xx::ResetDevice(FtHandle handle) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::ResetDevice, handle, {});
}

FtStatus ScriptedD2xx::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                              std::uint8_t parity) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::SetDataCharacteristics, handle, {wordLength, stopBits, parity});
}

FtStatus ScriptedD2xx::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::SetFlowControl, handle, {flowControl, xon, xoff});
}

FtStatus ScriptedD2xx::SetDivisor(FtHandle handle, std::uint16_t divisor) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::SetDivisor, handle, {divisor});
}

FtStatus ScriptedD2xx::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) {
  std::lock_guard lock(mutex_);
  const FtStatus status = Simple(D2xxCall::Op::SetTimeouts, handle, {readTimeoutMs, writeTimeoutMs});
  // Kept only on success, so Read always uses the last accepted time-out.
  if (status == kFtOk) readTimeoutMs_ = readTimeoutMs;
  return status;
}

FtStatus ScriptedD2xx::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t outTransferSize) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::SetUSBParameters, handle, {inTransferSize, outTransferSize});
}

FtStatus ScriptedD2xx::Purge(FtHandle handle, std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  const FtStatus status = Simple(D2xxCall::Op::Purge, handle, {mask});
  // Only the receive bit acts. Chunks due at or before now are dropped whole, even if partly
  // taken; later chunks stay, e.g. one due at now+2000 µs survives.
  if (status == kFtOk && (mask & kFtPurgeRx)) {
    const std::uint64_t now = clock_.MonotonicMicros();
    std::erase_if(line_, [now](const InFlight& chunk) { return chunk.arrivalMicros <= now; });
  }
  return status;
}

FtStatus ScriptedD2xx::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
  std::lock_guard lock(mutex_);
  return Simple(D2xxCall::Op::SetLatencyTimer, handle, {milliseconds});
}

// bytesWritten becomes count on success and 0 on a bad handle; a null buffer or zero count records
// no bytes.
FtStatus ScriptedD2xx::Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) {
  Responder responder;
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    D2xxCall call;
    call.op = D2xxCall::Op::Write;
    call.handle = handle;
    call.args = {count};
    call.startMicros = clock_.MonotonicMicros();
    if (buffer && count) {
      const auto* p = static_cast<const std::uint8_t*>(buffer);
      call.bytes.assign(p, p + count);
    }
    call.status = Valid(handle) ? kFtOk : kFtInvalidHandle;
    if (bytesWritten) *bytesWritten = call.status == kFtOk ? count : 0;
    const FtStatus status = call.status;
    bytes = call.bytes;
    Record(std::move(call));
    if (status != kFtOk) return status;
    // Copied so it can still be called after the lock is released.
    responder = responder_;
  }
  if (responder) {
    // Called without the lock so that a responder may look at the fake.
    auto replies = responder(bytes);
    std::lock_guard lock(mutex_);
    const std::uint64_t now = clock_.MonotonicMicros();
    // Each reply's arrival counts from the clock after the responder returns, e.g. now 1000 µs and
    // delay 5 ms gives 6000 µs. Replies with no bytes are skipped.
    for (auto& reply : replies)
      if (!reply.bytes.empty()) line_.push_back({std::move(reply.bytes), 0, now + std::uint64_t{reply.delayMs} * 1000});
  }
  return kFtOk;
}

FtStatus ScriptedD2xx::Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  std::lock_guard lock(mutex_);
  D2xxCall call;
  call.op = D2xxCall::Op::Read;
  call.handle = handle;
  call.args = {count, readTimeoutMs_};
  const std::uint64_t start = clock_.MonotonicMicros();
  call.startMicros = start;
  // Zeroed first so an invalid-handle read reports no bytes.
  if (bytesRead) *bytesRead = 0;
  if (!Valid(handle)) {
    call.status = kFtInvalidHandle;
    Record(std::move(call));
    return kFtInvalidHandle;
  }
  // Only an empty line takes a scripted reply, so responder replies and the rest of a partly read
  // chunk are served first.
  if (line_.empty() && !script_.empty()) {
    auto reply = std::move(script_.front());
    script_.pop_front();
    if (!reply.bytes.empty()) line_.push_back({std::move(reply.bytes), 0, start + std::uint64_t{reply.delayMs} * 1000});
  }
  // Example: start 10000 µs and a 50 ms time-out give a deadline of 60000. A reply delayed 20 ms
  // arrives at 30000 and is taken; one delayed 60 ms arrives at 70000 and is not.
  const std::uint64_t deadline = start + std::uint64_t{readTimeoutMs_} * 1000;
  std::uint64_t now = start;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  // Only the front chunk's arrival is checked, so a late front chunk stops the loop even if a
  // chunk behind it is due earlier.
  while (got < count && !line_.empty() && line_.front().arrivalMicros <= deadline) {
    auto& chunk = line_.front();
    // now follows the latest arrival taken, so on a full read the clock ends at the last byte's
    // arrival.
    now = std::max(now, chunk.arrivalMicros);
    // Takes no more than the caller still wants; the rest of the chunk stays queued with taken
    // advanced. A null buffer still consumes and records the bytes.
    const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(count - got, chunk.bytes.size() - chunk.taken));
    if (out) std::memcpy(out + got, chunk.bytes.data() + chunk.taken, take);
    call.bytes.insert(call.bytes.end(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.taken),
                      chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.taken + take));
    chunk.taken += take;
    got += take;
    if (chunk.taken == chunk.bytes.size()) line_.pop_front();
  }
  // A short read waits out the whole time-out before returning.
  if (got < count) now = deadline;
  clock_.AdvanceMicros(now - start);
  if (bytesRead) *bytesRead = got;
  // A short read still answers kFtOk; only bytesRead shows how much arrived.
  call.status = kFtOk;
  Record(std::move(call));
  return kFtOk;
}

FtStatus ScriptedD2xx::Close(FtHandle handle) {
  std::lock_guard lock(mutex_);
  const FtStatus status = Simple(D2xxCall::Op::Close, handle, {});
  // Closing drops chunks in flight; script_ and the responder stay.
  if (status == kFtOk) {
    open_ = false;
    line_.clear();
  }
  return status;
}

bool ScriptedD2xx::GetDeviceInfo(FtHandle handle, FtDeviceInfo* info) {
  std::lock_guard lock(mutex_);
  // Returns false when the handle is not open, no info was scripted, or info is null.
  if (!Valid(handle) || !info_ || !info) return false;
  *info = *info_;
  return true;
}

// Only OpenEx failures set this, and a later successful open does not clear it.
std::string ScriptedD2xx::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace quorix::testing
