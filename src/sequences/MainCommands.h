#pragma once
// The main window's ECU commands without the window: adapter detection, ON and OFF, the report
// handler with its automatic OFF (AutomaticOff), Read ECU and Write ECU, the six single-memory
// commands, Clear Screen and the options. The window program and the command-line program both
// drive this one object. What the window shows of it is its MainView, its jobs run on its
// JobRunner, its file dialogs are its FileDialogs (shared with the ECU-file commands), and it
// asks everything modal through Prompts.
//
// Threads. Every public function is called on the main thread (the window's, or the thread that
// drives the command-line program), except ReportHandler, which is thread-safe. ON, OFF, Read
// ECU and Write ECU ask there what they need, then run their exchange with the adapter as a job
// on the sequence thread and return Started at once; the event loop never waits on the adapter.
// A job reports through the adapter callbacks (AdapterCallbacks) and hands every change of
// MainState back through CommandHost::Post, so MainState changes only on the main thread; the
// last thing a job posts clears SequenceRunning. A job that needs an answer (the family chooser,
// the Save ECU Data dialog) posts the prompt and blocks until the main thread has shown it, or
// until Stop. So the main thread must keep running what is posted while a job runs, and never
// wait for a job or a worker without doing so. While a job runs the other commands are ignored.
//
// Report lines reach the user through the adapter driver's callbacks: lines the commands log
// themselves go out as AppendReportLine, texts they Notify go through OnReport and so through
// ReportHandler, like the workers' texts.
//
// Jobs: every call of VccOn, VccOff, ReadEcu, WriteEcu, CompareEcu, RestorePreviousData and the
// six single-memory commands is one job and ends exactly once with AdapterCallbacks::JobEnded(
// outcome) (which says from which thread), also when it is not enabled, ignored, refused or cancelled: then it is Refused. A job
// that stops on a stop request before it is done is Stopped; the outcome carries the first error
// the commands reported for it (the driver's information read's too). TimerVccOffFired and the
// automatic OFF are a job, OFF's, only when they start OFF. What Ok means:
//   VccOn          the target is on and ready for commands (family identified or assumed)
//   VccOff         the adapter acknowledged switching the target off
//   ReadEcu        every memory read and the ECU file saved
//   WriteEcu       every memory programmed and verified
//   single-memory  the worker ended "OK"; the job ends when the worker does
//   CompareEcu     every memory read and compared (LastComparison tells whether they differ)
//   RestorePreviousData  every memory the source holds anything of programmed and verified
// Clear Screen, detection and the options are no jobs. The report's "OK"/"FAILED" only colour
// the lamp and start the automatic OFF; they decide nothing else.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "ecufile/InfoText.h"
#include "platform/SettingsStore.h"
#include "sequences/AutomaticOff.h"
#include "sequences/EcuCompare.h"
#include "sequences/EcuDataForm.h"
#include "sequences/FileDialogs.h"
#include "sequences/JobRunner.h"
#include "sequences/MainView.h"
#include "sequences/Prompts.h"
#include "sequences/RestoreSource.h"
#include "usb2bdm/TUsb2bdm.h"
#include "workers/MemoryJob.h"

namespace quorix {

// How one command ended as far as the command itself knows.
enum class CommandResult {
  NotEnabled,  // its flag was off: "Button not enabled!" was shown
  Ignored,     // another sequence runs, the target is not ready or a worker is busy: nothing done
  Cancelled,   // a file dialog was cancelled or a question answered No
  Refused,     // the file or its size does not fit; the reason was logged or shown
  Started,     // a single-memory worker runs, or a sequence job runs (LastSequenceResult once
               // SequenceRunning is false); either ends the job (JobEnded) when it ends
  Ok,          // Read ECU / Write ECU done
  Failed,      // Read ECU / Write ECU failed
};

enum class DetectResult { Found, RetryLater, NotFound };

// Which way ON went.
enum class OnResult {
  NotEnabled,
  Busy,             // a worker or another job runs: nothing more done
  Started,          // the job runs; LastOnResult tells the branch once SequenceRunning is false
  Identified,       // family identified, target ready
  NotReady,         // family identified but the target is not ready: switched off
  Assumed,          // unknown family, the user chose one
  NoFamilyChosen,   // unknown family and nothing chosen: switched off silently
  NotIdentified,    // neither: switched off
};

// What the window does with one report (OnReport).
struct ReportAction {
  unsigned progress = 0;   // CGaugeSave
  unsigned progress2 = 0;  // CGaugeProgram
  std::optional<std::string> line;  // append to the log (already localised)
  bool startVccOffTimer = false;    // it asked for the automatic OFF (AutomaticOff)
};

// A memory of the ECU as Read ECU reads it and Write ECU programs it.
struct EcuMemory {
  std::uint16_t type = 0;  // its record type in ECU files
  std::size_t size = 0;    // its image's size
  Memory memory = Memory::External;
};

// What a write needs to keep the data it replaces, taken on the main thread when the command
// starts; `on` false: nothing kept (the backup is off).
struct WriteBackupPlan {
  bool on = false;
  BackupJob job = BackupJob::WriteEcu;
  std::filesystem::path ecuFilesFolder;  // the backups go into a folder there
  std::filesystem::path writtenFile;
  std::vector<std::uint8_t> writtenBytes;  // the file as it was loaded
  // A raw external flash image in the EDC16 file view, which the job encodes before programming.
  bool edc16FileView = false;
};

class MainCommands {
public:
  // programDirectory: where the BIN, 555, E2P and KTR folders are; their defaults.
  MainCommands(TUsb2bdm& usb, SettingsStore& settings, Prompts& prompts, CommandHost& host,
               const std::filesystem::path& programDirectory = {});

  TUsb2bdm& Usb() { return usb_; }
  MainState State() const { return view_.Snapshot(); }
  // In the current language, also after a language change.
  AdvancedCaptions Captions() const { return view_.Captions(usb_.Text()); }
  // The file dialogs with their remembered folders.
  FileDialogs& Files() { return files_; }

  // Window creation: the folders (with the machine-wide overrides and the remembered ones), the
  // options from the settings, bulk erase forced off.
  void LoadSettings();

  // Asks the running job and its worker to stop at the next block boundary and answers a
  // waiting prompt of the job as cancelled; without a job, asks a running single-memory worker
  // to stop. The job still ends as usual (OFF included). Ctrl-C of the command-line program and
  // the window's Stop use it.
  void Stop();
  ~MainCommands();  // Stop; the runner then waits for the job

  // One run of the detection timer (Timer1). RetryLater: run again kDetectRetryMs after this
  // returns. Runs on the calling thread: opening the adapter is short.
  DetectResult DetectAdapter(const std::string& serialNumber = kAdapterSerialNumber);
  // File > Detect Adapter, when detection found none: one more attempt, its message when it
  // fails again.
  DetectResult DetectAgain(const std::string& serialNumber = kAdapterSerialNumber);

  // A job started and not ended yet, a single-memory command's included.
  bool JobRunning() const { return jobs_.Running(); }

  OnResult VccOn();
  CommandResult VccOff();
  // How the last job ended, valid once SequenceRunning is false again.
  OnResult LastOnResult() const { return lastOn_; }
  CommandResult LastSequenceResult() const { return lastSequence_; }

  // Each report of the adapter driver, in order. Thread-safe. A report that asks for the
  // automatic OFF starts its wait (CommandHost::WaitForAutomaticOff).
  ReportAction ReportHandler(int busy, unsigned progress, unsigned progress2, const std::string& text);
  // The automatic OFF's wait is over: OFF when it is still asked for (no command started since),
  // it is enabled and no job runs (a job, like OFF itself); else nothing, and no job. True when
  // OFF was started.
  bool TimerVccOffFired();
  bool AutomaticOffPending() const { return automaticOff_.Pending(); }

  CommandResult ReadEcu();
  CommandResult WriteEcu();
  // Compare: an ECU file against the ECU, checked as Write ECU checks it (another family's file
  // is refused with its error), every memory Write ECU would program read and compared, nothing
  // erased or written; the lines in the log, the result to CommandHost::EcuCompared, then OFF.
  CommandResult CompareEcu();
  // The last Compare's result, set on the main thread before its job ends; nullopt until one
  // has compared every memory.
  const std::optional<EcuComparison>& LastComparison() const { return lastComparison_; }
  // Restore Previous Data: a backup journal or an ECU file (a backup, complete or incomplete)
  // chosen, checked as Write ECU checks a file (another family's refused), the questions Write
  // ECU asks, then each memory it holds anything of is programmed as Write ECU programs it: a
  // memory held whole from the source, one held in part read first and the held ranges laid
  // over it, so that only those ranges change. Ok: every such memory programmed and verified.
  CommandResult RestorePreviousData();
  CommandResult ReadExtFlash();
  CommandResult WriteExtFlash();
  CommandResult ReadIntFlash();
  CommandResult WriteIntFlash();
  CommandResult ReadSerial();
  CommandResult WriteSerial();

  // Clear Screen: asks, then empties the log and writes the firmware line.
  CommandResult ClearScreen();

  // The options the next memory job takes: the EDC16 view and bulk erase as the Options page set
  // them (a change while a job runs reaches them when it has ended; bulk erase starts off in
  // every run of the program, whatever the settings say).
  MemoryJobOptions JobOptions() const { return jobOptions_; }

  // Options page handlers (also stored in the settings).
  void SetEdc16Cript(bool ticked);
  void SetBulkErase(bool ticked);
  void SetUsbSpeed(int position);
  // Keep the replaced data before writing (stored, default on).
  void SetKeepBackup(bool ticked);
  // quorix-cli --no-backup: off for this run, the stored setting left as it is.
  void TurnBackupOffForThisRun();
  // What every write reads, on any thread: whether it keeps the data it replaces.
  bool KeepBackup() const { return keepBackup_.load(); }

private:
  // Starts `job` on the job thread; the main thread's SequenceRunning is set until the job's
  // last posted call, which also ends the job with the verdict `job` returns.
  void StartJob(std::function<bool(std::stop_token)> job);
  // Ends the job of a command that returns `result` on the main thread, unless a job or a
  // worker it started will end it.
  CommandResult EndJob(CommandResult result);
  OnResult EndJob(OnResult result);
  // Runs `call` on the main thread unless this object is gone by then.
  void PostToMain(std::function<void()> call) { jobs_.Post(std::move(call)); }
  // Posted by a job as its last call.
  void JobFinished();
  // The automatic OFF's wait for `request` is over.
  void AutomaticOffDue(std::uint64_t request);
  // The option values the memory jobs take, applied when no job runs.
  void ApplyOptions();

  bool OnJob(std::stop_token stop);
  OnResult OnBranches(std::stop_token stop);
  // OFF's exchange and log lines on the job's thread; its state change posted. True when the
  // adapter acknowledged the power-off.
  bool OffSequence();
  bool ReadEcuJob(std::stop_token stop, const std::filesystem::path& path);
  bool WriteEcuJob(std::stop_token stop, const std::vector<std::uint8_t>& file, const MemoryJobOptions& options,
                   const WriteBackupPlan& backup);
  bool CompareEcuJob(std::stop_token stop, const std::vector<std::uint8_t>& file, const std::filesystem::path& path);
  // A memory Restore Previous Data programs: the source's image and what of it is held.
  struct RestoreStep {
    Memory memory = Memory::External;
    RestoreMemory source;
  };
  bool RestoreJob(std::stop_token stop, std::vector<RestoreStep> steps, const MemoryJobOptions& options,
                  const WriteBackupPlan& backup);
  // The program loop of a restore, memory by memory in Write ECU's order: a memory held in part
  // is read first and the held ranges laid over what it holds. False on any failure;
  // `failureReported`: a worker closed its report with its own "Failed".
  bool ProgramRestoredMemories(std::stop_token stop, std::vector<RestoreStep>& steps, const MemoryJobOptions& options,
                               bool& failureReported);
  // Write ECU's and Compare's start: the guards, the file chosen and loaded (its name logged), and
  // the refusal of a file of another family or none. A result when the command ends there.
  std::optional<CommandResult> OpenEcuFileForTheEcu(std::filesystem::path& path, std::vector<std::uint8_t>& file);
  // A write starts: the line that says the replaced data is not kept, when the backup is off.
  void LogWhenBackupOff();
  // The memories the ECU has, in the order Read ECU reads them and Write ECU programs them.
  std::vector<EcuMemory> EcuMemories() const;
  // The values the information extraction read at ON, by information field; empty where none.
  InfoFields ExtractedEcuFields() const;
  // On the main thread, as a write command starts: its backup's plan.
  WriteBackupPlan PlanWriteBackup(BackupJob job, const std::filesystem::path& file, std::vector<std::uint8_t> bytes,
                                  bool edc16FileView = false);
  // On the job, before its first erase: the backup folder chosen and `journal` created for
  // `memories`. False, with "File path error" and the folder or journal and the reason logged,
  // when it cannot be: the job then erases nothing.
  bool BeginWriteBackup(const WriteBackupPlan& plan, const std::vector<EcuMemory>& memories, BackupJournal& journal);
  // However the job ended: what it did not reach read from the ECU when the link works, the
  // journal closed, the backup ECU file saved beside it and its lines logged. Nothing without a
  // journal.
  void EndWriteBackup(const WriteBackupPlan& plan, BackupJournal& journal);
  // Read ECU's and Write ECU's end on the job: OFF, then EcuBusy cleared.
  void EndEcuJob(bool success);
  // On the job: the memories the sequence will go through, then each one as it starts.
  void CountMemories(bool programming);
  void CountMemories(bool programming, int count);
  void NextMemory(std::uint16_t type);

  bool Guard(bool flag);
  bool TargetIdle() const;
  // A command is starting: the automatic OFF asked for before it is dropped.
  void CommandStarts() { automaticOff_.Cancel(); }
  // After a command's dialogs: false, with the line that says so, when the ECU is no longer on
  // and ready for it (switched off meanwhile).
  bool TargetStillOn();
  void Log(const std::string& line);
  // An error line of the commands, noted as the job's first error when it is.
  void NoteError(ErrorRef error);
  void LogError(ErrorRef error);
  void NotifyError(ErrorRef error);
  // The job's outcome by its verdict, with the first error noted since the last job ended.
  JobOutcome TakeOutcome(JobStatus status);
  void Changed() { view_.Changed(); }
  void SetLamp(Lamp lamp) { view_.SetLamp(lamp); }
  void SetEcuBusy(bool busy);
  OnResult AssumeFamily(std::stop_token stop);
  // One memory for Read ECU: false when its worker ran and failed.
  bool ReadMemoryForEcuFile(std::stop_token stop, std::uint16_t type, Memory memory, std::vector<std::uint8_t>& image);
  // One memory for Write ECU from its record's image, already checked: false on any failure.
  // `workerReported`: a worker ran and closed its report with its own "OK" or "Failed".
  bool ProgramMemoryFromEcuFile(std::stop_token stop, std::vector<std::uint8_t> image, std::uint16_t type,
                                Memory memory, const MemoryJobOptions& options, bool& workerReported);
  // A single-memory command's job: `kind` run on the job thread with `image` and `options`; it
  // ends there when the worker has. A write keeps what it replaces as `backup` says.
  void StartMemoryJob(MemoryJobKind kind, std::vector<std::uint8_t> image, MemoryJobOptions options,
                      WriteBackupPlan backup = {});
  bool SaveEcuFileFromImages(std::stop_token stop, const std::filesystem::path& path, const std::vector<std::uint8_t>& ext,
                             const std::vector<std::uint8_t>& intFlash, const std::vector<std::uint8_t>& serial);
  // The form as Read ECU opens the dialog (advances the file counter); on the job's thread.
  void FillEcuDataForm(EcuDataForm& form);
  CommandResult RunWriteExtFlash();
  CommandResult RunWriteIntFlash();
  CommandResult RunWriteSerial();
  // The common steps of the six commands; a result when the command ends there.
  std::optional<CommandResult> SingleCommandBlocked(bool flag);
  CommandResult ReadSingle(bool flag, const char* filter, const char* extension, FileKind kind, Memory memory);
  // Open dialog, the file whole into `file`, its name logged; a result when the command ends there.
  std::optional<CommandResult> LoadFileIntoData(bool flag, const char* filter, FileKind kind,
                                                std::vector<std::uint8_t>& file, std::filesystem::path& chosen);
  // A single-memory write from an ECU file: its `type` record checked whole (present, complete,
  // byte sum, expectedSize) and, when it is another family's, the Warning question; the image
  // then replaces `Data` (the file's bytes). Nothing done for a raw image. A result when the
  // command ends there.
  std::optional<CommandResult> TakeEcuFileSection(const std::filesystem::path& path, std::vector<std::uint8_t>& Data,
                                                  std::uint16_t type, std::size_t expectedSize);
  // An ECU file of another family than the ECU's (or of none) is written only after Yes.
  bool ConfirmOtherFamily(std::span<const std::uint8_t> file);
  // Write ECU: every record it will program checked before the first question; false, with the
  // error and detail lines logged, when one fails.
  bool CheckEcuFileRecords(const std::filesystem::path& path, std::span<const std::uint8_t> file);
  std::optional<std::filesystem::path> ChooseSaveFile(const std::string& filter, const std::string& extension,
                                                      FileKind kind, FileDirection direction) {
    return files_.ChooseSaveFile(filter, extension, kind, direction);
  }
  std::optional<std::filesystem::path> ChooseOpenFile(const std::string& filter, FileKind kind,
                                                      FileDirection direction) {
    return files_.ChooseOpenFile(filter, kind, direction);
  }
  bool ConfirmReplace(const std::filesystem::path& path) { return files_.ConfirmReplace(path); }
  // A read's destination, after the replace question: false, with the file path error and its
  // reason logged, when the file cannot be created there.
  bool CheckDestination(const std::filesystem::path& path);
  // Logs the name, loads the file; a load failure is logged too.
  bool LoadLoggedFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
  bool ConfirmProgramming();
  bool ConfirmSerialWarning();
  void CancelledByUser();

  TUsb2bdm& usb_;
  SettingsStore& settings_;
  Prompts& prompts_;
  CommandHost& host_;
  FileDialogs files_;
  AutomaticOff automaticOff_;
  MainView view_;
  MainState& state_ = view_.Flags();  // main thread
  std::optional<bool> pendingBulkErase_;  // set while a job ran
  MemoryJobOptions jobOptions_;           // main thread
  OnResult lastOn_ = OnResult::NotEnabled;
  // The first error noted for the job under way: the main thread's before its job thread starts,
  // then the job thread's.
  std::mutex errorMutex_;
  std::optional<ErrorRef> jobError_;
  CommandResult lastSequence_ = CommandResult::Ignored;
  std::optional<EcuComparison> lastComparison_;  // main thread
  std::atomic<bool> keepBackup_{true};
  JobRunner jobs_;  // last member: its job is over before the rest goes
};

// The EDC16 option as stored: on unless the user turned it off.
bool StoredEdc16Cript(SettingsStore& settings);
// Keep the replaced data before writing, as stored: on unless the user turned it off.
bool StoredKeepBackup(SettingsStore& settings);

}  // namespace quorix
