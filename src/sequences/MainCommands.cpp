// Detection, ON, OFF, the report handler and the options of the main window's commands.

#include "sequences/MainCommands.h"

#include <algorithm>

#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"
#include "sequences/FamilyTexts.h"

namespace quorix {

bool StoredEdc16Cript(SettingsStore& settings) { return ReadNumberSetting(settings, "DozUve16Cript", 1) != 0; }

MainCommands::MainCommands(TUsb2bdm& usb, SettingsStore& settings, Prompts& prompts, CommandHost& host,
                           const std::filesystem::path& programDirectory)
    : usb_(usb), settings_(settings), prompts_(prompts), host_(host), programDir_(programDirectory) {
  ResetAdvancedButtons();
  const std::filesystem::path dir = programDirectory;
  dirs_ = {dir / "BIN", dir / "BIN", dir / "555", dir / "555", dir / "E2P", dir / "E2P", dir / "KTR", dir / "KTR"};
}

MainCommands::~MainCommands() {
  Stop();
  if (job_.joinable()) job_.join();
}

void MainCommands::PostToMain(std::function<void()> call) {
  host_.Post([alive = std::weak_ptr<bool>(alive_), call = std::move(call)] {
    if (!alive.expired()) call();
  });
}

void MainCommands::StartJob(std::function<bool(std::stop_token)> job) {
  // The previous job has posted its last call, so its thread is ending or gone.
  if (job_.joinable()) job_.join();
  state_.SequenceRunning = true;
  Changed();
  job_ = std::jthread([this, job = std::move(job)](std::stop_token stop) {
    const bool ok = job(stop);
    // The job ends on the main thread, once its state is idle again: a window that hears of
    // the end may start the next command at once.
    PostToMain([this, ok] {
      JobFinished();
      usb_.EndJob(ok);
    });
  });
}

CommandResult MainCommands::EndJob(CommandResult result) {
  if (result != CommandResult::Started) usb_.EndJob(result == CommandResult::Ok);
  return result;
}

OnResult MainCommands::EndJob(OnResult result) {
  if (result != OnResult::Started) usb_.EndJob(result == OnResult::Identified || result == OnResult::Assumed);
  return result;
}

void MainCommands::JobFinished() {
  state_.SequenceRunning = false;
  ApplyOptionsToDriver();
  Changed();
}

void MainCommands::Stop() {
  if (state_.SequenceRunning) {
    // The job passes the request on to its worker from its own thread, which owns the slots.
    job_.request_stop();
  } else {
    usb_.RequestStopWorkers();
  }
}

void MainCommands::ApplyOptionsToDriver() {
  if (state_.SequenceRunning) return;
  usb_.Edc16Encryption = state_.Edc16Cript;
  if (pendingBulkErase_) usb_.BulkErase = *pendingBulkErase_;
  pendingBulkErase_.reset();
}

MainState MainCommands::State() const {
  MainState state = state_;
  state.EcuBusy = ecuBusy_.load();
  state.LampColour = lamp_.load();
  return state;
}

void MainCommands::LoadSettings() {
  // Image folders set machine-wide for the workshop's other programs take precedence; ECU files
  // always stay in KTR.
  const std::string down = Trim(settings_.ReadText(SettingsScope::LocalMachine, "ImageDownDir").value_or(""));
  if (!down.empty()) dirs_.mpcWrite = dirs_.binWrite = dirs_.e2pWrite = down;
  const std::string up = Trim(settings_.ReadText(SettingsScope::LocalMachine, "ImageUpDir").value_or(""));
  if (!up.empty()) dirs_.mpcRead = dirs_.binRead = dirs_.e2pRead = up;

  // Setting a control runs its handler only when the value changes it.
  const bool cript = StoredEdc16Cript(settings_);
  if (cript != state_.Edc16Cript) SetEdc16Cript(cript);
  const bool bulk = ReadNumberSetting(settings_, "DozUve16Bulk", 0) != 0;
  if (bulk != state_.Edc16Bulk) SetBulkErase(bulk);
  const long long speed = std::clamp<long long>(ReadNumberSetting(settings_, "DozUve16Interleave", 30), 0, 60);
  if (speed != state_.UsbSpeed) SetUsbSpeed(static_cast<int>(speed));

  usb_.Edc16Encryption = state_.Edc16Cript;
  state_.EncryptionIndicator = state_.Edc16Cript;
  state_.VccOffEnabled = state_.EcuEnabled = state_.ExtFlashEnabled = state_.IntFlashEnabled = false;
  state_.SerialEnabled = false;
  usb_.BulkErase = false;
  Changed();
}

void MainCommands::CreateFileDirectories() {
  for (const char* kind : {"BIN", "555", "E2P", "KTR"}) {
    std::error_code ignored;
    std::filesystem::create_directories(programDir_ / kind, ignored);
  }
}

DetectResult MainCommands::DetectAdapter(const std::string& serialNumber) {
  DetectResult result = DetectResult::Found;
  if (usb_.Open(serialNumber)) {
    state_.VccOnEnabled = true;
    state_.ClearEnabled = true;
  } else {
    prompts_.ShowMessage(usb_.Text().GetText(strings::AdapterNotFound));
    if (state_.DetectRetried) {
      state_.VccOnEnabled = false;
      state_.ClearEnabled = false;
      Changed();
      return DetectResult::NotFound;
    }
    state_.DetectRetried = true;
    result = DetectResult::RetryLater;
  }
  usb_.Resync();
  usb_.InitLines();
  Changed();
  return result;
}

bool MainCommands::Guard(bool flag) {
  if (!flag) prompts_.ShowMessage(usb_.Text().GetText(strings::ButtonNotEnabled));
  return flag;
}

bool MainCommands::TargetIdle() const { return usb_.TargetReady && usb_.Busy.load() == 0; }

void MainCommands::Log(const std::string& line) { usb_.ReportLine(line); }

void MainCommands::SetLamp(Lamp lamp) {
  // Main thread only; a job posts its lamp change so it lands among its report lines.
  lamp_.store(lamp);
  Changed();
}

void MainCommands::ResetAdvancedButtons() {
  const Texts& texts = usb_.Text();
  state_.ReadExtCaption = texts.GetText(strings::ReadExternalFlash);
  state_.WriteExtCaption = texts.GetText(strings::WriteExternalFlash);
  state_.ReadIntCaption = texts.GetText(strings::ReadInternalFlash);
  state_.WriteIntCaption = texts.GetText(strings::WriteInternalFlash);
  state_.ExtFlashEnabled = state_.IntFlashEnabled = state_.SerialEnabled = false;
}

void MainCommands::EnablePowered() {
  state_.EcuEnabled = true;
  state_.VccOnEnabled = false;
  state_.VccOffEnabled = true;
  state_.OptionsTabShown = false;
  state_.Edc16BulkEnabled = false;
}

OnResult MainCommands::VccOn() {
  if (!Guard(state_.VccOnEnabled)) return EndJob(OnResult::NotEnabled);
  if (state_.SequenceRunning) return EndJob(OnResult::Busy);
  state_.ExtFlashEnabled = state_.IntFlashEnabled = state_.SerialEnabled = state_.EcuEnabled = false;
  state_.OptionsTabShown = true;
  state_.Edc16BulkEnabled = true;
  Changed();
  if (usb_.Busy.load() != 0) return EndJob(OnResult::Busy);

  SetLamp(Lamp::Grey);
  usb_.Events().SetCursor(CursorKind::Hourglass);
  // ON re-reads the stored speed with its own default.
  const auto speed = static_cast<std::uint8_t>(
      std::clamp<long long>(ReadNumberSetting(settings_, "DozUve16Interleave", 0), 0, 100));
  StartJob([this, speed](std::stop_token stop) {
    usb_.Resync();
    usb_.SetSpeed(speed);
    return OnJob(stop);
  });
  return OnResult::Started;
}

bool MainCommands::OnJob(std::stop_token stop) {
  const Texts& texts = usb_.Text();
  if (!usb_.PowerOn()) Log(texts.GetErrorText(errors::InterfaceCommunication));
  usb_.AssumedFamily = 0;
  // Values of an earlier ECU must not reach this one's file when no extraction runs.
  usb_.EcuInfo = {};
  usb_.InfoUnread = {};
  const OnResult result = OnBranches(stop);
  if (result != OnResult::NoFamilyChosen) usb_.Events().SetCursor(CursorKind::Default);
  PostToMain([this, result] { lastOn_ = result; });
  return result == OnResult::Identified || result == OnResult::Assumed;
}

OnResult MainCommands::OnBranches(std::stop_token stop) {
  const Texts& texts = usb_.Text();
  const bool identified = usb_.IdentifyFamily();
  if (identified && usb_.TargetReady) {
    Log(texts.GetText(strings::FamilyIdentified) + ": " + FamilyDisplayName(usb_.Family, texts));
    usb_.ReadEcuInfo();
    const bool edc16 = usb_.IsEdc16ExternalFlash();
    const bool ext = usb_.ExtFlash && usb_.ExtFlash->Found;
    const std::string extName = ext ? usb_.ExtFlash->Name : std::string();
    const bool intFlash = usb_.Mcu && usb_.Mcu->FlashSupported;
    const std::string mcuName = intFlash ? usb_.Mcu->ModelName : std::string();
    const bool serial = usb_.SerialPresent;
    // Captions take the language of the moment they are set.
    const std::string read = texts.GetText(strings::Read), write = texts.GetText(strings::Write);
    PostToMain([=, this] {
      state_.EncryptionIndicator = edc16 && state_.Edc16Cript;
      if (ext) {
        state_.ReadExtCaption = read + " " + extName;
        state_.WriteExtCaption = write + " " + extName;
        state_.ExtFlashEnabled = true;
      }
      if (intFlash) {
        state_.ReadIntCaption = read + " " + mcuName + " Flash";
        state_.WriteIntCaption = write + " " + mcuName + " Flash";
        state_.IntFlashEnabled = true;
      }
      state_.SerialEnabled = serial;
      EnablePowered();
      Changed();
    });
    Log(texts.GetText(strings::PowerOn));
    Log(texts.GetText(strings::Ready));
    return OnResult::Identified;
  }
  if (usb_.TargetReady) return AssumeFamily(stop);
  usb_.PowerOff();
  Log(texts.GetErrorText(errors::PowerOrCommunication));
  return identified ? OnResult::NotReady : OnResult::NotIdentified;
}

OnResult MainCommands::AssumeFamily(std::stop_token stop) {
  const Texts& texts = usb_.Text();
  Log(texts.GetText(strings::UnknownFamily));
  // Only a recognised part gets here (the target is ready); the list is its families.
  const std::vector<std::string> items =
      usb_.Mcu && usb_.Mcu->Part ? FamilyChoiceItems(*usb_.Mcu->Part, texts) : std::vector<std::string>{};
  const std::string warning = texts.GetText(strings::UnknownFamilyWarning);
  const std::string chosen = AskOnMainThread<std::string>(
      [this, items, warning] { return prompts_.ChooseFamily(items, warning); }, std::string(), stop);
  usb_.AssumedFamily = FamilyFromChoice(chosen);
  if (usb_.AssumedFamily == 0) {
    usb_.Events().SetCursor(CursorKind::Default);
    usb_.PowerOff();
    return OnResult::NoFamilyChosen;
  }
  usb_.IdentifyFamily();
  Log(texts.GetText(strings::AssumedFamily) + ": " + FamilyDisplayName(usb_.AssumedFamily, texts));
  const bool edc16 = usb_.IsEdc16ExternalFlash();
  PostToMain([this, edc16] {
    state_.EncryptionIndicator = edc16 && state_.Edc16Cript;
    EnablePowered();
    Changed();
  });
  return OnResult::Assumed;
}

CommandResult MainCommands::VccOff() {
  if (!Guard(state_.VccOffEnabled)) return EndJob(CommandResult::NotEnabled);
  if (state_.SequenceRunning) return EndJob(CommandResult::Ignored);
  usb_.Events().SetCursor(CursorKind::Hourglass);
  StartJob([this](std::stop_token) {
    // A power-off the adapter did not acknowledge was logged; OFF itself has still run.
    const bool off = OffSequence();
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
  usb_.StopWorkers();
  usb_.Resync();
  const bool off = usb_.PowerOff();
  if (!off) Log(texts.GetErrorText(errors::InterfaceCommunication));
  Log(texts.GetText(strings::PowerOff));
  const std::uint32_t family = usb_.Family;
  const Texts* textsOfTheMoment = &texts;
  PostToMain([this, family, textsOfTheMoment] {
    ResetAdvancedButtons();
    state_.EncryptionIndicator = state_.Edc16Cript;
    state_.EcuEnabled = false;
    state_.VccOnEnabled = true;
    state_.VccOffEnabled = false;
    state_.OptionsTabShown = true;
    state_.Edc16BulkEnabled = true;
    Changed();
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
  const std::string key = UpperAscii(Trim(text));
  std::string shown = text;
  if (key == "OK" || key == "FAILED") {
    const bool ok = key == "OK";
    lamp_.store(ok ? Lamp::Green : Lamp::Red);
    action.startVccOffTimer = !ecuBusy_.load();
    shown = ok ? usb_.Text().GetText(strings::Ok) : usb_.Text().GetText(strings::Failed);
  }
  if (!shown.empty()) action.line = std::move(shown);
  return action;
}

bool MainCommands::TimerVccOffFired() {
  if (!state_.VccOffEnabled || state_.SequenceRunning) return false;
  VccOff();
  return true;
}

CommandResult MainCommands::ClearScreen() {
  if (!Guard(state_.ClearEnabled)) return CommandResult::NotEnabled;
  const Texts& texts = usb_.Text();
  if (!prompts_.AskYesNo(texts.GetText(strings::ClearScreen), texts.GetText(strings::Warning)))
    return CommandResult::Cancelled;
  host_.ClearReport();
  Log(usb_.FirmwareRevisionLine());
  return CommandResult::Ok;
}

// A job may be using the driver: the option reaches it when the job has ended.
void MainCommands::SetEdc16Cript(bool ticked) {
  state_.Edc16Cript = ticked;
  ApplyOptionsToDriver();
  state_.EncryptionIndicator = ticked;
  settings_.WriteText("DozUve16Cript", ticked ? "1" : "0");
  Changed();
}

void MainCommands::SetBulkErase(bool ticked) {
  state_.Edc16Bulk = ticked;
  pendingBulkErase_ = ticked;
  ApplyOptionsToDriver();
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

}  // namespace quorix
