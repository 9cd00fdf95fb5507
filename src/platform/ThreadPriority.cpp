#include "platform/ThreadPriority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace quorix {

// The original runs workers at time-critical priority. We ask for the best normal priority only:
// a busy thread above every normal one could starve the rest of the machine (and the window).
void RaiseThisThreadPriority() {
#ifdef _WIN32
  (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#else
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, -20);  // refused without privilege: that is fine
#endif
}

}  // namespace quorix
