#pragma once
// Everything the adapter side tells or asks the user: the original reached into the main window
// for these; here they go through one interface. The GUI posts every call to its main thread
// through one queue (so their order is kept), the command-line program prints, tests record.
//
// Threads: calls come from the main thread, from the sequence thread (the jobs of ON, OFF, Read
// ECU and Write ECU) and from the one running worker. Every call but AskYesNo returns at once.
// AskYesNo blocks the calling side until the main thread has answered, and the main thread
// answers while its event loop goes on. The main thread therefore never waits for a job or a
// worker (StopWorkers, a join) while a question may be pending: OFF stops the workers on the
// sequence thread, and a window that goes away answers No to every waiting and later question
// before it stops the workers.

#include <string>

namespace quorix {

enum class CursorKind { Default, Hourglass, AppStart };

class AdapterCallbacks {
public:
  virtual ~AdapterCallbacks() = default;

  // OnReport: busy flag, overall progress (CGaugeSave), second progress (CGaugeProgram) and a
  // text; an empty text only moves the gauges.
  virtual void OnReport(int /*busy*/, unsigned /*progress*/, unsigned /*progress2*/, const std::string& /*text*/) {}
  // A line added to the report log directly, not through OnReport (empty lines of the workers).
  virtual void AppendReportLine(const std::string& /*line*/) {}
  // Text appended to the last line of the log (the growing row of power-on dots).
  virtual void AppendToLastReportLine(const std::string& /*text*/) {}
  // The status lamp blinks while a worker runs (ShapeTimer on/off).
  virtual void SetLampBlinking(bool /*on*/) {}
  // The thin step gauge CGaugeProgram, moved by the chip drivers inside one long step.
  virtual void SetStepProgress(unsigned /*percent*/) {}
  virtual void SetCursor(CursorKind /*kind*/) {}
  // A Yes/No question with a warning icon; false = No.
  virtual bool AskYesNo(const std::string& /*text*/, const std::string& /*title*/) { return false; }
};

}  // namespace quorix
