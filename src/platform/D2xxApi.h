#pragma once
// The FTDI D2XX operations the program uses, as one interface with several backends
// (libftdi1, a vendor D2XX library, the simulator, a scripted fake for tests).
//
// Contract, as documented for D2XX:
// - OpenEx sets *handle and returns kFtOk, or returns an error and leaves the device closed.
// - Read returns when `count` bytes arrived or the read time-out set by SetTimeouts expired;
//   *bytesRead tells how many came (a time-out is not an error status).
// - Write queues bytes to the device; *bytesWritten tells how many were taken.
// - Purge empties the receive (kFtPurgeRx) and/or transmit (kFtPurgeTx) buffers.
// - Every call on a handle that is not open returns kFtInvalidHandle.
// A backend is used by one thread at a time (the program has at most one user of the adapter).

#include <cstdint>
#include <string>

namespace quorix {

using FtStatus = std::uint32_t;
using FtHandle = std::uint32_t;

// All ones: no device open (the program tests for this value before every operation).
inline constexpr FtHandle kInvalidHandle = 0xFFFFFFFFu;

inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtDeviceNotOpened = 3;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtInsufficientResources = 5;
inline constexpr FtStatus kFtInvalidParameter = 6;
inline constexpr FtStatus kFtNotSupported = 17;
inline constexpr FtStatus kFtOtherError = 18;

inline constexpr std::uint32_t kFtOpenBySerialNumber = 1;
inline constexpr std::uint8_t kFtBits8 = 8;
inline constexpr std::uint8_t kFtStopBits1 = 0;
inline constexpr std::uint8_t kFtParityNone = 0;
inline constexpr std::uint16_t kFtFlowNone = 0;
inline constexpr std::uint32_t kFtPurgeRx = 1;
inline constexpr std::uint32_t kFtPurgeTx = 2;

// Facts from the USB device descriptor, where a backend can give them.
struct FtDeviceInfo {
  std::string serialNumber;
  std::uint16_t bcdDevice = 0;
};

class D2xxApi {
public:
  virtual ~D2xxApi() = default;

  virtual FtStatus OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) = 0;
  virtual FtStatus ResetDevice(FtHandle handle) = 0;
  virtual FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                          std::uint8_t parity) = 0;
  virtual FtStatus SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus SetDivisor(FtHandle handle, std::uint16_t divisor) = 0;
  virtual FtStatus SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) = 0;
  virtual FtStatus SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize,
                                    std::uint32_t outTransferSize) = 0;
  virtual FtStatus Purge(FtHandle handle, std::uint32_t mask) = 0;
  virtual FtStatus SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) = 0;
  virtual FtStatus Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) = 0;
  virtual FtStatus Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) = 0;
  virtual FtStatus Close(FtHandle handle) = 0;

  // Not one of the twelve: descriptor facts for AdapterRevision/AdapterSerial. False when unknown.
  virtual bool GetDeviceInfo(FtHandle /*handle*/, FtDeviceInfo* /*info*/) { return false; }
  // Not one of the twelve: why the last failed call failed, in words for the user (empty when the
  // backend cannot tell). The command-line program prints it when the adapter cannot be opened.
  virtual std::string LastError() const { return {}; }
  // Not one of the twelve: true when the device does its work on the calling thread instead of
  // waiting for hardware (the simulator). Its workers then keep their normal priority: raised,
  // a CPU-bound worker starves every other thread of its core, the window's included.
  virtual bool WorksOnCallerThread() const { return false; }
};

}  // namespace quorix
