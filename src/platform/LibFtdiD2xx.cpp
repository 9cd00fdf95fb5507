/*
 * Provides a D2XX-style interface (open by serial number, handles, status codes) over a UsbBus and
 * its UsbBridge objects. OpenEx lists the bus, picks a device by the id filter and serial number,
 * opens its bridge and files a Device under a new handle; every other call looks the handle up,
 * forwards to the bridge, and turns a false result into kFtIoError with the bridge's text kept as
 * the last error. Reads go through each Device's BridgeReceiver rather than the bridge. mutex_
 * guards the handle table and the last error text.
 */
#include "platform/LibFtdiD2xx.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/BridgeReceiver.h"
#include "platform/FtdiUsbBus.h"

namespace quorix {

namespace {

// D2XX's default size of a USB IN transfer.
constexpr std::uint32_t kDefaultTransferSize = 4096;
// D2XX treats a write time-out of 0 as "no limit"; a stalled adapter must not hang us forever.
constexpr int kDefaultWriteTimeoutMs = 5000;

// Formats an id pair as the user writes it: {0x0403, 0x6001} gives "0403:6001".
std::string IdText(std::pair<std::uint16_t, std::uint16_t> id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", id.first, id.second);
  return text;
}

// 1 to 4 hexadecimal digits.
std::optional<std::uint16_t> HexId(std::string_view text) {
  // Empty text or more than four digits is refused, so the value always fits 16 bits: "403" gives
  // 0x0403, and "60x1" fails at x.
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

constexpr const char* kUdevAdvice =
    "install packaging/60-quorix-adapter.rules into /etc/udev/rules.d, reload the rules (udevadm control "
    "--reload-rules) and plug the adapter in again";

// libftdi's flow control modes are D2XX's.
constexpr std::uint16_t kFlowRtsCts = 0x0100;
constexpr std::uint16_t kFlowDtrDsr = 0x0200;
constexpr std::uint16_t kFlowXonXoff = 0x0400;

}  // namespace

std::optional<LibFtdiChoice> ParseLibFtdiChoice(std::string_view text, std::string& error) {
  LibFtdiChoice choice;
  // No colon: the whole text is a serial number, and empty text leaves the choice at its defaults.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (!text.empty()) choice.serialNumber = std::string(text);
    return choice;
  }
  const std::size_t second = text.find(':', colon + 1);
  const auto vendor = HexId(text.substr(0, colon));
  const auto product =
      HexId(text.substr(colon + 1, second == std::string_view::npos ? std::string_view::npos : second - colon - 1));
  // The serial number runs to the end of the text, so it may itself hold colons: "0403:6001:A:B"
  // gives the serial "A:B".
  const std::string_view serial = second == std::string_view::npos ? std::string_view() : text.substr(second + 1);
  // A present but empty third part ("0403:6001:") is refused, as is any id that is not 1 to 4 hex
  // digits; with no third part the filter takes any serial number.
  if (!vendor || !product || (second != std::string_view::npos && serial.empty())) {
    error = "--adapter libftdi:" + std::string(text) +
            ": use libftdi:SERIAL, libftdi:VID:PID or libftdi:VID:PID:SERIAL with hexadecimal ids (libftdi:0403:6001)";
    return std::nullopt;
  }
  choice.filter.id = std::pair{*vendor, *product};
  if (serial.empty())
    choice.filter.anySerial = true;
  else
    choice.serialNumber = std::string(serial);
  return choice;
}

// State per handle: the bridge, the receiver reading from it, the identity GetDeviceInfo reports
// and the time-outs Read and Write use.
struct LibFtdiD2xx::Device {
  std::unique_ptr<UsbBridge> bridge;
  std::unique_ptr<BridgeReceiver> receiver;  // after the bridge: stops reading before it closes
  std::string serialNumber;
  std::uint16_t bcdDevice = 0;
  std::uint32_t readTimeoutMs = 0;
  int writeTimeoutMs = kDefaultWriteTimeoutMs;
};

LibFtdiD2xx::LibFtdiD2xx(std::ostream* log, UsbDeviceFilter filter)
    : LibFtdiD2xx(std::make_unique<FtdiUsbBus>(), log, filter) {}

LibFtdiD2xx::LibFtdiD2xx(std::unique_ptr<UsbBus> bus, std::ostream* log, UsbDeviceFilter filter)
    : bus_(std::move(bus)), log_(log), filter_(filter) {}

LibFtdiD2xx::~LibFtdiD2xx() = default;

// The low 14 bits are the whole divisor and the top two pick a fraction from kFraction; the rate
// is 3 MBd over their sum. Divisor 26 gives 3000000 / 26 = 115385; 0x8001 gives 1 + 0.25, so
// 2400000. A whole part of 0 means 3 MBd and a plain 1 means 2 MBd.
int LibFtdiD2xx::BaudRateForDivisor(std::uint16_t divisor) {
  static constexpr double kFraction[] = {0.0, 0.5, 0.25, 0.125};
  const double whole = divisor & 0x3FFF;
  const double fraction = kFraction[divisor >> 14];
  if (whole == 0) return 3000000;
  if (whole == 1 && fraction == 0.0) return 2000000;
  return static_cast<int>(std::lround(3000000.0 / (whole + fraction)));
}

LibFtdiD2xx::Device* LibFtdiD2xx::Find(FtHandle handle) {
  // The lock covers only the lookup; the Device stays in place until Close takes it out of
  // devices_.
  std::lock_guard lock(mutex_);
  const auto it = devices_.find(handle);
  return it == devices_.end() ? nullptr : it->second.get();
}

// Records the text for LastError and hands the status back, so callers can return Fail(...)
// directly.
FtStatus LibFtdiD2xx::Fail(const std::string& text, FtStatus status) {
  std::lock_guard lock(mutex_);
  lastError_ = text;
  return status;
}

std::string LibFtdiD2xx::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

FtStatus LibFtdiD2xx::OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) {
  if (!handle) return Fail("no handle to fill", kFtInvalidParameter);
  // Only kFtOpenBySerialNumber is accepted; the serial number is matched against each listed
  // device below.
  if (flags != kFtOpenBySerialNumber) return Fail("only opening by serial number is supported", kFtNotSupported);

  std::vector<UsbDeviceEntry> listed;
  std::string error;
  // A fresh listing on each open, so the index found below is the one the bus's Open expects.
  if (!bus_->List(listed, error)) return Fail(error, kFtDeviceNotOpened);

  // The adapter is whichever device answers to the serial number; its ids do not matter unless
  // the user named them.
  const std::string among = filter_.id ? " among the USB devices " + IdText(*filter_.id) : std::string();
  // With anySerial set the message names the ids instead of a serial number.
  const std::string missing = filter_.anySerial ? "no USB device " + IdText(*filter_.id)
                                                : "no adapter with the USB serial number " + serialNumber;
  std::vector<std::string> unreadable;
  std::size_t match = listed.size();
  // The loop ends at the first match; devices skipped by the id filter are not considered, and
  // those whose serial number could not be read are remembered to explain a miss.
  for (std::size_t i = 0; i < listed.size() && match == listed.size(); ++i) {
    const UsbDeviceEntry& device = listed[i];
    if (filter_.id && std::pair{device.vendor, device.product} != *filter_.id) continue;
    if (filter_.anySerial || device.serialNumber == serialNumber)
      match = i;
    else if (!device.serialNumber)
      unreadable.push_back(device.place);
  }

  FtStatus status = kFtDeviceNotOpened;
  std::unique_ptr<UsbBridge> bridge;
  if (match < listed.size()) {
    const UsbDeviceEntry& device = listed[match];
    UsbOpenFailure failure = UsbOpenFailure::None;
    std::string why;
    bridge = bus_->Open(match, failure, why);
    if (!bridge) {
      const std::string name = "the adapter " + device.serialNumber.value_or("?") + " at " + device.place;
      // Permission points the user at the udev rules; Busy and other failures pass on the bus's
      // reason.
      switch (failure) {
        case UsbOpenFailure::Permission:
          error = name + " is there, but this user may not open it: " + kUdevAdvice;
          break;
        case UsbOpenFailure::Busy:
          error = name + " is there, but it cannot be opened: " + why;
          break;
        default:
          error = name + " cannot be opened: " + why;
          break;
      }
    }
  } else if (!unreadable.empty()) {
    error = missing + " found" + among + "; the serial numbers of";
    // At most three places are named: five unreadable devices list three and add " and 2 more".
    for (std::size_t i = 0; i < unreadable.size() && i < 3; ++i) error += (i ? ", " : " ") + unreadable[i];
    if (unreadable.size() > 3) error += " and " + std::to_string(unreadable.size() - 3) + " more";
    error += std::string(" could not be read: this user may not open ") + (unreadable.size() > 1 ? "them" : "it") +
             ". If the adapter is one of them, " + kUdevAdvice;
  } else {
    // Only when nothing matched and nothing was unreadable is the device reported as not found;
    // the other failures stay kFtDeviceNotOpened and are also written to the log.
    status = kFtDeviceNotFound;
    error = missing + " is connected" + (filter_.anySerial ? std::string() : among);
  }
  if (!bridge) {
    if (log_ && status == kFtDeviceNotOpened) *log_ << "quorix: " << error << '\n' << std::flush;
    return Fail(error, status);
  }

  auto device = std::make_unique<Device>();
  device->bridge = std::move(bridge);
  // The receiver starts with D2XX's default transfer size; SetUSBParameters may change it later.
  device->receiver = std::make_unique<BridgeReceiver>(*device->bridge, kDefaultTransferSize);
  // The serial number read from the device, or the one asked for when it could not be read, which
  // a match allows only with anySerial.
  device->serialNumber = listed[match].serialNumber.value_or(serialNumber);
  device->bcdDevice = listed[match].bcdDevice;
  std::lock_guard lock(mutex_);
  while (next_ == kInvalidHandle || devices_.count(next_)) ++next_;
  // The loop above moved next_ past kInvalidHandle and every handle still open, so an open handle
  // is never handed out twice.
  const FtHandle opened = next_++;
  devices_[opened] = std::move(device);
  *handle = opened;
  lastError_.clear();
  return kFtOk;
}

FtStatus LibFtdiD2xx::ResetDevice(FtHandle handle) {
  Device* device = Find(handle);
  // An unknown handle returns kFtInvalidHandle without touching the last error, here and in every
  // call below.
  if (!device) return kFtInvalidHandle;
  // The chip's reset empties both of its FIFOs: what was received so far goes too.
  return device->receiver->Purge([&] { return device->bridge->Reset(); })
             ? kFtOk
             : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // Accepts 7 or 8 data bits, stop-bit codes 0 to 2 and parity codes 0 to 4; anything else is
  // refused before the chip is touched.
  if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4) return kFtInvalidParameter;
  return device->bridge->SetLineProperty(wordLength, stopBits, parity) ? kFtOk
                                                                       : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // Only none, RTS/CTS, DTR/DSR and XON/XOFF are passed on; xon and xoff matter only to the last.
  if (flowControl != kFtFlowNone && flowControl != kFlowRtsCts && flowControl != kFlowDtrDsr &&
      flowControl != kFlowXonXoff)
    return kFtInvalidParameter;
  return device->bridge->SetFlowControl(flowControl, xon, xoff) ? kFtOk : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetDivisor(FtHandle handle, std::uint16_t divisor) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // The D2XX divisor is turned back into a rate, since the bridge takes rates.
  return device->bridge->SetBaudRate(BaudRateForDivisor(divisor)) ? kFtOk
                                                                  : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // Stored for Read, which hands it to the receiver unchanged.
  device->readTimeoutMs = readTimeoutMs;
  // A write time-out of 0 becomes 5 s, and larger values are capped at INT_MAX because the bridge
  // takes an int.
  device->writeTimeoutMs =
      writeTimeoutMs == 0 ? kDefaultWriteTimeoutMs : static_cast<int>(std::min<std::uint32_t>(writeTimeoutMs, INT_MAX));
  return kFtOk;
}

FtStatus LibFtdiD2xx::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // D2XX takes multiples of 64 from 64 to 64 KiB; 0 leaves the size as it is.
  if (inTransferSize) device->receiver->SetTransferSize(std::clamp<std::uint32_t>(inTransferSize & ~63u, 64u, 65536u));
  return kFtOk;
}

FtStatus LibFtdiD2xx::Purge(FtHandle handle, std::uint32_t mask) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // Receive first, through the receiver so that bytes it already holds go too; a failure there
  // returns before the transmit side is purged.
  if ((mask & kFtPurgeRx) && !device->receiver->Purge([&] { return device->bridge->PurgeReceive(); }))
    return Fail(device->bridge->ErrorText(), kFtIoError);
  if ((mask & kFtPurgeTx) && !device->bridge->PurgeTransmit()) return Fail(device->bridge->ErrorText(), kFtIoError);
  return kFtOk;
}

FtStatus LibFtdiD2xx::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // A latency of 0 is raised to 1 ms.
  return device->bridge->SetLatencyTimer(std::max<std::uint8_t>(milliseconds, 1))
             ? kFtOk
             : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) {
  // Zeroed first so that the count is valid on every early return.
  if (bytesWritten) *bytesWritten = 0;
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if (!buffer && count) return kFtInvalidParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    // At most 1 MiB per call keeps the chunk within int; a 3 MiB write goes out as three bulk
    // writes.
    const int chunk = static_cast<int>(std::min<std::uint32_t>(count - done, 1u << 20));
    const int written = device->bridge->WriteBulk(bytes + done, chunk, device->writeTimeoutMs);
    if (written < 0) {
      if (bytesWritten) *bytesWritten = done;
      return Fail(device->bridge->ErrorText(), kFtIoError);
    }
    // A write that moves nothing ends the loop; the call still returns kFtOk with the shorter
    // count, which the caller compares with count.
    if (written == 0) break;
    done += static_cast<std::uint32_t>(written);
  }
  if (bytesWritten) *bytesWritten = done;
  return kFtOk;
}

FtStatus LibFtdiD2xx::Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if (!buffer && count) return kFtInvalidParameter;
  bool failed = false;
  // Take waits at most the stored read time-out and reports through failed whether the reader met
  // an error; whatever arrived is returned either way.
  const std::uint32_t got =
      device->receiver->Take(static_cast<std::uint8_t*>(buffer), count, device->readTimeoutMs, failed);
  if (bytesRead) *bytesRead = got;
  return failed ? Fail(device->receiver->Error(), kFtIoError) : kFtOk;
}

FtStatus LibFtdiD2xx::Close(FtHandle handle) {
  // The Device is moved out under the lock and destroyed as this function returns, after the lock
  // is released: the receiver stops, then the bridge closes, without holding up calls on other
  // handles.
  std::unique_ptr<Device> device;
  {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(handle);
    if (it == devices_.end()) return kFtInvalidHandle;
    device = std::move(it->second);
    devices_.erase(it);
  }
  return kFtOk;  // the device closes as it goes
}

bool LibFtdiD2xx::GetDeviceInfo(FtHandle handle, FtDeviceInfo* info) {
  Device* device = Find(handle);
  // An unknown handle or a null info gives false without setting the last error.
  if (!device || !info) return false;
  info->serialNumber = device->serialNumber;
  info->bcdDevice = device->bcdDevice;
  return true;
}

}  // namespace quorix
