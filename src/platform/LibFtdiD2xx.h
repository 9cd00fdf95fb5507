#pragma once
// The D2XX operations on top of libftdi1, the default backend for a real adapter on Linux.
//
// OpenEx looks for the adapter by its USB serial number string on every USB device (an adapter
// may carry its own vendor and product id), or only among devices of one vendor:product id
// (--adapter libftdi:VID:PID[:SERIAL]). From open to close a receiver keeps the chip's IN endpoint
// drained into a buffer, as the vendor's driver does; Read takes from that buffer within its read
// time-out and Purge empties it. Timing uses the real clock. The USB side is a UsbBus
// (FtdiUsbBus unless one is given).
//
// A matching device that is present but cannot be opened (no permission: no udev rule; a kernel
// driver or another program holding it) is told in one line on the log and in LastError().

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/D2xxApi.h"
#include "platform/UsbBridge.h"

namespace quorix {

// Which USB devices may be the adapter: by default every one; with an id only those of that
// vendor:product, and with anySerial the first of them whatever its serial number.
struct UsbDeviceFilter {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> id;
  bool anySerial = false;
};

// The argument of --adapter libftdi:ARG: "SERIAL", "VID:PID" or "VID:PID:SERIAL" (ids in hex).
struct LibFtdiChoice {
  UsbDeviceFilter filter;
  std::optional<std::string> serialNumber;  // the serial number to open instead of the adapter's own
};
// nullopt with a message in `error` for a malformed argument.
std::optional<LibFtdiChoice> ParseLibFtdiChoice(std::string_view text, std::string& error);

class LibFtdiD2xx final : public D2xxApi {
public:
  // log: where open failures that need the user's hand are told (standard error by default);
  // null = nowhere.
  explicit LibFtdiD2xx(std::ostream* log = &std::clog, UsbDeviceFilter filter = {});
  LibFtdiD2xx(std::unique_ptr<UsbBus> bus, std::ostream* log, UsbDeviceFilter filter = {});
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

private:
  struct Device;
  Device* Find(FtHandle handle);
  FtStatus Fail(const std::string& text, FtStatus status);

  std::unique_ptr<UsbBus> bus_;
  std::ostream* log_;
  UsbDeviceFilter filter_;
  mutable std::mutex mutex_;
  std::map<FtHandle, std::unique_ptr<Device>> devices_;
  FtHandle next_ = 1;
  std::string lastError_;
};

}  // namespace quorix
