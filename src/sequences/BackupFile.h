#pragma once
// The backup of a write job as the sequences make it: the journal's header prepared when the job
// starts (with the information record the backup will carry), the written file's images for the
// sectors tested equal, the backup ECU file saved beside the journal when the job ends, and the
// lines the log shows of it.
//
// A job's sequence calls, in order: ChooseBackupFolder (ecufile/BackupPlace.h),
// BackupJournalHeader, BackupJournal::Create (before the first erase; on failure the job stops
// with "File path error (E18)" and FileDetail(status.path, status.reason)), the worker's appends,
// BackupJournal::Finish, then SaveBackupFile and BackupLogLines, however the job ended.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "communication/Mpc5xx.h"
#include "ecufile/BackupImages.h"
#include "ecufile/BackupJournal.h"
#include "ecufile/InfoText.h"
#include "languages/Texts.h"

namespace quorix {

class Clock;

// What the program knows of the ECU when the job starts, for the backup's information record.
struct BackupEcuFacts {
  std::uint32_t family = 0;
  std::string familyName;
  std::string microcontrollerName;
  std::string externalFlashName;  // empty without one
  DataLines externalFlashWiring = DataLines::Plain;
  std::string userId;
  std::string fileNumber;
  // The values the information extraction read from the ECU at ON, by field, for the fields
  // that carry the ECU mark (kEcuMarkFields); empty where none was found.
  InfoFields extracted;
};

// The backup's information record: the written file's vehicle and customer fields (`written`,
// when the written file is an ECU file with one), what the ECU itself said of its chassis,
// hardware and software at ON (marked as read from the ECU), the family, parts and user of
// `facts`, the job's date and time, "Modified ECU File" unticked (what the ECU held is not known
// to be either), and the notes "Before writing NAME on DATE TIME".
InfoFields BackupInfoFields(const InfoFields* written, const std::filesystem::path& writtenFile,
                            const BackupEcuFacts& facts, const std::string& date, const std::string& time,
                            const Texts& texts);

// The journal's header for a job starting `now`.
JournalHeader BackupJournalHeader(BackupJob job, std::vector<JournalMemory> memories,
                                  const std::filesystem::path& writtenFile, std::span<const std::uint8_t> writtenBytes,
                                  bool edc16FileView, std::chrono::system_clock::time_point now,
                                  const BackupEcuFacts& facts, const Texts& texts);

// The written file's images as the job programmed them: an ECU file's records of the journal's
// memories (of the memory's size), or for a single-memory job a raw image of that size, through
// the EDC16 encode when the journal says the file was in that view. `storage` keeps the bytes the
// pieces point into.
std::vector<MemoryPiece> WrittenPieces(const JournalHeader& header, std::span<const std::uint8_t> file,
                                       std::vector<std::vector<std::uint8_t>>& storage);

struct BackupResult {
  bool ok = false;
  std::filesystem::path path;          // the backup ECU file (when !ok: the one that could not be written)
  std::vector<MemoryRanges> lacking;   // empty: complete
  std::string reason;                  // the system's reason when !ok
};

// The backup ECU file beside the journal (BackupFilePath), saved safely and flushed with its
// folder: the journal's records, then `written` for the sectors tested equal, then `atEnd` for
// what the job never reached. An incomplete one carries the list of what it lacks, and its notes
// a line naming it.
BackupResult SaveBackupFile(const std::filesystem::path& journalPath, const JournalContent& journal,
                            std::span<const MemoryPiece> written, std::span<const MemoryPiece> atEnd,
                            const Texts& texts, Clock& clock);

// For the log: an empty line and "Backup of the replaced data: PATH", then the line of what an
// incomplete backup lacks. When the file could not be written: the file error and its detail.
std::vector<std::string> BackupLogLines(const BackupResult& result, const Texts& texts);

// "External Flash 0x00010000..0x0001FFFF (8192 bytes): left out of the journal (cut short)", or
// for a record whose range cannot be read "PATH: an incomplete record at byte 1234: left out of
// the journal (cut short)".
std::string DroppedRecordLine(const DroppedRecord& dropped, const std::filesystem::path& journal, const Texts& texts);

}  // namespace quorix
