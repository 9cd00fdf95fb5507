#pragma once
// Ctrl-C, a closed terminal or a kill while a job runs: the job is asked to stop at the next
// block boundary, so no sector is left half-erased or half-written, and the ECU is switched off
// as after any other end. A second Ctrl-C ends the program at once.
//
// POSIX: SIGINT, SIGTERM and SIGHUP. Windows: the console control handler (Ctrl-C, Ctrl-Break;
// a closed console window, log-off and shut-down are held until the system's own grace time
// runs out, which the job may use to reach a boundary).

namespace quorix {

// Installs the handlers.
void CatchInterrupts();
// An interrupt came since the start.
bool Interrupted();

// A reader that goes away (| head) must not end the program: writes to it fail instead.
void IgnoreBrokenPipes();

}  // namespace quorix
