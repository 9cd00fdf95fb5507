#include "cli/DeviceCommands.h"

#include <iostream>

#include "backend/AdapterBackend.h"
#include "cli/ConsoleUi.h"
#include "cli/ProgramSettings.h"
#include "languages/Texts.h"
#include "platform/FileIo.h"
#include "sequences/FileDiff.h"
#include "sequences/FileFlow.h"
#include "sequences/InputFiles.h"
#include "platform/Interrupts.h"
#include "platform/Utf8Path.h"
#include "sequences/MainCommands.h"
#include "sequences/SequenceTiming.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::cli {

namespace {

// The exit status of a job's outcome.
int ExitStatus(const JobOutcome& outcome) { return outcome.Ok() ? kExitOk : kExitFailed; }

// A single-memory command's job ends with its worker: wait for that, then for the automatic OFF
// its "OK" or "FAILED" asked for. The exit status is the outcome of the command's own job.
int FinishSingleCommand(std::size_t job, MainCommands& commands, ConsoleUi& ui, Clock& clock) {
  const JobOutcome outcome = ui.WaitForJob(job);
  const std::size_t off = ui.JobsEnded();
  if (ui.RunAutomaticOffWait(clock) && commands.State().SequenceRunning) ui.WaitForJob(off);
  return ExitStatus(outcome);
}

// The exit status is the outcome of the job the command started; `on` is ON's, which got here.
int RunJob(const DeviceRequest& request, const JobOutcome& on, MainCommands& commands, ConsoleUi& ui,
           Clock& clock) {
  ui.SetFile(request.file);
  const std::size_t job = ui.JobsEnded();
  switch (request.job) {
    case DeviceJob::Identify: {
      // The job was ON, which succeeded to get here; then OFF. An error on the way (the power-on,
      // the information read, the power-off), or an information value that could not be read,
      // means the identification was not all done.
      const bool complete = !commands.Usb().InfoUnread[0];
      commands.VccOff();
      const JobOutcome off = ui.WaitForJob(job);
      return on.Clean() && off.Clean() && complete ? kExitOk : kExitFailed;
    }
    case DeviceJob::ReadEcu:
      ui.SetEcuData(request.ecuData);
      commands.ReadEcu();
      return ExitStatus(ui.WaitForJob(job));
    case DeviceJob::WriteEcu:
      commands.WriteEcu();
      return ExitStatus(ui.WaitForJob(job));
    case DeviceJob::Restore:
      commands.RestorePreviousData();
      return ExitStatus(ui.WaitForJob(job));
    case DeviceJob::Compare: {
      // As cmp: 1 only when they differ, so that a script never takes a failed read for a
      // difference; a refused file (another family's, a record that does not fit the ECU) or a
      // job that failed is 2.
      commands.CompareEcu();
      const JobOutcome outcome = ui.WaitForJob(job);
      if (!outcome.Ok() || !commands.LastComparison()) return kExitNotCompared;
      return commands.LastComparison()->Differs() ? kExitFailed : kExitOk;
    }
    case DeviceJob::ReadExt:
      commands.ReadExtFlash();
      return FinishSingleCommand(job, commands, ui, clock);
    case DeviceJob::ReadInt:
      commands.ReadIntFlash();
      return FinishSingleCommand(job, commands, ui, clock);
    case DeviceJob::ReadEeprom:
      commands.ReadSerial();
      return FinishSingleCommand(job, commands, ui, clock);
    case DeviceJob::WriteExt:
      commands.WriteExtFlash();
      return FinishSingleCommand(job, commands, ui, clock);
    case DeviceJob::WriteInt:
      commands.WriteIntFlash();
      return FinishSingleCommand(job, commands, ui, clock);
    case DeviceJob::WriteEeprom:
      commands.WriteSerial();
      return FinishSingleCommand(job, commands, ui, clock);
  }
  return kExitFailed;
}

bool IsRead(DeviceJob job) {
  return job == DeviceJob::ReadEcu || job == DeviceJob::ReadExt || job == DeviceJob::ReadInt ||
         job == DeviceJob::ReadEeprom;
}

bool IsWrite(DeviceJob job) {
  return job == DeviceJob::WriteEcu || job == DeviceJob::WriteExt || job == DeviceJob::WriteInt ||
         job == DeviceJob::WriteEeprom || job == DeviceJob::Restore;
}

// A folder the program will create files in, or create first: the system's reason when it could
// not. Nothing is created.
FileResult CheckFolderForFiles(const std::filesystem::path& folder) {
  std::filesystem::path existing = std::filesystem::absolute(folder);
  std::error_code error;
  while (!std::filesystem::exists(existing, error) && existing.has_parent_path() &&
         existing.parent_path() != existing)
    existing = existing.parent_path();
  if (!std::filesystem::is_directory(existing, error)) return {false, PathToUtf8(existing) + " is not a folder"};
  return CheckCanCreate(existing / "ext.bin");
}

// Every file the command will use, checked before the ECU is switched on: the read's output
// (with the replace question), the write's input (it must read whole), the trace (with the
// question too) and the virtual ECU's save folder.
bool CheckDestinations(const GlobalOptions& options, const DeviceRequest& request, FileFlow& flow,
                       ConsoleUi& ui, const Texts& texts) {
  if (IsRead(request.job) && !flow.PrepareOutput(request.file)) return false;
  if (IsWrite(request.job)) {
    std::vector<std::uint8_t> input;
    if (!flow.Load(request.file, input)) return false;
  }
  // A file compare cannot read is told as diff tells it, before the ECU is switched on.
  if (request.job == DeviceJob::Compare) {
    DiffInput input;
    if (!LoadDiffInput(request.file, ui, texts, input)) return false;
  }
  if (!options.trace.empty()) {
    if (!flow.MayWrite(PathFromUtf8(options.trace))) return false;
    const FileResult writable = CheckCanCreate(PathFromUtf8(options.trace));
    if (!writable.ok) {
      ui.Message("--trace " + FileDetail(PathFromUtf8(options.trace), writable.error));
      return false;
    }
  }
  if (!options.simSaveDir.empty()) {
    const FileResult writable = CheckFolderForFiles(PathFromUtf8(options.simSaveDir));
    if (!writable.ok) {
      ui.Message("--sim-save-dir " + FileDetail(PathFromUtf8(options.simSaveDir), writable.error));
      return false;
    }
  }
  return true;
}

}  // namespace

int RunDeviceCommand(const GlobalOptions& options, const DeviceRequest& request, const ProgramPlace& place) {
  std::string error;
  std::unique_ptr<SettingsStore> settings = OpenProgramSettings();
  AdapterOptions adapterOptions = options;
  adapterOptions.simEdc16Files = StoredEdc16Cript(*settings);
  std::unique_ptr<AdapterBackend> backend = AdapterBackend::Create(adapterOptions, error);
  if (!backend) {
    std::cerr << "quorix-cli: " << error << '\n';
    return kExitUsage;
  }
  Texts texts(place.languages, LanguageOf(options, *settings));
  ConsoleUi ui(options, std::cout, std::cerr);
  CatchInterrupts();
  // No adapter, or ON failed: the job's failure (for compare, no comparison made).
  int status = request.job == DeviceJob::Compare ? kExitNotCompared : kExitFailed;
  FileFlow flow(ui, texts);
  if (!CheckDestinations(options, request, flow, ui, texts)) {
    ui.Finish();
    return request.job == DeviceJob::Compare ? kExitNotCompared : kExitFailed;
  }
  {
    TUsb2bdm usb(backend->Device(), backend->HostClock(), texts);
    usb.SetCallbacks(&ui);
    MainCommands commands(usb, *settings, ui, ui, place.directory);
    ui.Attach(&commands);
    commands.LoadSettings();
    if (options.noBackup) commands.TurnBackupOffForThisRun();
    if (IsRead(request.job)) commands.Files().DestinationConfirmed(request.file);

    DetectResult detected = commands.DetectAdapter(backend->SerialNumber());
    if (detected == DetectResult::RetryLater) {
      backend->HostClock().Sleep(kDetectRetryMs);
      detected = commands.DetectAdapter(backend->SerialNumber());
    }
    if (detected != DetectResult::Found) {
      const std::string reason = backend->LastError();
      if (!reason.empty()) ui.Message(reason);
      if (options.adapter.empty())
        ui.Message("No adapter found. Plug one in, or try a virtual ECU: --adapter sim:family-2 (see sim-profiles).");
    } else {
      const std::size_t on = ui.JobsEnded();
      commands.VccOn();
      const JobOutcome onOutcome = ui.WaitForJob(on);
      if (onOutcome.Ok() && !Interrupted()) status = RunJob(request, onOutcome, commands, ui, backend->HostClock());
      // Whatever happened, the ECU is left switched off.
      if (commands.State().VccOffEnabled) {
        const std::size_t off = ui.JobsEnded();
        commands.VccOff();
        ui.WaitForJob(off);
      }
    }
    usb.SetCallbacks(nullptr);
    ui.Attach(nullptr);
  }
  ui.Finish();
  if (!backend->Finish(error)) {
    std::cerr << "quorix-cli: " << error;
    status = kExitFailed;
  }
  return status;
}

}  // namespace quorix::cli
