// quorix-simd2xx: a vendor-style D2XX library (the twelve FT_* functions, pointer handles) whose
// one device is the simulator's virtual adapter in front of a virtual ECU, so that the program's
// vendor-library path (--adapter d2xx:FILE, Quorix.dll on Windows) runs whole jobs without
// hardware.
//
// QUORIX_SIM_PROFILE names the virtual ECU (sim-profiles lists them; default family-2). It is
// built at the first FT_OpenEx and lives while the library is loaded, so closing and opening
// again finds it as it was left.
//
// Time: the program that loads the library runs on real time. Before every call the virtual clock
// moves on by the real time gone by since the last one, so the ECU sees the program's pauses (a
// flash erase polled every 500 ms) pass as a real one would; the modelled link time of each
// transfer comes on top of that.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/D2xxApi.h"
#include "platform/D2xxLibraryAbi.h"
#include "sim/boards/Simulator.h"


namespace {

using quorix::FtHandle;
using quorix::FtStatus;

// The vendor library's types: ULONG is 32 bits on Windows and `unsigned long` elsewhere, as the
// loader expects; DWORD is 32 bits.
using Status = unsigned long;
using Ulong = unsigned long;
using Dword = std::uint32_t;

constexpr const char* kProfileVariable = "QUORIX_SIM_PROFILE";
constexpr const char* kDefaultProfile = "family-2";

// One open device: what the library hands out as a handle.
struct OpenDevice {
  FtHandle handle = quorix::kInvalidHandle;
};

class Library {
public:
  FtStatus Open(const char* serial, Dword flags, void** handle) {
    std::lock_guard lock(mutex_);
    if (handle == nullptr || serial == nullptr) return quorix::kFtInvalidParameter;
    if (!sim_ && !Build()) return quorix::kFtDeviceNotFound;
    FollowRealTime();
    FtHandle simHandle = quorix::kInvalidHandle;
    const FtStatus status = sim_->Device().OpenEx(serial, flags, &simHandle);
    if (status != quorix::kFtOk) return status;
    auto* device = new OpenDevice{simHandle};
    open_.insert(device);
    *handle = device;
    return quorix::kFtOk;
  }

  FtStatus Close(void* handle) {
    std::lock_guard lock(mutex_);
    auto* device = Find(handle);
    if (device == nullptr) return quorix::kFtInvalidHandle;
    FollowRealTime();
    const FtStatus status = sim_->Device().Close(device->handle);
    open_.erase(device);
    delete device;
    return status;
  }

  // Runs `call(device, handle)` on an open handle with the virtual clock caught up.
  template <typename Call>
  FtStatus On(void* handle, Call call) {
    std::lock_guard lock(mutex_);
    auto* device = Find(handle);
    if (device == nullptr) return quorix::kFtInvalidHandle;
    FollowRealTime();
    return call(sim_->Device(), device->handle);
  }

private:
  bool Build() {
    const char* chosen = std::getenv(kProfileVariable);
    const std::string profile = chosen != nullptr && *chosen != '\0' ? chosen : kDefaultProfile;
    quorix::sim::SimulatorOptions options;
    options.startTime = std::chrono::system_clock::now();  // files read from it carry today's date
    sim_ = quorix::sim::Simulator::Create(profile, options);
    if (!sim_) return false;
    lastCall_ = std::chrono::steady_clock::now();
    return true;
  }

  void FollowRealTime() {
    const auto now = std::chrono::steady_clock::now();
    const auto gone = std::chrono::duration_cast<std::chrono::microseconds>(now - lastCall_).count();
    lastCall_ = now;
    if (gone > 0) sim_->HostClock().AdvanceMicros(static_cast<std::uint64_t>(gone));
  }

  OpenDevice* Find(void* handle) {
    auto* device = static_cast<OpenDevice*>(handle);
    return open_.count(device) != 0 ? device : nullptr;
  }

  std::mutex mutex_;
  std::unique_ptr<quorix::sim::Simulator> sim_;
  std::set<OpenDevice*> open_;
  std::chrono::steady_clock::time_point lastCall_;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_OpenEx(void* arg, Dword flags, void** handle) {
  return TheLibrary().Open(static_cast<const char*>(arg), flags, handle);
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_Close(void* handle) {
  return TheLibrary().Close(handle);
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_ResetDevice(void* handle) {
  return TheLibrary().On(handle, [](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.ResetDevice(h); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetDataCharacteristics(void* handle, unsigned char wordLength,
                                                           unsigned char stopBits, unsigned char parity) {
  return TheLibrary().On(handle, [&](quorix::D2xxApi& d2xx, FtHandle h) {
    return d2xx.SetDataCharacteristics(h, wordLength, stopBits, parity);
  });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetFlowControl(void* handle, unsigned short flowControl, unsigned char xon,
                                                   unsigned char xoff) {
  return TheLibrary().On(
      handle, [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.SetFlowControl(h, flowControl, xon, xoff); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetDivisor(void* handle, unsigned short divisor) {
  return TheLibrary().On(handle, [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.SetDivisor(h, divisor); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetTimeouts(void* handle, Ulong readTimeoutMs, Ulong writeTimeoutMs) {
  return TheLibrary().On(handle, [&](quorix::D2xxApi& d2xx, FtHandle h) {
    return d2xx.SetTimeouts(h, static_cast<std::uint32_t>(readTimeoutMs), static_cast<std::uint32_t>(writeTimeoutMs));
  });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetUSBParameters(void* handle, Ulong inTransferSize, Ulong outTransferSize) {
  return TheLibrary().On(handle, [&](quorix::D2xxApi& d2xx, FtHandle h) {
    return d2xx.SetUSBParameters(h, static_cast<std::uint32_t>(inTransferSize),
                                 static_cast<std::uint32_t>(outTransferSize));
  });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_Purge(void* handle, Ulong mask) {
  return TheLibrary().On(
      handle, [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.Purge(h, static_cast<std::uint32_t>(mask)); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_SetLatencyTimer(void* handle, unsigned char milliseconds) {
  return TheLibrary().On(handle,
                         [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.SetLatencyTimer(h, milliseconds); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_Write(void* handle, void* buffer, Dword count, Dword* written) {
  return TheLibrary().On(handle,
                         [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.Write(h, buffer, count, written); });
}

QUORIX_D2XX_EXPORT Status QUORIX_D2XX_CALL FT_Read(void* handle, void* buffer, Dword count, Dword* read) {
  return TheLibrary().On(handle, [&](quorix::D2xxApi& d2xx, FtHandle h) { return d2xx.Read(h, buffer, count, read); });
}
