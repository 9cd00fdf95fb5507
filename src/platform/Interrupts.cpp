#include "platform/Interrupts.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <csignal>
#include <initializer_list>
#endif

namespace quorix {

#ifdef _WIN32

namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one goes on to the default handler, which ends the process.
      return interrupted.exchange(true) ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      interrupted.store(true);
      // Returning would end the process now; the system ends it when its grace time is over,
      // or the program ends first.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts() {
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
  return interrupted.load();
}

void IgnoreBrokenPipes() {}  // Windows has no such signal: the write fails

#else

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Calls in progress go on (a sleep between flash polls must not end early); the next signal
  // takes its default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool Interrupted() {
  return interrupted != 0;
}

void IgnoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

#endif

}  // namespace quorix
