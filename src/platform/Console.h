#pragma once
// The program's standard streams as a terminal sees them: whether one is a terminal (a console
// window on Windows) and whether it understands the cursor controls a progress bar redraws with.

namespace quorix {

enum class StandardStream { Input, Output, Error };

bool IsTerminal(StandardStream stream);

// For the life of this object, terminals show the program's UTF-8 text as such (Windows consoles
// otherwise use their own code page; on other systems there is nothing to do), and the error
// stream's terminal understands "ESC [ K" where that can be switched on. The console's
// previous settings come back at the end.
class ConsoleSession {
public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// The error stream's terminal erases to the end of the line on "ESC [ K" (always on POSIX
// terminals; on Windows consoles that have virtual terminal processing).
bool ErrorTerminalHasLineControls();

}  // namespace quorix
