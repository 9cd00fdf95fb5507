#pragma once
// What the adapter side tells the user while it works: report lines and progress. The layers
// below the driver (the protocol, the models, the chip drivers) need no more; the window-side
// effects (cursor, lamp, questions, job ends) are the driver's AdapterCallbacks.
//
// Threads: calls come from the main thread, from the sequence thread (the jobs of ON, OFF, Read
// ECU and Write ECU) and from the one running worker; every call returns at once. The GUI posts
// each to its main thread through one queue (so their order is kept), the command-line program
// prints, tests record.

#include <string>

namespace quorix {

class ReportSink {
public:
  virtual ~ReportSink() = default;

  // OnReport: busy flag, overall progress (CGaugeSave), second progress (CGaugeProgram) and a
  // text; an empty text only moves the gauges. Any of the three threads.
  virtual void OnReport(int /*busy*/, unsigned /*progress*/, unsigned /*progress2*/, const std::string& /*text*/) {}
  // A line added to the report log directly, not through OnReport (empty lines of the workers).
  // Any of the three threads.
  virtual void AppendReportLine(const std::string& /*line*/) {}
  // Text appended to the last line of the log (the growing row of power-on dots). The sequence
  // thread (ON) or the worker (its reconnection).
  virtual void AppendToLastReportLine(const std::string& /*text*/) {}
  // The thin step gauge CGaugeProgram, moved by the chip drivers inside one long step. The worker.
  virtual void SetStepProgress(unsigned /*percent*/) {}
};

}  // namespace quorix
