#pragma once
// Everything the adapter side tells or asks the user: the original reached into the main window
// for these; here they go through one interface that the driver holds. Report lines and progress
// come from communication's ReportSink; the window-side effects (cursor, lamp, the workers'
// question, job ends) are added here, where the driver and its workers use them.
//
// Threads: calls come from the main thread and from the one job thread (the jobs of ON, OFF,
// Read ECU, Write ECU and the single-memory commands, whose workers run on it). Every call but
// AskYesNo returns at once. AskYesNo blocks the calling side until the main thread has answered,
// and the main thread answers while its event loop goes on. The main thread therefore never
// waits for a job (a join) while a question may be pending: a job started while a single-memory
// job still runs stops that one on the job thread, and a window that goes away answers No to
// every waiting and later question before it stops the job. Each call below says which threads make it.

#include <string>

#include "communication/ReportSink.h"
#include "usb2bdm/JobOutcome.h"

namespace quorix {

enum class CursorKind { Default, Hourglass, AppStart };

class AdapterCallbacks : public ReportSink {
public:
  // The status lamp blinks while a worker runs (ShapeTimer on/off). The worker.
  virtual void SetLampBlinking(bool /*on*/) {}
  // Any of the three threads.
  virtual void SetCursor(CursorKind /*kind*/) {}
  // A Yes/No question with a warning icon; false = No. The worker (the commands ask through
  // Prompts on the main thread).
  virtual bool AskYesNo(const std::string& /*text*/, const std::string& /*title*/) { return false; }

  // A job has ended, with its outcome: the job's last call, made exactly once per job. A job is
  // one call of a main window command (ON, OFF, Read ECU, Write ECU, a single-memory command, the
  // automatic OFF when it runs: MainCommands says what Ok means for each), or one worker
  // started on its own. When it comes, the job has finished everything: a window may start the
  // next command from it.
  //   - A command that ends without starting anything (not enabled, ignored while another job
  //     runs, refused, cancelled) ends on the main thread before it returns.
  //   - A sequence job (ON, OFF, Read ECU, Write ECU) ends on the main thread, in the last call
  //     it posts (CommandHost::Post), right after SequenceRunning went back to false.
  //   - A single-memory command ends with its worker, on the job thread as soon as the worker's
  //     run has returned, possibly before the command has returned.
  // A worker ends no job itself: the memory jobs that Read ECU and Write ECU run are steps of
  // their job.
  virtual void JobEnded(const JobOutcome& /*outcome*/) {}
};

}  // namespace quorix
