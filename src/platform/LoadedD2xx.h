#pragma once
// The D2XX operations taken from a vendor D2XX shared library loaded at run time: a given file,
// or by default libftd2xx.so on Linux, and on Windows Quorix.dll beside the program, then the
// system's ftd2xx.dll. The library's handles are pointers; they are kept in a small table and
// shown to the program as 32-bit numbers. A library that cannot be loaded, or lacks one of the
// twelve functions, leaves the backend unable to open anything.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/D2xxApi.h"

namespace quorix {

class LoadedD2xx final : public D2xxApi {
 public:
   // The library's own name: Quorix.dll on Windows, libftd2xx.so elsewhere.
   static const char* DefaultLibraryName();

   // An empty name: the default search above.
   explicit LoadedD2xx(std::string libraryFile = {});
   ~LoadedD2xx() override;  // closes every device still open, then unloads the library
   LoadedD2xx(const LoadedD2xx&) = delete;
   LoadedD2xx& operator=(const LoadedD2xx&) = delete;

   bool Loaded() const { return library_ != nullptr; }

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
   std::string LastError() const override;

   struct Functions;

 private:
  void* Native(FtHandle handle) const;

  void* library_ = nullptr;
  Functions* fn_ = nullptr;
  mutable std::mutex mutex_;
  std::map<FtHandle, void*> handles_;
  FtHandle next_ = 1;
  std::string lastError_;
};

}  // namespace quorix
