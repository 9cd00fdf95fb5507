// The backup of every write: the journal created before the first erase, the workers' keeps
// through the job's options, and the backup ECU file when the job ends, however it ended.

#include "ecufile/BackupPlace.h"
#include "ecufile/FileIdentity.h"
#include "identification/FamilyTable.h"
#include "platform/FileIo.h"
#include "platform/UserDataFolder.h"
#include "sequences/BackupFile.h"
#include "sequences/InputFiles.h"
#include "sequences/MainCommands.h"

namespace quorix {

namespace {

Memory MemoryOfRecordType(std::uint16_t type) {
  return type == rtInternalFlash ? Memory::Internal : type == rtSerialEeprom ? Memory::SerialEeprom : Memory::External;
}

}  // namespace

WriteBackupPlan MainCommands::PlanWriteBackup(BackupJob job, const std::filesystem::path& file,
                                              std::vector<std::uint8_t> bytes, bool edc16FileView) {
  WriteBackupPlan plan;
  plan.on = KeepBackup();
  plan.job = job;
  // Beside the ECU files, where Read ECU's dialog opens.
  plan.ecuFilesFolder = files_.Folders().Folder(FileKind::EcuFile, FileDirection::Read);
  plan.writtenFile = file;
  plan.writtenBytes = std::move(bytes);
  plan.edc16FileView = edc16FileView;
  return plan;
}

bool MainCommands::BeginWriteBackup(const WriteBackupPlan& plan, const std::vector<EcuMemory>& memories,
                                    BackupJournal& journal) {
  const BackupFolderChoice folder = ChooseBackupFolder(plan.ecuFilesFolder, UserDataFolder());
  if (!folder.ok) {
    LogError(errors::FilePath);
    Log(FileDetail(folder.folder, folder.reason));
    return false;
  }
  std::vector<JournalMemory> kept;
  for (const EcuMemory& memory : memories) kept.push_back({memory.type, static_cast<std::uint32_t>(memory.size)});
  BackupEcuFacts facts;
  facts.family = usb_.Family;
  facts.familyName = FamilyName(usb_.Family);
  if (usb_.Mcu) facts.microcontrollerName = usb_.Mcu->ModelName;
  if (usb_.ExtFlash) {
    facts.externalFlashName = usb_.ExtFlash->Name;
    facts.externalFlashWiring = usb_.ExtFlash->Wiring;
  }
  facts.userId = UserId(settings_);
  facts.fileNumber = std::to_string(NextFileNumber(settings_));
  facts.extracted = ExtractedEcuFields();
  const JournalHeader header = BackupJournalHeader(plan.job, std::move(kept), plan.writtenFile, plan.writtenBytes,
                                                   plan.edc16FileView, usb_.GetClock().Now(), facts, usb_.Text());
  const JournalStatus created = journal.Create(folder.folder, header);
  if (created) return true;
  LogError(errors::FilePath);
  Log(FileDetail(created.path, created.reason));
  return false;
}

void MainCommands::EndWriteBackup(const WriteBackupPlan& plan, BackupJournal& journal) {
  if (!journal.IsOpen()) return;
  const std::filesystem::path path = journal.Path();
  const auto readBack = [&](JournalContent& content) {
    const auto bytes = LoadWholeFile(path);
    return bytes && ReadBackupJournal(*bytes, content) == JournalReadStatus::Ok;
  };
  JournalContent content;
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<MemoryPiece> written;
  if (readBack(content)) {
    written = WrittenPieces(content.header, plan.writtenBytes, storage);
    const std::vector<MemoryRanges> lacking = AssembleBackup(content, written).Lacking();
    // What the job never erased is still as it was: read now, while the ECU answers. The user's
    // stop request was for the write; this read is what makes the backup whole.
    if (!lacking.empty() && usb_.TargetReady) {
      Log("");
      Log(usb_.Text().GetText(strings::ReadingUnreached));
      for (const MemoryRanges& memory : lacking) {
        const MemoryJobOutcome read = RunMemoryJob(usb_, {MemoryOfRecordType(memory.type), Direction::Read}, {},
                                                   MemoryJobOptions{}, std::stop_token{});
        if (!read.Ok() || read.Data.size() != memory.size) continue;
        for (const ByteRange& range : memory.ranges.Ranges())
          if (!journal.AppendReadAtEnd(memory.type, range.start,
                                       std::span(read.Data).subspan(range.start, range.Size())))
            break;
      }
    }
  }
  journal.Finish();
  BackupResult result;
  if (readBack(content)) {
    // The header is the one read before: the written file's images stand.
    if (storage.empty()) written = WrittenPieces(content.header, plan.writtenBytes, storage);
    result = SaveBackupFile(path, content, written, {}, usb_.Text(), usb_.GetClock());
  } else {
    result.path = path;
    result.reason = "the journal cannot be read back";
  }
  for (const std::string& line : BackupLogLines(result, usb_.Text())) Log(line);
}

}  // namespace quorix
