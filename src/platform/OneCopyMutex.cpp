#include "platform/OneCopyMutex.h"

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#include <set>

#include "platform/windows/WideText.h"
#endif

namespace quorix {

#ifdef _WIN32

namespace {

// A Windows mutex is recursive: a second wait by the owning thread succeeds. The names this
// process owns are kept here so that a second owner in the same process is refused as well.
std::mutex ownedMutex;
std::set<std::string, std::less<>>& OwnedNames() {
  static std::set<std::string, std::less<>> names;
  return names;
}

}  // namespace

OneCopyMutex::OneCopyMutex(std::string_view name) : name_(name) {
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, WidenUtf8(name).c_str());
  if (handle == nullptr) {
    // Held under another user's rights in this session is still held.
    state_ = ::GetLastError() == ERROR_ACCESS_DENIED ? State::HeldElsewhere : State::Unsupported;
    return;
  }
  std::lock_guard lock(ownedMutex);
  const DWORD wait = OwnedNames().contains(name_) ? WAIT_TIMEOUT : ::WaitForSingleObject(handle, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    OwnedNames().insert(name_);
    handle_ = handle;
    state_ = State::Acquired;
    return;
  }
  ::CloseHandle(handle);
  state_ = State::HeldElsewhere;
}

OneCopyMutex::~OneCopyMutex() {
  if (handle_ == nullptr) return;
  // Released by the thread that waited (the programs' main thread); from another thread the
  // system lets it go when that thread ends.
  ::ReleaseMutex(static_cast<HANDLE>(handle_));
  ::CloseHandle(static_cast<HANDLE>(handle_));
  std::lock_guard lock(ownedMutex);
  OwnedNames().erase(name_);
}

#else

OneCopyMutex::OneCopyMutex(std::string_view name) : name_(name) {}
OneCopyMutex::~OneCopyMutex() = default;

#endif

}  // namespace quorix
