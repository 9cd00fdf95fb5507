/*
 * Builds a write job's backup from start to end. At the start, BackupJournalHeader formats the
 * job's date and time once and hands them to BackupInfoFields, so the header and the record's
 * notes agree. After the job, WrittenPieces turns the written file into pieces that point into
 * caller-owned storage, and SaveBackupFile merges journal records, those pieces and the end reads
 * into one ECU file. The log lines come from the BackupResult it returns.
 */
#include "sequences/BackupFile.h"

#include <system_error>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/DurableFile.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/EcuDataForm.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

namespace {

// What the written file says of the vehicle and its owner; the ECU's own numbers describe the
// file's software, not what the ECU held before.
constexpr std::size_t kVehicleAndCustomer[] = {info::Brand,        info::Model,          info::Version,
                                               info::LicensePlate, info::ChassisNumber,  info::CustomerName,
                                               info::CustomerSurname, info::SystemType, info::EngineType};

}  // namespace

InfoFields BackupInfoFields(const InfoFields* written, const std::filesystem::path& writtenFile,
                            const BackupEcuFacts& facts, const std::string& date, const std::string& time,
                            const Texts& texts) {
  InfoFields fields;
  // Without an information record in the written file, the vehicle and customer fields stay as a
  // default InfoFields holds them.
  if (written != nullptr)
    for (const std::size_t field : kVehicleAndCustomer) fields[field] = (*written)[field];
  // Only values the extraction found are used. Any mark already present is stripped before one is
  // appended, so a value never ends up marked twice.
  for (const std::size_t field : kEcuMarkFields)
    if (!facts.extracted[field].empty()) fields[field] = StripEcuMark(facts.extracted[field]) + std::string(kEcuMark);
  fields[info::Date] = date;
  fields[info::Time] = time;
  fields[info::FamilyName] = facts.familyName;
  // Only the file's name goes into the notes, not its folder.
  fields[info::Notes] = texts.GetText(strings::BeforeWriting) + " " + PathToUtf8(writtenFile.filename()) + " " +
                        texts.GetText(strings::OnDay) + " " + date + " " + time;
  fields[info::UserId] = facts.userId;
  fields[info::FamilyNumber] = std::to_string(facts.family);
  fields[info::FileNumber] = facts.fileNumber;
  fields[info::Modified] = "0";
  fields[info::ProgramVersion] = kProgramVersion;
  fields[info::KtrVersion] = kKtrVersion;
  fields[info::ExternalFlash] = facts.externalFlashName;
  // Only EDC16 wiring gives "1"; any other wiring gives "0".
  fields[info::ExternalFlashMode] = facts.externalFlashWiring == DataLines::Edc16 ? "1" : "0";
  fields[info::Microcontroller] = facts.microcontrollerName;
  return fields;
}

JournalHeader BackupJournalHeader(BackupJob job, std::vector<JournalMemory> memories,
                                  const std::filesystem::path& writtenFile, std::span<const std::uint8_t> writtenBytes,
                                  bool edc16FileView, std::chrono::system_clock::time_point now,
                                  const BackupEcuFacts& facts, const Texts& texts) {
  JournalHeader header;
  header.family = facts.family;
  header.job = job;
  header.edc16FileView = edc16FileView;
  header.memories = std::move(memories);
  // A later restore runs elsewhere: the journal names the file wherever it is asked from.
  std::error_code error;
  header.writtenFile = std::filesystem::absolute(writtenFile, error);
  // When the path cannot be made absolute, the path as given is kept, possibly relative.
  if (error) header.writtenFile = writtenFile;
  // Whole seconds since the system clock's epoch.
  header.startTime = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  header.date = ShortDateText(now);
  header.time = LongTimeText(now);
  InfoFields written;
  // ReadInfoFields runs only on an ECU file. When the read fails, `written` is not used, however
  // far it got.
  const bool hasInfo = IsEcuFile(writtenBytes) && ReadInfoFields(writtenBytes, written);
  header.backupInfo =
      BackupInfoFields(hasInfo ? &written : nullptr, writtenFile, facts, header.date, header.time, texts);
  return header;
}

std::vector<MemoryPiece> WrittenPieces(const JournalHeader& header, std::span<const std::uint8_t> file,
                                       std::vector<std::vector<std::uint8_t>>& storage) {
  std::vector<MemoryPiece> pieces;
  // Earlier contents are dropped, so pieces from a previous call on this storage must not be used
  // after this call.
  storage.clear();
  // With the room reserved up front, no push_back below reallocates storage while earlier pieces
  // point into it.
  storage.reserve(header.memories.size());
  const bool ecuFile = IsEcuFile(file);
  for (const JournalMemory& memory : header.memories) {
    std::vector<std::uint8_t> image;
    if (ecuFile) {
      // A memory without its record in the ECU file gets no piece.
      if (!ReadRecord(file, memory.type, image)) continue;
    } else if (header.memories.size() == 1) {
      image.assign(file.begin(), file.end());
      // The encode applies only to the external flash, and only when the job saw the file in the
      // EDC16 view.
      if (memory.type == rtExternalFlash && header.edc16FileView) Edc16Encode(image);
    }
    // An image of another size is left out. For example, a 1 MiB raw file for a 2 MiB memory
    // yields no piece.
    if (image.size() != memory.size) continue;
    storage.push_back(std::move(image));
    // Offset 0: each piece covers its memory from the start.
    pieces.push_back({memory.type, 0, storage.back()});
  }
  return pieces;
}

BackupResult SaveBackupFile(const std::filesystem::path& journalPath, const JournalContent& journal,
                            std::span<const MemoryPiece> written, std::span<const MemoryPiece> atEnd,
                            const Texts& texts, Clock& clock) {
  BackupResult result;
  const AssembledBackup backup = AssembleBackup(journal, written, atEnd);
  result.lacking = backup.Lacking();
  // The name depends on whether the backup is complete.
  result.path = BackupFilePath(journalPath, result.lacking.empty());
  InfoFields info = journal.header.backupInfo;
  // The lacking line goes on a new line of the notes, after a CRLF break.
  if (!result.lacking.empty()) info[info::Notes] += "\r\n" + LackingLine(result.lacking, texts);
  std::vector<std::uint8_t> file;
  if (!BuildBackupEcuFile(backup, info, clock, file)) {
    result.reason = "image too large for an ECU file";
    return result;
  }
  // When saving fails, the result keeps the path it tried, for the log's detail.
  const FileResult saved = SaveFileSafely(result.path, file);
  if (!saved.ok) {
    result.reason = saved.error;
    return result;
  }
  // The rename that put it there reaches the disk as well.
  const FileResult flushed = FlushFolder(result.path.parent_path());
  // A failed folder flush makes the whole result fail, although the file itself was saved.
  result.ok = flushed.ok;
  result.reason = flushed.error;
  return result;
}

std::vector<std::string> BackupLogLines(const BackupResult& result, const Texts& texts) {
  // The leading empty line sets the backup's lines apart from the log above them.
  std::vector<std::string> lines = {std::string()};
  if (!result.ok) {
    lines.push_back(texts.GetErrorText(errors::FilePath));
    lines.push_back(FileDetail(result.path, result.reason));
    return lines;
  }
  lines.push_back(texts.GetText(strings::BackupOfReplacedData) + ": " + PathToUtf8(result.path));
  if (!result.lacking.empty()) lines.push_back(LackingLine(result.lacking, texts));
  return lines;
}

std::string DroppedRecordLine(const DroppedRecord& dropped, const std::filesystem::path& journal, const Texts& texts) {
  // CutShort reads as truncated; every other reason reads as damaged.
  const std::string why = " (" +
                          texts.GetText(dropped.why == DroppedRecord::Why::CutShort ? strings::RecordTruncated
                                                                                    : strings::RecordDamaged) +
                          ")";
  // A known, non-empty range names the memory and its addresses. Otherwise the line points at the
  // record's byte offset in the journal file.
  if (dropped.rangeKnown && !dropped.range.Empty())
    return MemoryName(dropped.memory, texts) + " " + RangeText(dropped.range, texts) + ": " +
           texts.GetText(strings::LeftOutOfJournal) + why;
  return FileDetail(journal, texts.GetText(strings::IncompleteRecordAt) + " " + std::to_string(dropped.fileOffset) +
                                 ": " + texts.GetText(strings::LeftOutOfJournal) + why);
}

}  // namespace quorix
