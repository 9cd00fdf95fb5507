#pragma once
// A D2XX decorator that writes every call, its result and its bytes in hex to a stream, one call
// a line, then passes it on. The command-line program's --trace uses it to show what went over
// the wire; with a clock each line starts with the time in milliseconds.

#include <mutex>
#include <ostream>
#include <span>
#include <string>

#include "platform/Clock.h"
#include "platform/D2xxApi.h"

namespace quorix {

class TracingD2xx final : public D2xxApi {
 public:
  // `inner`, `out` and `clock` must outlive the decorator; clock may be null (no time stamps).
  TracingD2xx(D2xxApi& inner, std::ostream& out, Clock* clock = nullptr);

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
  std::string LastError() const override { return inner_.LastError(); }
  bool WorksOnCallerThread() const override { return inner_.WorksOnCallerThread(); }

 private:
  void Line(const std::string& text, std::span<const std::uint8_t> bytes = {});

  D2xxApi& inner_;
  std::ostream& out_;
  Clock* clock_;
  std::mutex mutex_;
};

}  // namespace quorix
