/*
 * Takes an exclusive lock held for the object's lifetime, either on a lock file or, on Windows, by
 * a named mutex. Each factory returns a lock with held_ false when it cannot be had, and the
 * destructor releases and closes whatever was taken. On POSIX, Named is OnFile on a file in the
 * temporary folder.
 */
#include "platform/InterProcessLock.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/WideText.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorix {

// The source gives up its handle and its held flag, so its destructor finds nothing to release and
// the lock is released only once.
InterProcessLock::InterProcessLock(InterProcessLock&& other) noexcept : held_(other.held_) {
#ifdef _WIN32
  handle_ = other.handle_;
  mutex_ = other.mutex_;
  other.handle_ = nullptr;
#else
  fd_ = other.fd_;
  other.fd_ = -1;
#endif
  other.held_ = false;
}

#ifdef _WIN32

InterProcessLock InterProcessLock::OnFile(const std::filesystem::path& lockFile) {
  InterProcessLock lock;
  // OPEN_ALWAYS creates the file when missing; the wide sharing lets every program open the same
  // file so that they contend on the byte lock, not on the open.
  const HANDLE file = ::CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lock;
  OVERLAPPED at{};
  // An exclusive lock on byte 0 without LOCKFILE_FAIL_IMMEDIATELY, so the call waits until the
  // current holder releases it.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    ::CloseHandle(file);
    return lock;
  }
  lock.handle_ = file;
  lock.held_ = true;
  return lock;
}

InterProcessLock InterProcessLock::Named(const std::string& name) {
  InterProcessLock lock;
  const std::wstring wide = L"Local\\" + WidenUtf8(name);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  if (mutex == nullptr) return lock;
  // A mutex left by a program that ended while holding it is ours now (WAIT_ABANDONED).
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return lock;
  }
  lock.handle_ = mutex;
  lock.mutex_ = true;
  lock.held_ = true;
  return lock;
}

InterProcessLock::~InterProcessLock() {
  if (handle_ == nullptr) return;
  if (held_) {
    if (mutex_) {
      ::ReleaseMutex(handle_);
    } else {
      OVERLAPPED at{};
      ::UnlockFileEx(handle_, 0, 1, 0, &at);
    }
  }
  ::CloseHandle(handle_);
}

#else

InterProcessLock InterProcessLock::OnFile(const std::filesystem::path& lockFile) {
  InterProcessLock lock;
  // O_NONBLOCK: a lock "file" that someone replaced with a pipe must not hang the program.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return lock;
  int locked = -1;
  do {
    // flock waits for the exclusive lock; a signal that interrupts the wait retries it, and any
    // other failure closes the file and returns unheld.
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return lock;
  }
  lock.fd_ = fd;
  lock.held_ = true;
  return lock;
}

InterProcessLock InterProcessLock::Named(const std::string& name) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // A temporary folder that cannot be found falls back to /tmp: the name "X" gives <temp>/X.lock.
  return OnFile((error ? std::filesystem::path("/tmp") : folder) / (name + ".lock"));
}

InterProcessLock::~InterProcessLock() {
  // An fd is kept only when the lock was taken, so fd_ >= 0 means there is a lock to release.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

#endif

}  // namespace quorix
