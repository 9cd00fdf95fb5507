#include "platform/LibFtdiD2xx.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/FtdiUsbBus.h"

namespace quorix {

namespace {

constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint16_t kFtdiProducts[] = {0x6001, 0x6010, 0x6014};

// D2XX treats a write time-out of 0 as "no limit"; a stalled adapter must not hang us forever.
constexpr int kDefaultWriteTimeoutMs = 5000;
// The chip answers every latency-timer period (at most 255 ms), so a USB transfer never needs
// longer than this beyond our own read time-out; libftdi would drop the bytes of a timed-out one.
constexpr int kTransferSlackMs = 300;

bool IsAdapterChip(const UsbDeviceEntry& device) {
  return device.vendor == kFtdiVendor &&
         std::find(std::begin(kFtdiProducts), std::end(kFtdiProducts), device.product) != std::end(kFtdiProducts);
}

// libftdi's flow control modes are D2XX's.
constexpr std::uint16_t kFlowRtsCts = 0x0100;
constexpr std::uint16_t kFlowDtrDsr = 0x0200;
constexpr std::uint16_t kFlowXonXoff = 0x0400;

}  // namespace

struct LibFtdiD2xx::Device {
  std::unique_ptr<UsbBridge> bridge;
  std::string serialNumber;
  std::uint16_t bcdDevice = 0;
  std::uint32_t readTimeoutMs = 0;
  int writeTimeoutMs = kDefaultWriteTimeoutMs;
  std::uint32_t transferSize = 4096;
  std::vector<std::uint8_t> received;  // bytes of the last USB transfer not yet read
};

LibFtdiD2xx::LibFtdiD2xx(std::ostream* log) : LibFtdiD2xx(std::make_unique<FtdiUsbBus>(), log) {}

LibFtdiD2xx::LibFtdiD2xx(std::unique_ptr<UsbBus> bus, std::ostream* log) : bus_(std::move(bus)), log_(log) {}

LibFtdiD2xx::~LibFtdiD2xx() = default;

int LibFtdiD2xx::BaudRateForDivisor(std::uint16_t divisor) {
  static constexpr double kFraction[] = {0.0, 0.5, 0.25, 0.125};
  const double whole = divisor & 0x3FFF;
  const double fraction = kFraction[divisor >> 14];
  if (whole == 0) return 3000000;
  if (whole == 1 && fraction == 0.0) return 2000000;
  return static_cast<int>(std::lround(3000000.0 / (whole + fraction)));
}

LibFtdiD2xx::Device* LibFtdiD2xx::Find(FtHandle handle) {
  std::lock_guard lock(mutex_);
  const auto it = devices_.find(handle);
  return it == devices_.end() ? nullptr : it->second.get();
}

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
  if (flags != kFtOpenBySerialNumber) return Fail("only opening by serial number is supported", kFtNotSupported);

  std::vector<UsbDeviceEntry> listed;
  std::string error;
  if (!bus_->List(listed, error)) return Fail(error, kFtDeviceNotOpened);

  std::vector<std::string> denied;
  std::unique_ptr<UsbBridge> bridge;
  const UsbDeviceEntry* match = nullptr;
  FtStatus status = kFtDeviceNotFound;
  for (std::size_t i = 0; i < listed.size() && !match; ++i) {
    const UsbDeviceEntry& device = listed[i];
    if (!IsAdapterChip(device)) continue;
    if (!device.serialNumber) {
      denied.push_back(device.place);
      continue;
    }
    if (*device.serialNumber != serialNumber) continue;
    match = &device;
    UsbOpenFailure failure = UsbOpenFailure::None;
    std::string why;
    bridge = bus_->Open(i, failure, why);
    if (!bridge) {
      status = kFtDeviceNotOpened;
      error = "the adapter " + serialNumber + " at " + device.place + " cannot be opened: " + why;
      if (failure == UsbOpenFailure::Busy) error += " (is another program using it?)";
    }
  }

  if (!match && !denied.empty()) {
    status = kFtDeviceNotOpened;
    error = "permission denied on the FTDI USB device";
    for (std::size_t i = 0; i < denied.size(); ++i) error += (i ? ", " : " ") + denied[i];
    error +=
        ": this user may not open it, so the adapter cannot be looked for there. Install "
        "packaging/60-quorix-adapter.rules into /etc/udev/rules.d, reload the rules and plug the adapter in again";
  } else if (!match) {
    error = "no adapter with the USB serial number " + serialNumber + " is connected";
  }
  if (!bridge) {
    if (log_ && status == kFtDeviceNotOpened) *log_ << "quorix: " << error << '\n' << std::flush;
    return Fail(error, status);
  }

  auto device = std::make_unique<Device>();
  device->bridge = std::move(bridge);
  device->serialNumber = serialNumber;
  device->bcdDevice = match->bcdDevice;
  std::lock_guard lock(mutex_);
  while (next_ == kInvalidHandle || devices_.count(next_)) ++next_;
  const FtHandle opened = next_++;
  devices_[opened] = std::move(device);
  *handle = opened;
  lastError_.clear();
  return kFtOk;
}

FtStatus LibFtdiD2xx::ResetDevice(FtHandle handle) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  device->received.clear();
  return device->bridge->Reset() ? kFtOk : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                             std::uint8_t parity) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if ((wordLength != 7 && wordLength != 8) || stopBits > 2 || parity > 4) return kFtInvalidParameter;
  return device->bridge->SetLineProperty(wordLength, stopBits, parity) ? kFtOk
                                                                       : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if (flowControl != kFtFlowNone && flowControl != kFlowRtsCts && flowControl != kFlowDtrDsr &&
      flowControl != kFlowXonXoff)
    return kFtInvalidParameter;
  return device->bridge->SetFlowControl(flowControl, xon, xoff) ? kFtOk
                                                                : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetDivisor(FtHandle handle, std::uint16_t divisor) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  return device->bridge->SetBaudRate(BaudRateForDivisor(divisor)) ? kFtOk
                                                                  : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  device->readTimeoutMs = readTimeoutMs;
  device->writeTimeoutMs =
      writeTimeoutMs == 0 ? kDefaultWriteTimeoutMs : static_cast<int>(std::min<std::uint32_t>(writeTimeoutMs, INT_MAX));
  return kFtOk;
}

FtStatus LibFtdiD2xx::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  // D2XX takes multiples of 64 from 64 to 64 KiB; 0 leaves the size as it is.
  if (inTransferSize) device->transferSize = std::clamp<std::uint32_t>(inTransferSize & ~63u, 64u, 65536u);
  return kFtOk;
}

FtStatus LibFtdiD2xx::Purge(FtHandle handle, std::uint32_t mask) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if (mask & kFtPurgeRx) {
    device->received.clear();
    if (!device->bridge->PurgeReceive()) return Fail(device->bridge->ErrorText(), kFtIoError);
  }
  if ((mask & kFtPurgeTx) && !device->bridge->PurgeTransmit()) return Fail(device->bridge->ErrorText(), kFtIoError);
  return kFtOk;
}

FtStatus LibFtdiD2xx::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  return device->bridge->SetLatencyTimer(std::max<std::uint8_t>(milliseconds, 1))
             ? kFtOk
             : Fail(device->bridge->ErrorText(), kFtIoError);
}

FtStatus LibFtdiD2xx::Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  Device* device = Find(handle);
  if (!device) return kFtInvalidHandle;
  if (!buffer && count) return kFtInvalidParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const int chunk = static_cast<int>(std::min<std::uint32_t>(count - done, 1u << 20));
    const int written = device->bridge->WriteBulk(bytes + done, chunk, device->writeTimeoutMs);
    if (written < 0) {
      if (bytesWritten) *bytesWritten = done;
      return Fail(device->bridge->ErrorText(), kFtIoError);
    }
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
  using Steady = std::chrono::steady_clock;
  // A read time-out of 0 takes only what is already there, rather than waiting without end.
  const auto deadline = Steady::now() + std::chrono::milliseconds(device->readTimeoutMs);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  FtStatus status = kFtOk;
  std::vector<std::uint8_t> transfer(device->transferSize);
  while (got < count) {
    if (!device->received.empty()) {
      const std::uint32_t take = std::min<std::uint32_t>(count - got, static_cast<std::uint32_t>(device->received.size()));
      std::copy_n(device->received.begin(), take, bytes + got);
      device->received.erase(device->received.begin(), device->received.begin() + take);
      got += take;
      continue;
    }
    if (Steady::now() >= deadline && got < count && device->readTimeoutMs != 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    const int n = device->bridge->ReadBulk(transfer.data(), static_cast<int>(transfer.size()),
                                           static_cast<int>(std::max<long long>(left, 0)) + kTransferSlackMs);
    if (n < 0) {
      status = Fail(device->bridge->ErrorText(), kFtIoError);
      break;
    }
    AppendPayload(transfer.data(), n, device->bridge->PacketSize(), device->received);
    if (device->received.empty() && Steady::now() >= deadline) break;
  }
  if (bytesRead) *bytesRead = got;
  return status;
}

FtStatus LibFtdiD2xx::Close(FtHandle handle) {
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
  if (!device || !info) return false;
  info->serialNumber = device->serialNumber;
  info->bcdDevice = device->bcdDevice;
  return true;
}

void LibFtdiD2xx::AppendPayload(const std::uint8_t* transfer, int length, int packetSize,
                                std::vector<std::uint8_t>& into) {
  // Every packet of the chip starts with its two modem status bytes.
  for (int at = 0; at < length; at += packetSize) {
    const int end = std::min(length, at + packetSize);
    if (end - at > 2) into.insert(into.end(), transfer + at + 2, transfer + end);
  }
}

}  // namespace quorix
