#pragma once
// The virtual adapter as a D2XX device: serial number "DAVAVADU", an FT232R bridge (bcdDevice
// 0x0600) in front of the adapter's controller. Everything written goes to the VirtualAdapter;
// every reply crosses the LinkModel, which charges the virtual clock.
//
// The bridge starts at its power-on defaults (9600 baud, 8N1, 16 ms latency, no time-outs); the
// adapter's serial side runs at LinkModel::kAdapterBaud, so a host that does not configure a
// matching rate and 8-bit, no-parity framing gets nothing through (framing errors both ways).
//
// Construction: the link model, the adapter and the fault set must outlive this object.
//   VirtualClock clock; LinkModel link(clock); <target built with link.TargetClock()>;
//   VirtualAdapter adapter(target, link); SimD2xx d2xx(link, adapter, faults);

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/D2xxApi.h"
#include "sim/adapter/LinkModel.h"
#include "sim/adapter/SimFaults.h"
#include "sim/adapter/VirtualAdapter.h"

namespace quorix::sim {

class SimD2xx final : public D2xxApi {
public:
  static constexpr const char* kSerialNumber = "DAVAVADU";
  // FT232R's device release number: what the adapter's USB descriptor reports as its revision.
  static constexpr std::uint16_t kBcdDevice = 0x0600;

  SimD2xx(LinkModel& link, VirtualAdapter& adapter, SimFaults faults = {});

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
  // The virtual adapter and ECU run inside each call.
  bool WorksOnCallerThread() const override { return true; }

  // Host writes that the adapter answered or should have answered (counted from 1 by the faults).
  std::uint64_t Exchanges() const { return exchanges_; }
  bool IsOpen() const { return handle_ != kInvalidHandle; }
  LinkModel& Link() { return link_; }
  VirtualAdapter& Adapter() { return adapter_; }

private:
  bool Valid(FtHandle handle) const { return IsOpen() && handle == handle_; }
  void ApplyDefaults();
  bool LinkUsable() const;

  LinkModel& link_;
  VirtualAdapter& adapter_;
  SimFaults faults_;
  std::mutex mutex_;

  FtHandle handle_ = kInvalidHandle;
  FtHandle nextHandle_ = 0x5A1D0001;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint8_t wordLength_ = kFtBits8;
  std::uint8_t parity_ = kFtParityNone;
  std::uint64_t exchanges_ = 0;
};

}  // namespace quorix::sim
