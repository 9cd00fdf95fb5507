// Restore Previous Data: what a backup journal or a backup ECU file holds, written back to the
// ECU with Write ECU's test, erase, write and verify, and nothing else.

#include <algorithm>

#include "ecufile/EcuRecords.h"
#include "platform/Utf8Path.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"
#include "sequences/RestoreSource.h"
#include "workers/FlashLayout.h"
#include "workers/MemoryJob.h"

namespace quorix {

namespace {

constexpr const char* kRestoreFilter =
    "Backup Journals and ECU Files ( *.journal;*.ktr ) |*.journal;*.ktr|Backup Journals ( *.journal ) |*.journal|"
    "Quorix Files ( *.ktr ) |*.ktr";

}  // namespace

CommandResult MainCommands::RestorePreviousData() {
  if (!Guard(state_.EcuEnabled)) return EndJob(CommandResult::NotEnabled);
  if (view_.EcuBusy() || state_.SequenceRunning || !TargetIdle()) return EndJob(CommandResult::Ignored);
  CommandStarts();
  const Texts& texts = usb_.Text();
  Log("");
  const auto chosen = ChooseOpenFile(kRestoreFilter, FileKind::EcuFile, FileDirection::Write);
  if (!chosen) return EndJob(CommandResult::Cancelled);
  if (!TargetStillOn()) return EndJob(CommandResult::Refused);
  std::vector<std::uint8_t> file;
  if (!LoadLoggedFile(*chosen, file)) return EndJob(CommandResult::Refused);

  const std::vector<EcuMemory> ecu = EcuMemories();
  std::vector<JournalMemory> sizes;
  for (const EcuMemory& memory : ecu) sizes.push_back({memory.type, static_cast<std::uint32_t>(memory.size)});
  RestoreSource source;
  std::optional<RestoreRefusal> refusal = LoadRestoreSource(*chosen, file, texts, source);
  // What was left out of a journal is told whether or not the rest can be written back.
  for (const std::string& line : source.lines) Log(line);
  if (!refusal) refusal = RestoreSourceMismatch(*chosen, source, usb_.Family, sizes, texts);
  if (refusal) {
    NoteError(refusal->headline);
    prompts_.ShowFileError(texts.GetErrorText(refusal->headline), refusal->detail);
    return EndJob(CommandResult::Refused);
  }

  // What will be written, before the question that starts it.
  std::vector<RestoreStep> steps;
  for (const EcuMemory& memory : ecu)
    if (const RestoreMemory* held = source.Find(memory.type)) {
      steps.push_back({memory.memory, *held});
      Log(WritingBackLine(*held, texts));
    }
  if (const std::vector<MemoryRanges> lacking = source.Lacking(); !lacking.empty()) Log(LackingLine(lacking, texts));

  if ((source.Find(rtSerialEeprom) != nullptr && !ConfirmSerialWarning()) || !ConfirmProgramming()) {
    CancelledByUser();
    return EndJob(CommandResult::Cancelled);
  }
  if (!TargetStillOn()) return EndJob(CommandResult::Refused);

  SetEcuBusy(true);
  // A restore is a write like any other: what it replaces is kept too.
  WriteBackupPlan backup = PlanWriteBackup(BackupJob::Restore, *chosen, std::move(file));
  StartJob([this, steps = std::move(steps), options = jobOptions_,
            backup = std::move(backup)](std::stop_token stop) mutable {
    return RestoreJob(stop, std::move(steps), options, backup);
  });
  return CommandResult::Started;
}

bool MainCommands::RestoreJob(std::stop_token stop, std::vector<RestoreStep> steps, const MemoryJobOptions& options,
                              const WriteBackupPlan& backup) {
  jobs_.StopEarlierJob();
  // A memory held in part is read before it is programmed: two steps of the status bar.
  int count = 0;
  for (const RestoreStep& step : steps) count += step.source.Whole() ? 1 : 2;
  CountMemories(true, count);
  LogWhenBackupOff();
  bool failureReported = false;
  std::vector<EcuMemory> kept;
  for (const RestoreStep& step : steps)
    kept.push_back({step.source.type, step.source.image.size(), step.memory});
  BackupJournal journal;
  bool success = !backup.on || BeginWriteBackup(backup, kept, journal);
  MemoryJobOptions keeping = options;
  if (journal.IsOpen()) keeping.journal = &journal;
  if (success) success = ProgramRestoredMemories(stop, steps, keeping, failureReported);
  if (!success && !failureReported) usb_.Notify(kRunFailed);
  EndWriteBackup(backup, journal);
  EndEcuJob(success);
  return success;
}

bool MainCommands::ProgramRestoredMemories(std::stop_token stop, std::vector<RestoreStep>& steps,
                                           const MemoryJobOptions& options, bool& failureReported) {
  failureReported = false;
  for (RestoreStep& step : steps) {
    std::vector<std::uint8_t> image;
    if (step.source.Whole()) {
      image = std::move(step.source.image);
    } else {
      // The bytes outside the held ranges are the ECU's own: programmed back as they are, so
      // their sectors test equal and are never erased.
      if (stop.stop_requested()) return false;
      // Past the stop check: a read that fails is a worker's, which said "Failed" itself.
      if (!ReadMemoryForEcuFile(stop, step.source.type, step.memory, image)) {
        failureReported = true;
        return false;
      }
      if (image.size() != step.source.image.size()) return false;
      for (const ByteRange& range : step.source.held.Ranges())
        std::copy(step.source.image.begin() + range.start, step.source.image.begin() + range.end,
                  image.begin() + range.start);
    }
    if (!ProgramMemoryFromEcuFile(stop, std::move(image), step.source.type, step.memory, options, failureReported))
      return false;
  }
  return true;
}

}  // namespace quorix
