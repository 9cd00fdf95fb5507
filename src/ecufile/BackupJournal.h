#pragma once
// The backup journal of one write job: before the job erases a sector, block or the serial
// EEPROM, what they held is appended here and on the disk. One file per job, append-only: a
// header that says what the job is, then records, each with a CRC-32 over its fields and data,
// so that a record cut short by a power cut or damaged on the disk is recognised and left out,
// never restored. docs/backup-journal.md gives the byte layout.
//
// A program job uses it in this order (all on the job's thread):
//   Create                   before the first erase; a failure stops the job, nothing erased
//   AppendPrevious           a sector or block that differs, read to its end, before its erase
//                            (block 0 of the internal flash: also the configuration block)
//   AppendSameAsFile         a sector or block that tested equal to the written file
//   AppendPrevious           the whole serial EEPROM, before its first page is written
//   AppendReadAtEnd          at the end, the parts the job did not reach (when the link works)
//   Finish                   then the backup ECU file is built from ReadBackupJournal's result
// Every append is flushed (file, and folder at creation) before it returns.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ecufile/ByteRanges.h"
#include "ecufile/InfoText.h"
#include "platform/DurableFile.h"

namespace quorix {

enum class BackupJob : std::uint16_t {
  WriteEcu = 1,
  WriteExternalFlash = 2,
  WriteInternalFlash = 3,
  WriteSerialEeprom = 4,
  Restore = 5,
};

// A memory the job is going to program: its record type (rtInternalFlash, rtExternalFlash,
// rtSerialEeprom) and the size of its image.
struct JournalMemory {
  std::uint16_t type = 0;
  std::uint32_t size = 0;
  friend bool operator==(const JournalMemory&, const JournalMemory&) = default;
};

struct JournalHeader {
  std::uint32_t family = 0;
  BackupJob job = BackupJob::WriteEcu;
  // The written file's external flash image is in the EDC16 file view (a raw image written to an
  // EDC16 board with the option on): the job encoded it before programming, and so must anyone
  // who takes the file's bytes for the sectors tested equal. Records always hold the
  // microcontroller's view, as the ECU file does.
  bool edc16FileView = false;
  std::vector<JournalMemory> memories;
  std::filesystem::path writtenFile;
  std::int64_t startTime = 0;  // seconds since 1970 UTC: when the job began
  std::string date, time;      // the same moment as an information record writes it
  // The information record the backup ECU file will carry, prepared when the job began.
  InfoFields backupInfo;
  friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

enum class JournalRecordKind : std::uint16_t {
  Previous = 1,    // the memory's content before the job, read before it was erased
  SameAsFile = 2,  // tested equal to the written file: the previous content is the file's
  ReadAtEnd = 3,   // read at the job's end, from a part the job never erased
};

struct JournalRecord {
  JournalRecordKind kind = JournalRecordKind::Previous;
  std::uint16_t memory = 0;
  ByteRange range;
  std::uint32_t contentCrc = 0;     // CRC-32 of the range's content (the file's, for SameAsFile)
  std::vector<std::uint8_t> data;  // the content (empty for SameAsFile)
  std::uint64_t fileOffset = 0;     // where the record starts in the journal
};

// A record left out on reading.
struct DroppedRecord {
  enum class Why {
    CutShort,  // the journal ends inside it: the append it belongs to never returned
    Damaged,   // its checksum or its fields do not hold
  } why = Why::CutShort;
  std::uint64_t fileOffset = 0;  // where it starts in the journal
  std::uint64_t bytes = 0;       // how many bytes of the journal were left out with it
  bool rangeKnown = false;       // its memory and range could be read (as its fields say)
  std::uint16_t memory = 0;
  ByteRange range;
};

struct JournalContent {
  JournalHeader header;
  std::vector<JournalRecord> records;  // the whole records, in the order written
  std::vector<DroppedRecord> dropped;
};

enum class JournalReadStatus {
  Ok,             // the header read; records and dropped say the rest
  NotAJournal,    // no journal's magic at the start
  NewerVersion,   // written by a newer program
  HeaderDamaged,  // cut short or damaged in the header: the job erased nothing after it
};

JournalReadStatus ReadBackupJournal(std::span<const std::uint8_t> bytes, JournalContent& content);

// CRC-32 (the zlib and PNG polynomial) of `bytes`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

struct JournalStatus {
  bool ok = true;
  std::filesystem::path path;  // the journal (or the folder that could not be made)
  std::string reason;          // the system's reason when !ok
  explicit operator bool() const { return ok; }
};

inline constexpr std::string_view kJournalExtension = ".journal";

// "golf-before-20240312-101502": the written file's name and the job's local start time, the
// stem shared by the journal and the backup ECU file.
std::string BackupStem(const std::filesystem::path& writtenFile, std::int64_t startTime);

class BackupJournal {
public:
  // Creates `folder` when missing, then a new journal in it named BackupStem + ".journal" (with
  // "-2", "-3" ... when the name is taken), holding the header, flushed with its folder.
  JournalStatus Create(const std::filesystem::path& folder, const JournalHeader& header);
  // The range must lie inside a memory the header names. After a failure every later call fails.
  JournalStatus AppendPrevious(std::uint16_t memory, std::uint32_t offset, std::span<const std::uint8_t> content);
  // `fileBytes`: the written file's bytes of the range (their CRC-32 is kept, not the bytes).
  JournalStatus AppendSameAsFile(std::uint16_t memory, std::uint32_t offset, std::span<const std::uint8_t> fileBytes);
  JournalStatus AppendReadAtEnd(std::uint16_t memory, std::uint32_t offset, std::span<const std::uint8_t> content);
  // Closes the journal; it stays on the disk for the backup file and a later restore.
  JournalStatus Finish();

  const std::filesystem::path& Path() const { return file_.Path(); }
  bool IsOpen() const { return file_.IsOpen(); }

private:
  JournalStatus Append(JournalRecordKind kind, std::uint16_t memory, std::uint32_t offset,
                       std::span<const std::uint8_t> bytes);
  JournalStatus Failure(std::string reason) const;

  DurableFile file_;
  std::vector<JournalMemory> memories_;
  bool broken_ = false;
};

// The journal's bytes: the header, and one record (exposed for the tests that damage them).
std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header);
std::vector<std::uint8_t> EncodeJournalRecord(JournalRecordKind kind, std::uint16_t memory, std::uint32_t offset,
                                              std::span<const std::uint8_t> bytes);

}  // namespace quorix
