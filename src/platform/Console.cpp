#include "platform/Console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quorix {

#ifdef _WIN32

namespace {

HANDLE HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::Error:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

UINT savedOutputCodePage = 0;
DWORD savedErrorMode = 0;
bool errorModeChanged = false;
bool lineControls = false;

}  // namespace

bool IsTerminal(StandardStream stream) {
  const HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  // Files and pipes have no console mode.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

ConsoleSession::ConsoleSession() {
  savedOutputCodePage = ::GetConsoleOutputCP();
  if (savedOutputCodePage != 0) ::SetConsoleOutputCP(CP_UTF8);
  const HANDLE error = HandleOf(StandardStream::Error);
  DWORD mode = 0;
  if (IsTerminal(StandardStream::Error) && ::GetConsoleMode(error, &mode)) {
    savedErrorMode = mode;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
      lineControls = true;
    } else if (::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      errorModeChanged = true;
      lineControls = true;
    }
  }
}

ConsoleSession::~ConsoleSession() {
  if (errorModeChanged) ::SetConsoleMode(HandleOf(StandardStream::Error), savedErrorMode);
  if (savedOutputCodePage != 0) ::SetConsoleOutputCP(savedOutputCodePage);
  errorModeChanged = false;
  lineControls = false;
}

bool ErrorTerminalHasLineControls() {
  return lineControls;
}

#else

bool IsTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::Input    ? STDIN_FILENO
                 : stream == StandardStream::Output ? STDOUT_FILENO
                                                    : STDERR_FILENO;
  return isatty(fd) != 0;
}

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool ErrorTerminalHasLineControls() {
  return true;
}

#endif

}  // namespace quorix
