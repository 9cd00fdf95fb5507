#pragma once
// The D2XX operations on top of libftdi1, the default backend for a real adapter on Linux.
// OpenEx finds the FTDI chip (0403:6001, 0403:6010 or 0403:6014) whose USB serial number string
// matches; reads honour the read time-out by polling the chip, which answers at least once per
// latency-timer period. Timing uses the real clock. The USB side is a UsbBus (FtdiUsbBus unless
// one is given).
//
// A device that is present but may not be opened by this user (no udev rule) is told in a log
// line and in LastError(); install packaging/60-quorix-adapter.rules to fix it.

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/D2xxApi.h"
#include "platform/UsbBridge.h"

namespace quorix {

class LibFtdiD2xx final : public D2xxApi {
public:
  // log: where open failures that need the user's hand are told (standard error by default);
  // null = nowhere.
  explicit LibFtdiD2xx(std::ostream* log = &std::clog);
  LibFtdiD2xx(std::unique_ptr<UsbBus> bus, std::ostream* log);
  ~LibFtdiD2xx() override;  // closes every device still open
  LibFtdiD2xx(const LibFtdiD2xx&) = delete;
  LibFtdiD2xx& operator=(const LibFtdiD2xx&) = delete;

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

  // The baud rate the chip's 3 MHz base gives for a D2XX divisor (8 -> 375000), with the
  // sub-integer part in bits 14-15 (0, 1/2, 1/4, 1/8); divisors 0 and 1 mean 3 and 2 MBd.
  static int BaudRateForDivisor(std::uint16_t divisor);
  // The data bytes of one bulk IN transfer: each packet of `packetSize` bytes without its two
  // modem status bytes, appended to `into`.
  static void AppendPayload(const std::uint8_t* transfer, int length, int packetSize, std::vector<std::uint8_t>& into);

private:
  struct Device;
  Device* Find(FtHandle handle);
  FtStatus Fail(const std::string& text, FtStatus status);

  std::unique_ptr<UsbBus> bus_;
  std::ostream* log_;
  mutable std::mutex mutex_;
  std::map<FtHandle, std::unique_ptr<Device>> devices_;
  FtHandle next_ = 1;
  std::string lastError_;
};

}  // namespace quorix
