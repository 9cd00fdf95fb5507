#pragma once
// A lock that the programs sharing one set of settings (the window program, quorix-cli, two
// copies of either) hold around a read-change-write of a value, so that two of them never both
// read the same value before either writes it back (the file counter).
//
// On a file: flock on Linux, LockFileEx on Windows, on a lock file of its own beside the settings
// (created when missing, never removed; it holds nothing). By name: a named mutex on Windows,
// where the registry keeps the settings and there is no file to lock; a lock file in the
// temporary folder elsewhere. The lock is released by the destructor, or by the system when the
// program ends however it ends.

#include <filesystem>
#include <string>

namespace quorix {

// The lock of the settings kept where there is no file (the registry): the same name in every
// program that shares them.
inline constexpr const char* kSettingsLockName = "VelmaraQuorixSettings";

class InterProcessLock {
public:
  // Blocks until the lock is held or cannot be had (Held() false: the caller goes on unlocked,
  // as a settings store without a place for a lock file would).
  static InterProcessLock OnFile(const std::filesystem::path& lockFile);
  static InterProcessLock Named(const std::string& name);

  InterProcessLock(InterProcessLock&& other) noexcept;
  InterProcessLock& operator=(InterProcessLock&&) = delete;
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;
  ~InterProcessLock();

  bool Held() const { return held_; }

private:
  InterProcessLock() = default;

  bool held_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;  // the lock file or the mutex
  bool mutex_ = false;
#else
  int fd_ = -1;
#endif
};

}  // namespace quorix
