#pragma once
// The command-line program's side of the adapter callbacks and of the commands' prompts.
// Report lines go to standard output exactly as the window's log shows them; message boxes,
// questions and the progress bar go to standard error. Questions: --yes answers Yes, otherwise
// they are asked on the terminal, and with no terminal on standard input they count as No.
//
// Report callbacks come from the main thread and from the running worker; one lock keeps the
// output in the order of the calls.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "platform/Clock.h"
#include "usb2bdm/AdapterCallbacks.h"
#include "sequences/MainCommands.h"
#include "sequences/MainThreadQueue.h"
#include "sequences/Prompts.h"

namespace quorix::cli {

class ConsoleUi final : public AdapterCallbacks, public Prompts, public CommandHost {
public:
  ConsoleUi(const GlobalOptions& options, std::ostream& out, std::ostream& err);

  void Attach(MainCommands* commands) { commands_ = commands; }
  // The file the next file dialog chooses.
  void SetFile(const std::filesystem::path& file) { file_ = file; }
  void SetEcuData(const EcuDataOptions& data) { ecuData_ = data; }
  // The automatic OFF's wait, once the command's job has ended: sleeps it on `clock` and runs
  // what was due. False when no report asked for it.
  bool RunAutomaticOffWait(Clock& clock);
  // Ends the last line and removes the progress bar.
  void Finish();

  // A question outside the commands (replacing an output file of the file commands).
  bool Ask(const std::string& text, const std::string& title);
  void Message(const std::string& text);

  // AdapterCallbacks
  void OnReport(int busy, unsigned progress, unsigned progress2, const std::string& text) override;
  void AppendReportLine(const std::string& line) override;
  void AppendToLastReportLine(const std::string& text) override;
  void SetStepProgress(unsigned percent) override;
  bool AskYesNo(const std::string& text, const std::string& title) override { return Ask(text, title); }

  // AdapterCallbacks: the verdicts of the jobs, in the order they ended.
  void JobEnded(const JobOutcome& outcome) override;

  // CommandHost: the calls a job posts wait in a queue until the main thread runs them.
  void Post(std::function<void()> call) override;
  void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) override;
  // How many jobs have ended so far: the number the next job will have.
  std::size_t JobsEnded();
  // The main thread's wait for job number `job` (from 0) to end: runs what the job posts, after
  // an interrupt asks it to stop (once), and returns its verdict once it has ended and nothing
  // it posted is left to run.
  JobOutcome WaitForJob(std::size_t job);

  // Prompts
  void ShowMessage(const std::string& text) override { Message(text); }
  std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) override;
  std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) override;
  // The file is the command line's: the window's folders stay as they are.
  bool ChoosesInDialogs() const override { return false; }
  std::uint32_t ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) override;
  void EditEcuData(EcuDataForm& form) override;

private:
  // Callers hold mutex_.
  void WriteLine(const std::string& line);
  void EraseBar();
  void DrawBar();
  void EndPendingLine();
  void BeforeStandardError();
  // After Ctrl-C: Stop, once.
  void StopOnInterrupt();
  std::optional<std::string> ReadAnswer(const std::string& prompt);

  const GlobalOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  const bool barEnabled_;
  const bool outIsTerminal_;
  const bool lineControls_;  // the error terminal erases to the end of a line on ESC [ K
  std::mutex mutex_;
  MainCommands* commands_ = nullptr;
  std::optional<std::filesystem::path> file_;
  EcuDataOptions ecuData_;
  MainThreadQueue queue_;
  bool stopAnnounced_ = false;
  bool linePending_ = false;  // the last line is not ended yet: text may still be appended to it
  bool barShown_ = false;
  unsigned progress_ = 0;
  unsigned stepProgress_ = 0;
  int busy_ = 0;
};

// Standard input is a terminal a question can be asked on.
bool InputIsTerminal();

}  // namespace quorix::cli
