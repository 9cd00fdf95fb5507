// Detection, ON, OFF, the report handler with the automatic OFF, and the options of the main
// window's commands.

#include "sequences/MainCommands.h"

#include <algorithm>
#include <utility>

#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"
#include "sequences/FamilyTexts.h"
#include "sequences/SequenceTiming.h"

namespace quorix {

// ReadNumberSetting is given 1 as its default, and any nonzero stored number counts as ticked; the
// same holds for the backup option below.
bool StoredEdc16Cript(SettingsStore& settings) { return ReadNumberSetting(settings, "DozUve16Cript", 1) != 0; }

bool StoredKeepBackup(SettingsStore& settings) { return ReadNumberSetting(settings, "DozUve16Backup", 1) != 0; }

MainCommands::MainCommands(TUsb2bdm& usb, SettingsStore& settings, Prompts& prompts, CommandHost& host,
                           const std::filesystem::path& programDirectory)
    : usb_(usb),
      settings_(settings),
      prompts_(prompts),
      host_(host),
      files_(settings, prompts, usb.Text(), programDirectory),
      view_(host),
      jobs_(host, usb) {}

// Only asks the job to stop; JobRunner's own destructor then waits for the job thread.
MainCommands::~MainCommands() { Stop(); }

// SequenceRunning is set before the job starts, so ApplyOptions defers option changes and ON and
// OFF are refused meanwhile. JobFinished clears it on the main thread. The job's bool becomes Ok
// or Failed, along with the first error noted during the job.
void MainCommands::StartJob(std::function<bool(std::stop_token)> job) {
  state_.SequenceRunning = true;
  Changed();
  jobs_.Start(
      [this, job = std::move(job)](std::stop_token stop) {
        return TakeOutcome(job(stop) ? JobStatus::Ok : JobStatus::Failed);
      },
      [this] { JobFinished(); });
}

// Every result that started no job ends the command at once through jobs_.End, so each command
// reports an end; Started leaves that to the job. Not enabled, ignored, cancelled and refused all
// map to Refused.
CommandResult MainCommands::EndJob(CommandResult result) {
  switch (result) {
    case CommandResult::Started:
      break;
    case CommandResult::Ok:
      jobs_.End(TakeOutcome(JobStatus::Ok));
      break;
    case CommandResult::Failed:
      jobs_.End(TakeOutcome(JobStatus::Failed));
      break;
    case CommandResult::NotEnabled:
    case CommandResult::Ignored:
    case CommandResult::Cancelled:
    case CommandResult::Refused:
      jobs_.End(TakeOutcome(JobStatus::Refused));
      break;
  }
  return result;
}

OnResult MainCommands::EndJob(OnResult result) {
  if (result == OnResult::Started) return result;
  // Identified and Assumed count as a successful ON and NotEnabled and Busy as refused; any other
  // result, such as NotReady or NoFamilyChosen, counts as failed.
  const bool on = result == OnResult::Identified || result == OnResult::Assumed;
  const bool refused = result == OnResult::NotEnabled || result == OnResult::Busy;
  jobs_.End(TakeOutcome(on ? JobStatus::Ok : refused ? JobStatus::Refused : JobStatus::Failed));
  return result;
}

void MainCommands::NoteError(ErrorRef error) {
  std::lock_guard lock(errorMutex_);
  // Only the first error of a job is kept until TakeOutcome clears it. The mutex is needed because
  // errors are noted on the job thread, while ended jobs and refusals take them on the main
  // thread.
  if (!jobError_) jobError_ = error;
}

void MainCommands::LogError(ErrorRef error) {
  NoteError(error);
  Log(usb_.Text().GetErrorText(error));
}

void MainCommands::NotifyError(ErrorRef error) {
  NoteError(error);
  usb_.Notify(usb_.Text().GetErrorText(error));
}

JobOutcome MainCommands::TakeOutcome(JobStatus status) {
  std::lock_guard lock(errorMutex_);
  // std::exchange hands over the noted error and resets it, so the next job starts with none.
  return {status, std::exchange(jobError_, std::nullopt)};
}

void MainCommands::JobFinished() {
  // Cleared before ApplyOptions, which does nothing while a sequence runs; in the other order, the
  // options changed during the job would stay pending.
  state_.SequenceRunning = false;
  ApplyOptions();
  Changed();
}

// The workers run on the job thread and see its stop token.
void MainCommands::Stop() { jobs_.RequestStop(); }

void MainCommands::ApplyOptions() {
  // While a job runs, the job options are left alone. The pending bulk-erase choice is kept for
  // JobFinished to apply.
  if (state_.SequenceRunning) return;
  jobOptions_.edc16View = state_.Edc16Cript;
  // Only the last bulk-erase choice made during a job is applied.
  if (pendingBulkErase_) jobOptions_.bulkErase = *pendingBulkErase_;
  pendingBulkErase_.reset();
}

void MainCommands::LoadSettings() {
  files_.Folders().Load();

  // Setting a control runs its handler only when the value changes it.
  const bool cript = StoredEdc16Cript(settings_);
  // Each setter runs only on a change, as a control's handler would. The setter stores the value,
  // writes the setting and applies it.
  if (cript != state_.Edc16Cript) SetEdc16Cript(cript);
  const bool bulk = ReadNumberSetting(settings_, "DozUve16Bulk", 0) != 0;
  if (bulk != state_.Edc16Bulk) SetBulkErase(bulk);
  // Clamped to 0..60 with a default of 30. VccOn reads the same key with a default of 0 and clamps
  // it to 0..100, so a stored 75 shows as 60 here, but ON sends 75.
  const long long speed = std::clamp<long long>(ReadNumberSetting(settings_, "DozUve16Interleave", 30), 0, 60);
  if (speed != state_.UsbSpeed) SetUsbSpeed(static_cast<int>(speed));
  const bool backup = StoredKeepBackup(settings_);
  if (backup != state_.KeepBackup) SetKeepBackup(backup);

  jobOptions_.edc16View = state_.Edc16Cript;
  state_.EncryptionIndicator = state_.Edc16Cript;
  // After loading, the commands that need a powered target stay disabled until ON enables them.
  state_.VccOffEnabled = state_.EcuEnabled = state_.ExtFlashEnabled = state_.IntFlashEnabled = false;
  state_.SerialEnabled = false;
  jobOptions_.bulkErase = false;
  Changed();
}

DetectResult MainCommands::DetectAdapter(const std::string& serialNumber) {
  DetectResult result = DetectResult::Found;
  if (usb_.Open(serialNumber)) {
    state_.VccOnEnabled = true;
    state_.ClearEnabled = true;
  } else {
    prompts_.ShowMessage(usb_.Text().GetText(strings::AdapterNotFound));
    // The first failure only asks for a retry (RetryLater). A second failure, including the one
    // attempt DetectAgain makes, disables ON and Clear and marks the adapter missing.
    if (state_.DetectRetried) {
      state_.VccOnEnabled = false;
      state_.ClearEnabled = false;
      state_.AdapterMissing = true;
      Changed();
      return DetectResult::NotFound;
    }
    state_.DetectRetried = true;
    result = DetectResult::RetryLater;
  }
  // Both Found and RetryLater reach this point and go on to resync and set up the lines.
  state_.AdapterMissing = false;
  usb_.Resync();
  usb_.InitLines();
  Changed();
  return result;
}

DetectResult MainCommands::DetectAgain(const std::string& serialNumber) {
  // Nothing to do unless the previous detection gave up.
  if (!state_.AdapterMissing) return DetectResult::Found;
  // The retry of the first detection is behind us: one attempt, its message when it fails.
  state_.DetectRetried = true;
  return DetectAdapter(serialNumber);
}

bool MainCommands::Guard(bool flag) {
  if (!flag) prompts_.ShowMessage(usb_.Text().GetText(strings::ButtonNotEnabled));
  return flag;
}

// Idle means the target is ready and Busy counts no adapter operation under way.
bool MainCommands::TargetIdle() const { return usb_.TargetReady && usb_.Busy.load() == 0; }

bool MainCommands::TargetStillOn() {
  // All three must hold. Otherwise the report gets a blank line and the switched-off message, and
  // the caller gets false.
  if (!state_.SequenceRunning && state_.VccOffEnabled && TargetIdle()) return true;
  Log("");
  Log(usb_.Text().GetText(strings::TargetSwitchedOff));
  return false;
}

void MainCommands::Log(const std::string& line) { usb_.ReportLine(line); }

OnResult MainCommands::VccOn() {
  // These checks come before CommandStarts, so a refused ON leaves the window state as it was;
  // only the not-enabled case shows a message.
  if (!Guard(state_.VccOnEnabled)) return EndJob(OnResult::NotEnabled);
  if (state_.SequenceRunning) return EndJob(OnResult::Busy);
  CommandStarts();
  state_.ExtFlashEnabled = state_.IntFlashEnabled = state_.SerialEnabled = state_.EcuEnabled = false;
  state_.OptionsTabShown = true;
  state_.Edc16BulkEnabled = true;
  Changed();
  // Checked after the state change, so an adapter operation still under way refuses ON with the
  // memory commands already disabled.
  if (usb_.Busy.load() != 0) return EndJob(OnResult::Busy);

  SetLamp(Lamp::Grey);
  usb_.Events().SetCursor(CursorKind::Hourglass);
  // ON re-reads the stored speed with its own default.
  const auto speed = static_cast<std::uint8_t>(
      std::clamp<long long>(ReadNumberSetting(settings_, "DozUve16Interleave", 0), 0, 100));
  // The speed is read here on the main thread; the job resyncs the adapter and sets the speed
  // before powering on.
  StartJob([this, speed](std::stop_token stop) {
    usb_.Resync();
    usb_.SetSpeed(speed);
    return OnJob(stop);
  });
  return OnResult::Started;
}

bool MainCommands::OnJob(std::stop_token stop) {
  // A failed power-on is noted and logged, but identification is still tried.
  if (!usb_.PowerOn()) LogError(errors::InterfaceCommunication);
  usb_.ForgetEcuInfo();
  const OnResult result = OnBranches(stop);
  // When no family was chosen, AssumeFamily has already reset the cursor.
  if (result != OnResult::NoFamilyChosen) usb_.Events().SetCursor(CursorKind::Default);
  // lastOn_ belongs to the main thread, so it is set through PostToMain.
  PostToMain([this, result] { lastOn_ = result; });
  return result == OnResult::Identified || result == OnResult::Assumed;
}

OnResult MainCommands::OnBranches(std::stop_token stop) {
  const Texts& texts = usb_.Text();
  std::optional<ErrorRef> reported;
  const bool identified = usb_.IdentifyFamily(&reported);
  if (reported) NoteError(*reported);
  // Identified and ready: the parts found are read on the job thread and copied by value into the
  // posted call, because the window state changes only on the main thread.
  if (identified && usb_.TargetReady) {
    Log(texts.GetText(strings::FamilyIdentified) + ": " + FamilyDisplayName(usb_.Family, texts));
    if (const auto error = usb_.ReadEcuInfo()) NoteError(*error);
    const bool edc16 = usb_.IsEdc16ExternalFlash();
    const bool ext = usb_.ExtFlash && usb_.ExtFlash->Found;
    const std::string extName = ext ? usb_.ExtFlash->Name : std::string();
    const bool intFlash = usb_.Mcu && usb_.Mcu->FlashSupported;
    const std::string mcuName = intFlash ? usb_.Mcu->ModelName : std::string();
    const bool serial = usb_.SerialPresent;
    PostToMain([=, this] {
      state_.EncryptionIndicator = edc16 && state_.Edc16Cript;
      if (ext) view_.ShowExternalFlash(extName);
      if (intFlash) view_.ShowMicrocontroller(mcuName);
      state_.SerialEnabled = serial;
      view_.EnablePowered();
      Changed();
    });
    Log(texts.GetText(strings::PowerOn));
    Log(texts.GetText(strings::Ready));
    return OnResult::Identified;
  }
  // Ready but not identified: the user picks a family. Not ready: power goes off, and the result
  // tells whether the family was at least identified.
  if (usb_.TargetReady) return AssumeFamily(stop);
  usb_.PowerOff();
  LogError(errors::PowerOrCommunication);
  return identified ? OnResult::NotReady : OnResult::NotIdentified;
}

OnResult MainCommands::AssumeFamily(std::stop_token stop) {
  const Texts& texts = usb_.Text();
  Log(texts.GetText(strings::UnknownFamily));
  // Only a recognised part gets here (the target is ready); the list is its families.
  const std::vector<FamilyChoice> items =
      usb_.Mcu && usb_.Mcu->Part ? FamilyChoiceItems(*usb_.Mcu->Part, texts) : std::vector<FamilyChoice>{};
  const std::string warning = texts.GetText(strings::UnknownFamilyWarning);
  // Ask blocks the job thread until the main thread answers. A stop yields 0, the same as choosing
  // nothing, so a stopped ON powers off.
  usb_.AssumeFamily(jobs_.Ask<std::uint32_t>(
      [this, items, warning] { return prompts_.ChooseFamily(items, warning); }, 0, stop));
  if (usb_.AssumedFamily == 0) {
    usb_.Events().SetCursor(CursorKind::Default);
    usb_.PowerOff();
    return OnResult::NoFamilyChosen;
  }
  std::optional<ErrorRef> reported;
  // Identification runs again after the family is assumed; only its reported error is used, not
  // its return value.
  usb_.IdentifyFamily(&reported);
  if (reported) NoteError(*reported);
  Log(texts.GetText(strings::AssumedFamily) + ": " + FamilyDisplayName(usb_.AssumedFamily, texts));
  const bool edc16 = usb_.IsEdc16ExternalFlash();
  PostToMain([this, edc16] {
    state_.EncryptionIndicator = edc16 && state_.Edc16Cript;
    view_.EnablePowered();
    Changed();
  });
  return OnResult::Assumed;
}

CommandResult MainCommands::VccOff() {
  if (!Guard(state_.VccOffEnabled)) return EndJob(CommandResult::NotEnabled);
  // OFF while a job runs is ignored, not refused, and shows no message.
  if (state_.SequenceRunning) return EndJob(CommandResult::Ignored);
  CommandStarts();
  usb_.Events().SetCursor(CursorKind::Hourglass);
  StartJob([this](std::stop_token) {
    // A power-off the adapter did not acknowledge was logged; OFF itself has still run.
    const bool off = OffSequence();
    // Set to Ok even when the power-off was not acknowledged; the job's own status carries that
    // failure.
    PostToMain([this] { lastSequence_ = CommandResult::Ok; });
    return off;
  });
  return CommandResult::Started;
}

bool MainCommands::OffSequence() {
  const Texts& texts = usb_.Text();
  usb_.Events().SetCursor(CursorKind::Hourglass);
  Log("");
  Log(texts.GetText(strings::WaitPlease));
  // A single-memory job that is still running is stopped and waited for before the power goes off.
  jobs_.StopEarlierJob();
  usb_.Resync();
  const bool off = usb_.PowerOff();
  if (!off) LogError(errors::InterfaceCommunication);
  Log(texts.GetText(strings::PowerOff));
  const std::uint32_t family = usb_.Family;
  const Texts* textsOfTheMoment = &texts;
  PostToMain([this, family, textsOfTheMoment] {
    view_.ResetAdvancedButtons();
    state_.EncryptionIndicator = state_.Edc16Cript;
    state_.EcuEnabled = false;
    state_.VccOnEnabled = true;
    state_.VccOffEnabled = false;
    state_.OptionsTabShown = true;
    state_.Edc16BulkEnabled = true;
    Changed();
    // Only for family 131 a further message follows, after the state has changed.
    if (family == 131)
      prompts_.ShowMessage(textsOfTheMoment->GetText(strings::TurnOffFirst));
  });
  usb_.Events().SetCursor(CursorKind::Default);
  return off;
}

ReportAction MainCommands::ReportHandler(int /*busy*/, unsigned progress, unsigned progress2,
                                         const std::string& text) {
  ReportAction action;
  action.progress = progress;
  action.progress2 = progress2;
  std::string shown = text;
  // A line carrying a verdict lights the lamp and is replaced by the translated Ok or Failed.
  // Other lines pass unchanged, and an empty line gives no line.
  const ReportVerdict verdict = VerdictOfReport(text);
  if (verdict != ReportVerdict::None) {
    const bool ok = verdict == ReportVerdict::Ok;
    view_.ShowVerdict(ok ? Lamp::Green : Lamp::Red);
    action.startVccOffTimer = AutomaticOff::AskedBy(verdict, view_.EcuBusy());
    if (action.startVccOffTimer) {
      // Each request gets a new number, and the delayed call carries it; AutomaticOffDue acts only
      // if automaticOff_ still takes that number as due. WhileAlive keeps the call from running
      // once the runner is gone.
      const std::uint64_t request = automaticOff_.Request();
      host_.WaitForAutomaticOff(kAutomaticOffMs, jobs_.WhileAlive([this, request] { AutomaticOffDue(request); }));
    }
    shown = ok ? usb_.Text().GetText(strings::Ok) : usb_.Text().GetText(strings::Failed);
  }
  if (!shown.empty()) action.line = std::move(shown);
  return action;
}

void MainCommands::AutomaticOffDue(std::uint64_t request) {
  if (!automaticOff_.Due(request)) return;
  // The conditions are checked again when the timer runs: OFF must still be enabled and no job
  // running.
  if (AutomaticOff::SwitchesOff(true, state_.VccOffEnabled, state_.SequenceRunning)) VccOff();
}

bool MainCommands::TimerVccOffFired() {
  // Same conditions as AutomaticOffDue, with whatever Take returns as the first; returns whether
  // OFF was started.
  if (!AutomaticOff::SwitchesOff(automaticOff_.Take(), state_.VccOffEnabled, state_.SequenceRunning)) return false;
  VccOff();
  return true;
}

CommandResult MainCommands::ClearScreen() {
  // Clearing the screen starts no job, so its results do not go through EndJob.
  if (!Guard(state_.ClearEnabled)) return CommandResult::NotEnabled;
  const Texts& texts = usb_.Text();
  if (!prompts_.AskYesNo(texts.GetText(strings::ClearScreen), texts.GetText(strings::Warning)))
    return CommandResult::Cancelled;
  host_.ClearReport();
  // The firmware revision line becomes the first line of the cleared report.
  Log(usb_.FirmwareRevisionLine());
  return CommandResult::Ok;
}

// A job may be using the driver: the option reaches it when the job has ended.
void MainCommands::SetEdc16Cript(bool ticked) {
  state_.Edc16Cript = ticked;
  // ApplyOptions passes the option to the job options only when no job runs, while the indicator
  // and the stored setting change at once.
  ApplyOptions();
  state_.EncryptionIndicator = ticked;
  settings_.WriteText("DozUve16Cript", ticked ? "1" : "0");
  Changed();
}

void MainCommands::SetBulkErase(bool ticked) {
  state_.Edc16Bulk = ticked;
  // Kept as pending so that a change made during a job reaches the job options when the job has
  // ended.
  pendingBulkErase_ = ticked;
  ApplyOptions();
  settings_.WriteText("DozUve16Bulk", ticked ? "1" : "0");
  Changed();
}

void MainCommands::SetUsbSpeed(int position) {
  state_.UsbSpeed = std::clamp(position, 0, 60);
  // ON sets the stored speed again, so a change while a job runs is not lost.
  if (!state_.SequenceRunning) usb_.SetSpeed(static_cast<std::uint8_t>(state_.UsbSpeed));
  settings_.WriteText("DozUve16Interleave", std::to_string(state_.UsbSpeed));
  Changed();
}

void MainCommands::SetKeepBackup(bool ticked) {
  state_.KeepBackup = ticked;
  // The atomic copy is for reading from the job thread; state_ is what the window shows.
  keepBackup_.store(ticked);
  settings_.WriteText("DozUve16Backup", ticked ? "1" : "0");
  Changed();
}

void MainCommands::TurnBackupOffForThisRun() {
  // Unlike SetKeepBackup, nothing is written to the settings, so the stored choice comes back at
  // the next LoadSettings.
  state_.KeepBackup = false;
  keepBackup_.store(false);
  Changed();
}

void MainCommands::LogWhenBackupOff() {
  // Logged only when the backup is off, whether by the setting or for this run.
  if (!KeepBackup()) Log(usb_.Text().GetText(strings::BackupOff));
}

}  // namespace quorix
