#pragma once
// The system's named mutex by which only one copy of the window program runs in a user's session
// (Windows: "OneCopyMutex", created not owned and waited on with a zero time-out). Systems
// without one answer Unsupported, and the program keeps its own lock file instead.

#include <string>
#include <string_view>

namespace quorix {

inline constexpr std::string_view kOneCopyMutexName = "OneCopyMutex";

class OneCopyMutex {
public:
  enum class State { Acquired, HeldElsewhere, Unsupported };

  // Creates (or opens) the mutex and tries to own it; owned until destroyed. A holder that died
  // leaves it to the next copy. Within one process, too, only one object owns it at a time.
  explicit OneCopyMutex(std::string_view name = kOneCopyMutexName);
  ~OneCopyMutex();
  OneCopyMutex(const OneCopyMutex&) = delete;
  OneCopyMutex& operator=(const OneCopyMutex&) = delete;

  State Result() const { return state_; }

private:
  [[maybe_unused]] std::string name_;
  State state_ = State::Unsupported;
  void* handle_ = nullptr;
};

}  // namespace quorix
