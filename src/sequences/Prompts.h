#pragma once
// Everything modal that the main window's commands ask of the user, and the few window effects
// they cause besides report lines. The window program shows dialogs, the command-line program
// answers from its options or on the terminal, tests script the answers. Prompts are called on
// the main thread only: a sequence job that needs an answer posts its prompt there (CommandHost::
// Post) and waits. The workers' own question goes through AdapterCallbacks::AskYesNo.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorix {

struct EcuDataForm;
struct EcuComparison;
struct FamilyChoice;

// What a file dialog is opened with.
struct FileChoice {
  std::string filter;               // "Quorix Files ( *.ktr ) |*.ktr"
  std::string defaultExtension;     // "ktr"; empty: none
  std::filesystem::path directory;  // where the dialog starts
  std::string proposedName;         // the name a save dialog proposes; empty: none
};

class Prompts {
public:
  virtual ~Prompts() = default;
  // A plain message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // A file error: its error line and the line that names the file and the reason ("PATH:
  // reason"), together. Two messages unless the prompts show them as one.
  virtual void ShowFileError(const std::string& headline, const std::string& detail) {
    ShowMessage(headline);
    if (!detail.empty()) ShowMessage(detail);
  }
  // The hourglass around work that makes the user wait (exports, loading a file); never around
  // a dialog or a message box. Nested calls are counted.
  virtual void SetBusy(bool /*busy*/) {}
  // Yes/No with a warning icon under `title`; false = No.
  virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;
  // nullopt = cancelled.
  virtual std::optional<std::filesystem::path> ChooseSaveFile(const FileChoice& choice) = 0;
  // The files are chosen in dialogs, whose folders are remembered for the next dialog; false
  // where they are named otherwise (on the command line), which leaves the folders as they are.
  virtual bool ChoosesInDialogs() const { return true; }
  virtual std::optional<std::filesystem::path> ChooseOpenFile(const FileChoice& choice) = 0;
  // The family selection dialog: `items` shown as "003  EDC16 Bmw", the first preselected,
  // `warning` the red text above the list. Returns the number of the family chosen; the dialog
  // always closes with a choice, so only an empty list (or a user who picks nothing) gives 0.
  virtual std::uint32_t ChooseFamily(const std::vector<FamilyChoice>& items, const std::string& warning) = 0;
  // The Save ECU Data dialog in new-file mode. The caller writes the file however it closes.
  virtual void EditEcuData(EcuDataForm& form) = 0;
};

// The hourglass for the length of a scope.
class BusyScope {
public:
  explicit BusyScope(Prompts& prompts) : prompts_(prompts) { prompts_.SetBusy(true); }
  ~BusyScope() { prompts_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  Prompts& prompts_;
};

// The main thread as the commands see it, and the window effects that are not report lines.
class CommandHost {
public:
  virtual ~CommandHost() = default;
  // Runs `call` on the main thread, after every call posted before it. May be called from any
  // thread. The window puts these calls in the same queue as the adapter callbacks, so a state
  // change lands after the report lines raised before it; the command-line program runs them
  // while its main thread waits for the job (MainCommands::SequenceRunning).
  virtual void Post(std::function<void()> call) = 0;
  // The automatic OFF's wait (AutomaticOff): `due` runs on the main thread `ms` from now; a new
  // wait replaces the one running. The window's TimerVccOff, the command-line program's sleep
  // once the command's job has ended. May be called from any thread.
  virtual void WaitForAutomaticOff(std::uint32_t ms, std::function<void()> due) = 0;
  // Enable flags, captions, lamp, encryption indicator, Options tab or the running job changed.
  // Main thread only.
  virtual void StateChanged() {}
  // Clear Screen: empty the report log.
  virtual void ClearReport() {}
  // Read ECU has written this ECU file: the file information dialog loads it, without showing it.
  virtual void EcuFileSaved(const std::filesystem::path& /*file*/) {}
  // Compare has compared every memory: the window draws the memory map.
  virtual void EcuCompared(const EcuComparison& /*comparison*/) {}
};

}  // namespace quorix
