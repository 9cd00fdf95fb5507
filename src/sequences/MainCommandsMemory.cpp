// The six single-memory commands of the Advanced page: each starts its memory job on the job
// thread and returns; the job ends when its worker does, and the worker's "OK" or "FAILED"
// switches the target off through ReportHandler's timer. A command that starts no job ends it
// itself, refused.

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "identification/FamilyTable.h"
#include "platform/FileIo.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "workers/FlashLayout.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"

namespace quorix {

// Used before any read starts. A false result makes the caller refuse the command once the path
// error and its reason are logged.
bool MainCommands::CheckDestination(const std::filesystem::path& path) {
  // Found now, not after minutes of reading.
  const FileResult writable = CheckCanCreate(path);
  if (writable.ok) return true;
  LogError(errors::FilePath);
  Log(FileDetail(path, writable.error));
  return false;
}

bool MainCommands::ConfirmProgramming() {
  const Texts& texts = usb_.Text();
  return prompts_.AskYesNo(texts.GetText(strings::StartProgramming),
                           texts.GetText(strings::Warning));
}

// Families 3 and 65 get the SerialRewriteCar warning and 131 the SerialRewriteTruck one; any other
// family passes without a question. False means the user declined.
bool MainCommands::ConfirmSerialWarning() {
  const Texts& texts = usb_.Text();
  const std::uint32_t family = usb_.Family;
  if (family == 3 || family == 65)
    return prompts_.AskYesNo(
        texts.GetText(strings::SerialRewriteCar),
        texts.GetText(strings::Warning));
  if (family == 131)
    return prompts_.AskYesNo(texts.GetText(strings::SerialRewriteTruck),
                             texts.GetText(strings::Warning));
  return true;
}

void MainCommands::CancelledByUser() {
  Log("");
  Log(usb_.Text().GetText(strings::Cancelled));
}

// The path is logged first so any error lines follow it. A file LoadInputFile calls too large logs
// FileSize, and any other failure logs File, each with the reason given.
bool MainCommands::LoadLoggedFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  Log(PathToUtf8(path));
  std::string reason;
  const InputStatus status = LoadInputFile(path, bytes, &reason);
  if (status == InputStatus::Ok) return true;
  LogError(status == InputStatus::TooLarge ? errors::FileSize : errors::File);
  Log(FileDetail(path, reason));
  return false;
}

bool MainCommands::ConfirmOtherFamily(std::span<const std::uint8_t> file) {
  // Only files whose information record reads get here.
  InfoFields fields;
  ReadInfoFields(file, fields);
  // A family number that is missing or does not parse counts as 0 and is compared like any other.
  const auto family = static_cast<std::uint32_t>(ParseDecimal(fields[info::FamilyNumber]).value_or(0));
  if (family == usb_.Family) return true;
  const Texts& texts = usb_.Text();
  return prompts_.AskYesNo(OtherFamilyText(family, usb_.Family, texts) + ". " + texts.GetText(strings::ContinueQuestion),
                           texts.GetText(strings::Warning));
}

// Turns an ECU file into the image of one memory, in place in Data; a raw image comes back
// untouched with nullopt. The checks run in order: information record, incomplete backup, the
// record's type and size, then the family question. Data is replaced by the section only when all
// of them pass. Any other outcome leaves it as loaded and returns the result to end the command
// with.
std::optional<CommandResult> MainCommands::TakeEcuFileSection(const std::filesystem::path& path,
                                                              std::vector<std::uint8_t>& Data, std::uint16_t type,
                                                              std::size_t expectedSize) {
  // file views Data's bytes, so Data must stay unchanged until the last check that uses file; it
  // is replaced only at the end.
  const std::span<const std::uint8_t> file(Data);
  if (!IsEcuFile(file)) return std::nullopt;  // a raw image, used as it is
  const Texts& texts = usb_.Text();
  // An ECU file is read as every reader reads it: one that info calls not valid is not
  // programmed from either.
  if (const auto problem = InfoRecordProblem(file, texts)) {
    LogError(errors::FileNotValid);
    Log(FileDetail(path, *problem));
    return CommandResult::Refused;
  }
  if (const auto problem = IncompleteBackupRefusal(file, texts)) {
    LogError(errors::IncorrectEcuFile);
    Log(FileDetail(path, *problem));
    return CommandResult::Refused;
  }
  std::vector<std::uint8_t> image;
  const ImageCheck check = CheckImageRecord(file, type, expectedSize, image);
  if (check.kind != ImageCheck::Ok) {
    LogError(ImageCheckHeadline(check));
    Log(ImageCheckDetail(path, type, check, texts));
    return CommandResult::Refused;
  }
  // The family question comes after every check, so it is asked only of a file that could be
  // programmed.
  if (!ConfirmOtherFamily(file)) {
    CancelledByUser();
    return CommandResult::Cancelled;
  }
  Data = std::move(image);
  return std::nullopt;
}

// Common start of the six commands: nullopt means go on. A disabled command returns NotEnabled and
// a busy one Ignored, both before CommandStarts runs.
std::optional<CommandResult> MainCommands::SingleCommandBlocked(bool flag) {
  if (!Guard(flag)) return CommandResult::NotEnabled;
  if (view_.EcuBusy() || state_.SequenceRunning || !TargetIdle()) return CommandResult::Ignored;
  CommandStarts();
  // A memory job still reconnecting is stopped; the next job waits for it.
  jobs_.RequestStop();
  SetLamp(Lamp::Grey);
  return std::nullopt;
}

// Runs one memory job on the job thread. A program job with backup on first opens a journal for
// its one memory; if that fails, Failed is reported and the job ends before the ECU is touched. A
// refused job deletes its fresh journal, and every other outcome goes through EndWriteBackup.
void MainCommands::StartMemoryJob(MemoryJobKind kind, std::vector<std::uint8_t> image, MemoryJobOptions options,
                                  WriteBackupPlan backup) {
  jobs_.StartEndingOnJobThread([this, kind, image = std::move(image), options = std::move(options),
                                backup = std::move(backup)](std::stop_token stop) mutable {
    BackupJournal journal;
    if (backup.on && kind.direction == Direction::Program) {
      // The journal describes one memory, sized by the image about to be programmed.
      if (!BeginWriteBackup(backup, {{RecordTypeOf(kind.memory), image.size(), kind.memory}}, journal)) {
        usb_.Notify(kRunFailed);
        return TakeOutcome(JobStatus::Failed);
      }
      // journal is local to this lambda and outlives RunMemoryJob, so the pointer stays good for
      // the whole job.
      options.journal = &journal;
    }
    const MemoryJobOutcome done = RunMemoryJob(usb_, kind, std::move(image), options, stop);
    if (done.status == JobStatus::Refused && journal.IsOpen()) {
      // Not started: nothing was touched, and there is nothing to keep.
      const std::filesystem::path unused = journal.Path();
      journal.Finish();
      std::error_code ignored;
      std::filesystem::remove(unused, ignored);
    } else {
      EndWriteBackup(backup, journal);
    }
    // The commands' own errors came first.
    JobOutcome outcome = TakeOutcome(done.status);
    if (!outcome.error) outcome.error = done.error;
    return outcome;
  });
}

// Shared by the three single reads. After the dialog, replace and destination checks, the worker
// is asked whether it would accept the read (size 0, as a read brings no image). The job then
// saves straight to the chosen file. Cancelled covers both a closed dialog and a declined replace.
CommandResult MainCommands::ReadSingle(bool flag, const char* filter, const char* extension, FileKind kind,
                                       Memory memory) {
  if (auto blocked = SingleCommandBlocked(flag)) return *blocked;
  const auto path = ChooseSaveFile(filter, extension, kind, FileDirection::Read);
  if (!path || !ConfirmReplace(*path)) return CommandResult::Cancelled;
  if (!CheckDestination(*path)) return CommandResult::Refused;
  if (!TargetStillOn()) return CommandResult::Refused;
  if (!MemoryJobAccepted(usb_, {memory, Direction::Read}, 0)) return CommandResult::Refused;
  MemoryJobOptions options = jobOptions_;
  options.SaveToOwnFile = true;
  options.FileName = PathToUtf8(*path);
  StartMemoryJob({memory, Direction::Read}, {}, std::move(options));
  return CommandResult::Started;
}

CommandResult MainCommands::ReadExtFlash() {
  return EndJob(
      ReadSingle(state_.ExtFlashEnabled, "Flash Files ( *.bin ) |*.bin", "bin", FileKind::ExternalFlash,
                 Memory::External));
}

CommandResult MainCommands::ReadIntFlash() {
  return EndJob(
      ReadSingle(state_.IntFlashEnabled, "Micro Files ( *.mpc ) |*.mpc", "mpc", FileKind::InternalFlash,
                 Memory::Internal));
}

CommandResult MainCommands::ReadSerial() {
  return EndJob(
      ReadSingle(state_.SerialEnabled, "Serialprom Files ( *.e2p ) |*.e2p", "e2p", FileKind::SerialEeprom,
                 Memory::SerialEeprom));
}

// Common front of the three single writes: nullopt, with file and chosen filled, means go on. The
// file is loaded whole; the caller decides whether it is an ECU file.
std::optional<CommandResult> MainCommands::LoadFileIntoData(bool flag, const char* filter, FileKind kind,
                                                            std::vector<std::uint8_t>& file,
                                                            std::filesystem::path& chosen) {
  if (auto blocked = SingleCommandBlocked(flag)) return *blocked;
  const auto path = ChooseOpenFile(filter, kind, FileDirection::Write);
  if (!path) return CommandResult::Cancelled;
  if (!TargetStillOn()) return CommandResult::Refused;
  Log("");
  if (!LoadLoggedFile(*path, file)) return CommandResult::Refused;
  chosen = *path;
  return std::nullopt;
}

CommandResult MainCommands::WriteExtFlash() { return EndJob(RunWriteExtFlash()); }

// Takes a raw .bin or a .ktr. file keeps the bytes as loaded for the backup plan, while image
// becomes what is programmed: the section for an ECU file, decoded back to the raw view when the
// transform applies.
CommandResult MainCommands::RunWriteExtFlash() {
  std::vector<std::uint8_t> file;
  std::filesystem::path path;
  if (auto ended = LoadFileIntoData(state_.ExtFlashEnabled, "Flash files (*.bin;*.ktr)|*.bin;*.ktr|All files (*.*)|*.*",
                                    FileKind::ExternalFlash, file, path))
    return *ended;
  // With no external flash the expected size is 0, and the size test below refuses any file.
  const std::size_t expected = usb_.ExtFlash ? usb_.ExtFlash->Size : 0;
  std::vector<std::uint8_t> image = file;
  if (auto ended = TakeEcuFileSection(path, image, rtExternalFlash, expected)) return *ended;
  const MemoryJobOptions options = jobOptions_;
  // file, not image, is tested, because after TakeEcuFileSection image holds only the section.
  if (IsEcuFile(file)) {
    // An ECU file holds the microcontroller's view; bring it to the raw file's view, which the
    // job encodes again.
    if (usb_.Edc16TransformApplies(options.edc16View)) Edc16Decode(image);
  }
  // Raw and ECU files alike are size-checked before the question. For example, a 1048576-byte file
  // for a 2097152-byte flash is refused with both sizes logged.
  if (!usb_.ExtFlash || image.size() != usb_.ExtFlash->Size) {
    LogError(errors::FileSize);
    Log(SizeDetail(path, expected, image.size(), usb_.Text()));
    return CommandResult::Refused;
  }
  if (!ConfirmProgramming()) {
    CancelledByUser();
    return CommandResult::Cancelled;
  }
  if (!TargetStillOn()) return CommandResult::Refused;
  LogWhenBackupOff();
  if (!MemoryJobAccepted(usb_, {Memory::External, Direction::Program}, image.size())) return CommandResult::Refused;
  const bool edc16FileView = usb_.Edc16TransformApplies(options.edc16View);
  StartMemoryJob({Memory::External, Direction::Program}, std::move(image), options,
                 PlanWriteBackup(BackupJob::WriteExternalFlash, path, std::move(file), edc16FileView));
  return CommandResult::Started;
}

CommandResult MainCommands::WriteIntFlash() { return EndJob(RunWriteIntFlash()); }

CommandResult MainCommands::RunWriteIntFlash() {
  std::vector<std::uint8_t> file;
  std::filesystem::path path;
  if (auto ended = LoadFileIntoData(state_.IntFlashEnabled,
                                    "Micro files (*.mpc;*.ktr)|*.mpc;*.ktr|All files (*.*)|*.*", FileKind::InternalFlash,
                                    file, path))
    return *ended;
  const std::size_t expected = usb_.Mcu ? InternalImageSize(*usb_.Mcu) : 0;
  // An ECU file's section is checked whole before any question; a raw image's size only by the
  // start operation, after them.
  std::vector<std::uint8_t> image = file;
  if (auto ended = TakeEcuFileSection(path, image, rtInternalFlash, expected)) return *ended;
  const Texts& texts = usb_.Text();
  const MemoryJobOptions options = jobOptions_;
  if (!ConfirmProgramming() ||
      (options.bulkErase &&
       !prompts_.AskYesNo(texts.GetText(strings::BulkEraseEnabled), texts.GetText(strings::Warning)))) {
    CancelledByUser();
    return CommandResult::Cancelled;
  }
  if (!TargetStillOn()) return CommandResult::Refused;
  LogWhenBackupOff();
  // For internal flash the worker's acceptance stands in for the size check. A refusal is logged
  // as a size error, with both sizes only when they differ.
  if (!MemoryJobAccepted(usb_, {Memory::Internal, Direction::Program}, image.size())) {
    LogError(errors::FileSize);
    if (image.size() != expected) Log(SizeDetail(path, expected, image.size(), texts));
    return CommandResult::Refused;
  }
  StartMemoryJob({Memory::Internal, Direction::Program}, std::move(image), options,
                 PlanWriteBackup(BackupJob::WriteInternalFlash, path, std::move(file)));
  return CommandResult::Started;
}

CommandResult MainCommands::WriteSerial() { return EndJob(RunWriteSerial()); }

// Unlike internal flash, a raw file's size is checked here, before the questions. The serial
// warning is asked before the programming one.
CommandResult MainCommands::RunWriteSerial() {
  std::vector<std::uint8_t> file;
  std::filesystem::path path;
  if (auto ended = LoadFileIntoData(state_.SerialEnabled,
                                    "Serialprom files (*.e2p;*.ktr)|*.e2p;*.ktr|All files (*.*)|*.*",
                                    FileKind::SerialEeprom, file, path))
    return *ended;
  std::vector<std::uint8_t> image = file;
  if (auto ended = TakeEcuFileSection(path, image, rtSerialEeprom, usb_.SerialSize)) return *ended;
  if (image.size() != usb_.SerialSize) {
    LogError(errors::FileSize);
    Log(SizeDetail(path, usb_.SerialSize, image.size(), usb_.Text()));
    return CommandResult::Refused;
  }
  if (!ConfirmSerialWarning() || !ConfirmProgramming()) {
    CancelledByUser();
    return CommandResult::Cancelled;
  }
  if (!TargetStillOn()) return CommandResult::Refused;
  LogWhenBackupOff();
  if (!MemoryJobAccepted(usb_, {Memory::SerialEeprom, Direction::Program}, image.size()))
    return CommandResult::Refused;
  StartMemoryJob({Memory::SerialEeprom, Direction::Program}, std::move(image), jobOptions_,
                 PlanWriteBackup(BackupJob::WriteSerialEeprom, path, std::move(file)));
  return CommandResult::Started;
}

}  // namespace quorix
