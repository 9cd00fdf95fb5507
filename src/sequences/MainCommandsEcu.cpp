// Read ECU and Write ECU: every memory of the ECU into one ECU file, and back.

#include <chrono>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/FileIdentity.h"
#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "sequences/EcuDataForm.h"
#include "platform/FileIo.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"
#include "workers/FlashLayout.h"

namespace quorix {

namespace {

constexpr const char* kKtrFilter = "Quorix Files ( *.ktr ) |*.ktr";

}  // namespace

void MainCommands::SetEcuBusy(bool busy) { view_.SetEcuBusy(busy); }

// Lists the memories present in a fixed order (external flash, internal flash, serial EEPROM) and
// leaves out any whose object is null, not found or unsupported. The reads, the writes, the record
// check and the status bar count all walk this list. So with only internal flash and serial EEPROM
// present, each of them does two steps, internal flash first.
std::vector<EcuMemory> MainCommands::EcuMemories() const {
  std::vector<EcuMemory> memories;
  if (usb_.ExtFlash && usb_.ExtFlash->Found)
    memories.push_back({rtExternalFlash, usb_.ExtFlash->Size, Memory::External});
  if (usb_.Mcu && usb_.Mcu->FlashSupported)
    memories.push_back({rtInternalFlash, InternalImageSize(*usb_.Mcu), Memory::Internal});
  if (usb_.SerialPresent) memories.push_back({rtSerialEeprom, usb_.SerialSize, Memory::SerialEeprom});
  return memories;
}

void MainCommands::CountMemories(bool programming) {
  CountMemories(programming, static_cast<int>(EcuMemories().size()));
}

// Posted because jobs call this off the main thread. Index 0 with a count of 3 lets the three
// NextMemory calls that follow show steps 1, 2 and 3.
void MainCommands::CountMemories(bool programming, int count) {
  PostToMain([this, count, programming] {
    state_.MemoryIndex = 0;
    state_.MemoryCount = count;
    state_.MemoryType = 0;
    state_.MemoryProgrammed = programming;
    Changed();
  });
}

void MainCommands::NextMemory(std::uint16_t type) {
  PostToMain([this, type] {
    ++state_.MemoryIndex;
    state_.MemoryType = type;
    Changed();
  });
}

// A worker that refused to start leaves image empty but still returns true, so the sequence goes
// on and the save leaves that record out. A stop before the job, or a failed job, returns false.
// The lamp and the step counter change before the stop check.
bool MainCommands::ReadMemoryForEcuFile(std::stop_token stop, std::uint16_t type, Memory memory,
                                        std::vector<std::uint8_t>& image) {
  PostToMain([this] { SetLamp(Lamp::Grey); });
  NextMemory(type);
  if (stop.stop_requested()) return false;
  // A step of the ECU file: the worker saves no file of its own.
  MemoryJobOutcome done = RunMemoryJob(usb_, {memory, Direction::Read}, {}, MemoryJobOptions{}, stop);
  if (done.status == JobStatus::Refused) return true;  // not started: no image, the sequence goes on
  if (!done.Ok()) return false;
  image = std::move(done.Data);
  return true;
}

// form is reset first so nothing from an earlier save survives. Date and time come from the device
// clock, and a missing or unnamed external flash shows the NotPresent text.
void MainCommands::FillEcuDataForm(EcuDataForm& form) {
  const Texts& texts = usb_.Text();
  const auto now = usb_.GetClock().Now();
  form = {};
  form.fields[info::Date] = ShortDateText(now);
  form.fields[info::Time] = LongTimeText(now);
  form.fields[info::FamilyName] = FamilyName(usb_.Family);
  form.fields[info::Microcontroller] = usb_.Mcu ? usb_.Mcu->ModelName : std::string();
  const std::string extName = usb_.ExtFlash ? usb_.ExtFlash->Name : std::string();
  form.fields[info::ExternalFlash] = extName.empty() ? texts.GetText(strings::NotPresent) : extName;
  const InfoFields extracted = ExtractedEcuFields();
  // Only the mark fields are copied, and extracted is true just where the ECU gave a value: an
  // empty VIN leaves ChassisNumber empty and not marked as extracted.
  for (const std::size_t field : kEcuMarkFields) {
    form.fields[field] = extracted[field];
    form.extracted[field] = !extracted[field].empty();
  }
  form.caption = texts.GetText(strings::SaveEcuData) + " - " + texts.GetText(strings::ProgramVersion) + ": " +
                 std::string(kProgramVersion) + " - " + texts.GetText(strings::KtrVersion) + ": " +
                 std::string(kKtrVersion) + " - " + texts.GetText(strings::UserId) + ": " + UserId(settings_);
  form.fileNumber = std::to_string(NextFileNumber(settings_));
}

// Maps each information value read from the ECU to its InfoFields slot. Slots outside the table
// stay default, and FillEcuDataForm copies only those in kEcuMarkFields.
InfoFields MainCommands::ExtractedEcuFields() const {
  const struct {
    InfoField from;
    std::size_t to;
  } kExtracted[] = {
      {InfoField::Vin, info::ChassisNumber},       {InfoField::HardwareNumber, info::EcuHw},
      {InfoField::SoftwareNumber, info::EcuSw},    {InfoField::UpgradeSoftware, info::EcuUpgSw},
      {InfoField::SparePart, info::SparePart},     {InfoField::System, info::SystemType},
      {InfoField::Engine, info::EngineType},
  };
  InfoFields fields;
  for (const auto& field : kExtracted) fields[field.to] = usb_.EcuInfo.Field(field.from);
  return fields;
}

// An empty image means that memory was absent or refused, and its record is left out of the file.
// A failed save logs the path error, its reason and the run's failure, then returns false. A good
// one logs the path and tells the host.
bool MainCommands::SaveEcuFileFromImages(std::stop_token stop, const std::filesystem::path& path,
                                         const std::vector<std::uint8_t>& ext,
                                         const std::vector<std::uint8_t>& intFlash,
                                         const std::vector<std::uint8_t>& serial) {
  const Texts& texts = usb_.Text();
  EcuDataForm form;
  FillEcuDataForm(form);
  // Every memory is read: the status bar says what waits now.
  PostToMain([this] {
    state_.MemoryIndex = 0;
    state_.EnteringEcuData = true;
    Changed();
  });
  // The dialog is the window's; the file is written however it closes, also when a stop
  // request leaves it unanswered.
  form = jobs_.Ask<EcuDataForm>(
      [this, form]() mutable {
        prompts_.EditEcuData(form);
        return form;
      },
      form, stop);
  PostToMain([this] {
    state_.EnteringEcuData = false;
    Changed();
  });

  // Facts come from the connected hardware and settings, not from the form; InfoFromForm joins
  // both into the file's information.
  EcuFileFacts facts;
  facts.family = usb_.Family;
  if (usb_.ExtFlash) {
    facts.externalFlashName = usb_.ExtFlash->Name;
    facts.externalFlashWiring = usb_.ExtFlash->Wiring;
  }
  if (usb_.Mcu) facts.microcontrollerName = usb_.Mcu->ModelName;
  facts.userId = UserId(settings_);

  EcuFileContent content;
  if (!intFlash.empty()) content.internalFlash = std::span<const std::uint8_t>(intFlash);
  if (!ext.empty()) content.externalFlash = std::span<const std::uint8_t>(ext);
  if (!serial.empty()) content.serialEeprom = std::span<const std::uint8_t>(serial);
  content.info = InfoFromForm(form, facts);
  const FileResult saved = SaveEcuFile(path, content, usb_.GetClock());
  Log("");
  if (!saved.ok) {
    // The previous file, if any, is still there: say so instead of claiming a save.
    NotifyError(errors::FilePath);
    usb_.Notify(FileDetail(path, saved.error));
    usb_.Notify(kRunFailed);
    return false;
  }
  usb_.Notify(texts.GetText(strings::Saving) + ": " + PathToUtf8(path));
  // The path is copied into the posted call because the caller's path may be gone by the time it
  // runs.
  PostToMain([this, file = path] { host_.EcuFileSaved(file); });
  return true;
}

// Each early exit ends through EndJob with its reason. A started job is ended by EndEcuJob
// instead, which also clears the busy flag set just before the start.
CommandResult MainCommands::ReadEcu() {
  if (!Guard(state_.EcuEnabled)) return EndJob(CommandResult::NotEnabled);
  if (view_.EcuBusy() || state_.SequenceRunning || !TargetIdle()) return EndJob(CommandResult::Ignored);
  CommandStarts();
  const auto path = ChooseSaveFile(kKtrFilter, "ktr", FileKind::EcuFile, FileDirection::Read);
  if (!path) return EndJob(CommandResult::Cancelled);
  if (!ConfirmReplace(*path)) return EndJob(CommandResult::Cancelled);
  if (!CheckDestination(*path)) return EndJob(CommandResult::Refused);
  if (!TargetStillOn()) return EndJob(CommandResult::Refused);

  SetEcuBusy(true);
  StartJob([this, file = *path](std::stop_token stop) { return ReadEcuJob(stop, file); });
  return CommandResult::Started;
}

// After the first failure the remaining reads are skipped, and the save too. EndEcuJob runs on
// every path, so the target is switched off whatever happened.
bool MainCommands::ReadEcuJob(std::stop_token stop, const std::filesystem::path& path) {
  jobs_.StopEarlierJob();
  // A file must not go out without an information value the ECU has: one that ON could not read
  // is read once more now, and the job ends here when it still cannot be.
  if (usb_.InfoUnread[0]) {
    usb_.ReadEcuInfo();
    if (usb_.InfoUnread[0]) {
      usb_.Notify(kRunFailed);
      EndEcuJob(false);
      return false;
    }
  }
  CountMemories(false);
  bool success = true;
  std::vector<std::uint8_t> ext, intFlash, serial;
  for (const EcuMemory& memory : EcuMemories()) {
    // Each memory picks its own buffer. A memory not in the list leaves its buffer empty, and so
    // its record out of the file.
    std::vector<std::uint8_t>& image =
        memory.memory == Memory::External ? ext : memory.memory == Memory::Internal ? intFlash : serial;
    if (success) success = ReadMemoryForEcuFile(stop, memory.type, memory.memory, image);
  }
  if (success) success = SaveEcuFileFromImages(stop, path, ext, intFlash, serial);
  EndEcuJob(success);
  return success;
}

// Ends every ECU sequence of these commands: OFF from the job thread, then, in a posted call, the
// busy flag and the status bar counters are cleared and the result is stored in lastSequence_.
void MainCommands::EndEcuJob(bool success) {
  // OFF through its button: enabled for the moment, whatever the state was.
  OffSequence();
  PostToMain([this, success] {
    SetEcuBusy(false);
    state_.MemoryIndex = state_.MemoryCount = 0;
    state_.MemoryType = 0;
    state_.EnteringEcuData = false;
    lastSequence_ = success ? CommandResult::Ok : CommandResult::Failed;
    Changed();
  });
}

// Programs one memory from its image. workerReported tells the caller whether a worker ran and so
// printed its own verdict: false after a stop before the job or a refused start, true otherwise.
bool MainCommands::ProgramMemoryFromEcuFile(std::stop_token stop, std::vector<std::uint8_t> image,
                                            std::uint16_t type, Memory memory, const MemoryJobOptions& options,
                                            bool& workerReported) {
  workerReported = false;
  PostToMain([this] { SetLamp(Lamp::Grey); });
  NextMemory(type);
  if (stop.stop_requested()) return false;
  // The file holds the microcontroller's view of the external flash: programmed unchanged.
  MemoryJobOptions asInFile = options;
  asInFile.edc16View = false;
  const MemoryJobOutcome done = RunMemoryJob(usb_, {memory, Direction::Program}, std::move(image), asInFile, stop);
  // Refused means the worker never ran, so the caller still owes the failed line.
  workerReported = done.status != JobStatus::Refused;
  return done.Ok();
}

// nullopt, with path and file filled, means go on; any other value is the result to end Write ECU
// with. A file is refused when it is no readable ECU file, belongs to another family or is an
// incomplete backup.
std::optional<CommandResult> MainCommands::OpenEcuFileForTheEcu(std::filesystem::path& path,
                                                                 std::vector<std::uint8_t>& file) {
  if (!Guard(state_.EcuEnabled)) return CommandResult::NotEnabled;
  if (view_.EcuBusy() || state_.SequenceRunning || !TargetIdle()) return CommandResult::Ignored;
  CommandStarts();
  const Texts& texts = usb_.Text();
  Log("");
  const auto chosen = ChooseOpenFile(kKtrFilter, FileKind::EcuFile, FileDirection::Write);
  if (!chosen) return CommandResult::Cancelled;
  if (!TargetStillOn()) return CommandResult::Refused;
  if (!LoadLoggedFile(*chosen, file)) return CommandResult::Refused;
  path = *chosen;
  // Refused with the reason: the file is no ECU file the program can read, or another family's.
  if (auto problem = EcuFileRefusal(file, usb_.Family, texts); problem || (problem = IncompleteBackupRefusal(file, texts))) {
    NoteError(errors::IncorrectEcuFile);
    prompts_.ShowFileError(texts.GetErrorText(errors::IncorrectEcuFile), FileDetail(path, *problem));
    return CommandResult::Refused;
  }
  return std::nullopt;
}

CommandResult MainCommands::WriteEcu() {
  std::filesystem::path path;
  std::vector<std::uint8_t> file;
  if (const auto ended = OpenEcuFileForTheEcu(path, file)) return EndJob(*ended);
  if (!CheckEcuFileRecords(path, file)) {
    // Refused before any question, and ended as a failed Write ECU: "Failed", then OFF.
    SetEcuBusy(true);
    StartJob([this](std::stop_token) {
      usb_.Notify(kRunFailed);
      EndEcuJob(false);
      return false;
    });
    return CommandResult::Started;
  }
  if (!ConfirmSerialWarning() || !ConfirmProgramming()) {
    CancelledByUser();
    return EndJob(CommandResult::Cancelled);
  }
  if (!TargetStillOn()) return EndJob(CommandResult::Refused);

  SetEcuBusy(true);
  // Planned before the lambda below moves file away.
  WriteBackupPlan backup = PlanWriteBackup(BackupJob::WriteEcu, path, file);
  // jobOptions_ is copied now, so later changes to it do not reach this job.
  StartJob([this, file = std::move(file), options = jobOptions_, backup = std::move(backup)](std::stop_token stop) {
    return WriteEcuJob(stop, file, options, backup);
  });
  return CommandResult::Started;
}

// Checks, for each present memory, that the file holds a record of its type and size. The first
// bad one is logged with headline and detail and fails the check. Records of memories this ECU
// lacks are not looked at.
bool MainCommands::CheckEcuFileRecords(const std::filesystem::path& path, std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> image;
  for (const EcuMemory& memory : EcuMemories()) {
    const ImageCheck check = CheckImageRecord(file, memory.type, memory.size, image);
    if (check.kind == ImageCheck::Ok) continue;
    LogError(ImageCheckHeadline(check));
    Log(ImageCheckDetail(path, memory.type, check, usb_.Text()));
    return false;
  }
  return true;
}

bool MainCommands::WriteEcuJob(std::stop_token stop, const std::vector<std::uint8_t>& file,
                               const MemoryJobOptions& options, const WriteBackupPlan& backup) {
  // Every memory's record is read and checked before the first one is programmed, so that a
  // damaged file leaves the whole ECU as it was.
  const std::vector<EcuMemory> memories = EcuMemories();
  std::vector<std::vector<std::uint8_t>> images(memories.size());
  CountMemories(true);
  LogWhenBackupOff();
  bool success = true;
  // Any wrong size, including an empty section, fails here, before the backup and before anything
  // is programmed.
  for (std::size_t m = 0; success && m < memories.size(); ++m) {
    ReadImageSection(file, memories[m].type, images[m]);
    if (images[m].size() != memories[m].size) {
      LogError(errors::FileSize);
      success = false;
    }
  }
  // A worker that ran closed its report with its own "Failed"; the sequence says it only when
  // it failed before or between them.
  bool failureReported = false;
  jobs_.StopEarlierJob();
  BackupJournal journal;
  // A backup that cannot begin stops the write before any memory is touched.
  if (success && backup.on) success = BeginWriteBackup(backup, memories, journal);
  MemoryJobOptions keeping = options;
  if (journal.IsOpen()) keeping.journal = &journal;
  // The first failure stops the rest, so later memories keep their contents.
  for (std::size_t m = 0; success && m < memories.size(); ++m)
    success = ProgramMemoryFromEcuFile(stop, std::move(images[m]), memories[m].type, memories[m].memory, keeping,
                                       failureReported);
  // The failed line is given only when no worker printed one: a size mismatch, a backup that did
  // not begin, a stop before a job, or a refused start.
  if (!success && !failureReported) usb_.Notify(kRunFailed);
  EndWriteBackup(backup, journal);
  EndEcuJob(success);
  return success;
}

}  // namespace quorix
