/*
 * Loads a vendor D2XX shared library at run time and forwards each D2xxApi call to the library's
 * matching entry point. The constructor tries the candidate libraries in order, binds all twelve
 * entry points into a Functions table, and keeps the first library that has every one of them; the
 * reasons for each rejection are gathered in lastError_. OpenEx maps each native pointer handle to
 * a fresh id in handles_. Every other call looks that id up under the mutex and passes the pointer
 * on, and Close removes the entry before calling the library. The destructor closes whatever is
 * still open and then unloads the library.
 */
#include "platform/LoadedD2xx.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/D2xxLibraryAbi.h"
#include "platform/ProgramStart.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace quorix {

namespace {

// The library's own types: handles are pointers, ULONG is a C `unsigned long` (on Linux
// libraries it may be 32 bits wide: passing the wider type by value is harmless, and only the
// low 32 bits of a returned status are looked at), DWORD is 32 bits.
using NativeHandle = void*;
using NativeStatus = unsigned long;
using Ulong = unsigned long;
using Dword = std::uint32_t;

using OpenExFn = NativeStatus(QUORIX_D2XX_CALL*)(void* arg, Dword flags, NativeHandle* handle);
using HandleFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle handle);
using DataCharacteristicsFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, unsigned char, unsigned char, unsigned char);
using FlowControlFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, unsigned short, unsigned char, unsigned char);
using DivisorFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, unsigned short);
using TwoUlongFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, Ulong, Ulong);
using UlongFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, Ulong);
using UcharFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, unsigned char);
using TransferFn = NativeStatus(QUORIX_D2XX_CALL*)(NativeHandle, void*, Dword, Dword*);

// Only the low 32 bits of the native status count, so a status held in a 64-bit unsigned long maps
// to the same FtStatus as one held in a 32-bit one.
FtStatus FromNative(NativeStatus status) {
  return static_cast<FtStatus>(status & 0xFFFFFFFFu);
}

#ifdef _WIN32
// The system's message for a failed load, in words.
std::string LoadErrorText(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text itself and stores its
  // pointer through the buffer argument, hence the cast of &text; that memory must be released
  // with LocalFree.
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  if (text) ::LocalFree(text);
  // Trailing newlines, carriage returns and full stops are trimmed so the code can follow the
  // text: for example "Not found.\r\n" with code 7 becomes "Not found (error 7)".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  // A message the system cannot give falls back to the bare code, as in "error 7".
  return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}
#endif

// One library to try: a file, or on Windows a library of the system's own folder.
struct Candidate {
  std::string name;  // for messages
#ifdef _WIN32
  // The path handed to LoadLibraryExW; it may be relative only for the system-folder candidate.
  std::filesystem::path file;
  // When true, the library is looked for in the system folder alone.
  bool systemFolder = false;
#endif
};

// Returns the candidates in the order they are tried. On Windows with no file given, this is
// Quorix.dll beside the program and then the system's ftd2xx.dll. Elsewhere it is a single name,
// which dlopen resolves through its usual library search when the name holds no slash.
std::vector<Candidate> CandidatesFor(const std::string& libraryFile) {
#ifdef _WIN32
  if (libraryFile.empty()) {
    const std::filesystem::path beside = ProgramFile().parent_path() / "Quorix.dll";
    return {{PathToUtf8(beside), beside, false}, {"the system's ftd2xx.dll", L"ftd2xx.dll", true}};
  }
  // A file named by the user is that very file, taken from the current folder when relative,
  // never one of the same name found along the system's search path.
  std::error_code error;
  // If the path cannot be made absolute, the name is used exactly as given.
  const std::filesystem::path file = std::filesystem::absolute(PathFromUtf8(libraryFile), error);
  return {{libraryFile, error ? PathFromUtf8(libraryFile) : file, false}};
#else
  return {{libraryFile.empty() ? LoadedD2xx::DefaultLibraryName() : libraryFile}};
#endif
}

// Returns the library handle, or null with a message in `error`; on success `error` is left
// untouched.
void* LoadLibraryFile(const Candidate& candidate, std::string& error) {
#ifdef _WIN32
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the named library's own dependencies resolve from its
  // folder first. The system candidate is searched only in the system folder, so a file of the
  // same name in the program's or the current folder is never taken instead.
  HMODULE module = candidate.systemFolder
                       ? ::LoadLibraryExW(candidate.file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)
                       : ::LoadLibraryExW(candidate.file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) error = "cannot load " + candidate.name + ": " + LoadErrorText(::GetLastError());
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved dependencies fails
  // here rather than at its first call. RTLD_LOCAL keeps its symbols from satisfying libraries
  // loaded later.
  void* library = ::dlopen(candidate.name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    error = "cannot load " + candidate.name + (why ? std::string(": ") + why : std::string());
  }
  return library;
#endif
}

// Null when the library does not export `name`; the constructor collects those names to report
// them.
void* Symbol(void* library, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
  return ::dlsym(library, name);
#endif
}

void Unload(void* library) {
#ifdef _WIN32
  ::FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
  ::dlclose(library);
#endif
}

}  // namespace

// One pointer per entry point. A table is kept only when every lookup succeeded, so none of these
// is null once library_ is set.
struct LoadedD2xx::Functions {
  OpenExFn openEx = nullptr;
  HandleFn resetDevice = nullptr;
  DataCharacteristicsFn setDataCharacteristics = nullptr;
  FlowControlFn setFlowControl = nullptr;
  DivisorFn setDivisor = nullptr;
  TwoUlongFn setTimeouts = nullptr;
  TwoUlongFn setUSBParameters = nullptr;
  UlongFn purge = nullptr;
  UcharFn setLatencyTimer = nullptr;
  TransferFn write = nullptr;
  TransferFn read = nullptr;
  HandleFn close = nullptr;
};

const char* LoadedD2xx::DefaultLibraryName() {
#ifdef _WIN32
  return "Quorix.dll";
#else
  return "libftd2xx.so";
#endif
}

LoadedD2xx::LoadedD2xx(std::string libraryFile) {
  // The first library that loads and has all twelve functions is the one used.
  for (const Candidate& candidate : CandidatesFor(libraryFile)) {
    std::string why;
    void* library = LoadLibraryFile(candidate, why);
    if (library) {
      // The table stays owned by the unique_ptr until the library is accepted, so a rejected
      // candidate's table is freed on leaving this block.
      auto fn = std::make_unique<Functions>();
      std::string missing;
      // Looks up one name, appends it to `missing` when it is absent, and casts the address to the
      // slot's own function-pointer type deduced from the slot. If FT_Purge and FT_Close were
      // absent, `missing` would read "FT_Purge, FT_Close".
      const auto bind = [&](auto& slot, const char* name) {
        void* address = Symbol(library, name);
        if (!address) missing += missing.empty() ? name : std::string(", ") + name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
      };
      bind(fn->openEx, "FT_OpenEx");
      bind(fn->resetDevice, "FT_ResetDevice");
      bind(fn->setDataCharacteristics, "FT_SetDataCharacteristics");
      bind(fn->setFlowControl, "FT_SetFlowControl");
      bind(fn->setDivisor, "FT_SetDivisor");
      bind(fn->setTimeouts, "FT_SetTimeouts");
      bind(fn->setUSBParameters, "FT_SetUSBParameters");
      bind(fn->purge, "FT_Purge");
      bind(fn->setLatencyTimer, "FT_SetLatencyTimer");
      bind(fn->write, "FT_Write");
      bind(fn->read, "FT_Read");
      bind(fn->close, "FT_Close");
      // The first complete library is kept, and reasons left by earlier candidates are cleared.
      if (missing.empty()) {
        library_ = library;
        fn_ = fn.release();
        lastError_.clear();
        return;
      }
      // A library lacking entry points is unloaded, and the names it lacks become its reason.
      why = candidate.name + " is not a D2XX library: it lacks " + missing;
      Unload(library);
    }
    // Reasons are joined with "; ", so when both Windows candidates fail, LastError names both of
    // them.
    lastError_ += (lastError_.empty() ? "" : "; ") + why;
  }
}

LoadedD2xx::~LoadedD2xx() {
  // When no library was kept there is no table, no handle and nothing to unload.
  if (!library_) return;
  // Native handles are closed before the table is deleted and the library unloaded, because every
  // pointer in fn_ points into the library.
  for (const auto& [id, native] : handles_) fn_->close(native);
  handles_.clear();
  delete fn_;
  Unload(library_);
}

std::string LoadedD2xx::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

// Gives null for an unknown or already closed id, which every caller turns into kFtInvalidHandle.
// The lock ends on return, so the library call that follows runs outside the mutex.
void* LoadedD2xx::Native(FtHandle handle) const {
  std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

FtStatus LoadedD2xx::OpenEx(const std::string& serialNumber, std::uint32_t flags, FtHandle* handle) {
  if (!library_) return kFtDeviceNotOpened;  // lastError_ says why since construction
  if (!handle) return kFtInvalidParameter;
  NativeHandle native = nullptr;
  // The open runs without the lock, so a slow open does not hold up calls on other handles. The
  // serial number text is passed as the library's untyped, non-const argument.
  const FtStatus status = FromNative(fn_->openEx(const_cast<char*>(serialNumber.c_str()), flags, &native));
  std::lock_guard lock(mutex_);
  // A success status that comes with a null handle still counts as a failure and is reported as
  // kFtDeviceNotOpened.
  if (status != kFtOk || !native) {
    lastError_ =
        "the D2XX library could not open the adapter " + serialNumber + " (status " + std::to_string(status) + ")";
    return status != kFtOk ? status : kFtDeviceNotOpened;
  }
  while (next_ == kInvalidHandle || handles_.count(next_)) ++next_;
  const FtHandle id = next_++;
  handles_[id] = native;
  *handle = id;
  lastError_.clear();
  return kFtOk;
}

// Each forwarding method below follows this pattern: an unknown id returns kFtInvalidHandle
// without touching the library.
FtStatus LoadedD2xx::ResetDevice(FtHandle handle) {
  void* native = Native(handle);
  return native ? FromNative(fn_->resetDevice(native)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                            std::uint8_t parity) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setDataCharacteristics(native, wordLength, stopBits, parity)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetFlowControl(FtHandle handle, std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setFlowControl(native, flowControl, xon, xoff)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetDivisor(FtHandle handle, std::uint16_t divisor) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setDivisor(native, divisor)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setTimeouts(native, readTimeoutMs, writeTimeoutMs)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetUSBParameters(FtHandle handle, std::uint32_t inTransferSize, std::uint32_t outTransferSize) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setUSBParameters(native, inTransferSize, outTransferSize)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::Purge(FtHandle handle, std::uint32_t mask) {
  void* native = Native(handle);
  return native ? FromNative(fn_->purge(native, mask)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::SetLatencyTimer(FtHandle handle, std::uint8_t milliseconds) {
  void* native = Native(handle);
  return native ? FromNative(fn_->setLatencyTimer(native, milliseconds)) : kFtInvalidHandle;
}

FtStatus LoadedD2xx::Write(FtHandle handle, const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) {
  // The count is zeroed first so that an invalid handle or a failed call reports no bytes.
  if (bytesWritten) *bytesWritten = 0;
  void* native = Native(handle);
  if (!native) return kFtInvalidHandle;
  Dword written = 0;
  const FtStatus status = FromNative(fn_->write(native, const_cast<void*>(buffer), count, &written));
  // The reported count is clamped to `count`, so a library that claims more than was asked never
  // leads the caller past its buffer.
  if (bytesWritten) *bytesWritten = written <= count ? written : count;
  return status;
}

FtStatus LoadedD2xx::Read(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  void* native = Native(handle);
  if (!native) return kFtInvalidHandle;
  Dword got = 0;
  const FtStatus status = FromNative(fn_->read(native, buffer, count, &got));
  // The same clamp as in Write: a claimed 700 for a 512-byte request is reported as 512.
  if (bytesRead) *bytesRead = got <= count ? got : count;
  return status;
}

FtStatus LoadedD2xx::Close(FtHandle handle) {
  void* native = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return kFtInvalidHandle;
    native = it->second;
    // The entry is erased under the lock before the library's close, so a concurrent call with the
    // same id gets kFtInvalidHandle rather than a closed native pointer.
    handles_.erase(it);
  }
  // The library's status is returned, although the id is already gone whatever that status is.
  return FromNative(fn_->close(native));
}

}  // namespace quorix
