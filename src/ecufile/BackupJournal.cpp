/*
 * Writes and reads the backup journal: a header naming the job and the memories it touches,
 * followed by records that each cover a range of one memory. BackupJournal creates the file with
 * the encoded header, then appends records built by EncodeJournalRecord; after any failed step,
 * and after Finish, it refuses further appends. ReadBackupJournal checks the header as a whole and
 * then walks the records one by one with CheckRecord, keeping sound records and listing damaged or
 * cut-off stretches in `dropped` rather than failing, so a journal left unfinished still yields
 * what was written. All fields are little-endian, and header and records each carry a CRC-32
 * computed with zlib.
 */
#include "ecufile/BackupJournal.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ecufile/ImageCompression.h"
#include "platform/Clock.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

// ReadBackupJournal reports NotAJournal for bytes that do not start with this.
constexpr char kJournalMagic[8] = {'Q', 'X', 'J', 'O', 'U', 'R', 'N', 'L'};
// Opens each record; bytes at a record position without it end the reading of records.
constexpr char kRecordMagic[4] = {'Q', 'X', 'R', 'C'};
constexpr std::uint16_t kJournalVersion = 1;
// The only flag bit, set from and read into edc16FileView.
constexpr std::uint16_t kFlagEdc16FileView = 0x0001;
// magic, version, flags, header length
constexpr std::size_t kHeaderLengthAt = 12;
// Bytes from the start through the header-length field; the closing CRC-32 adds 4 more, so a
// header is never shorter than 20 bytes.
constexpr std::size_t kHeaderFixedBytes = 16;
// magic, kind, memory, offset, length, data length, content CRC, record CRC
constexpr std::size_t kRecordHeaderBytes = 28;
// Dropped reads memory, offset and length only when this many bytes remain.
constexpr std::size_t kRecordRangeEnd = 16;  // memory, offset and length lie before this
// The record CRC covers the 24 bytes before it plus the data, never itself.
constexpr std::size_t kRecordCrcAt = 24;
// No text of a header comes near this; a longer one is damage.
constexpr std::uint32_t kMaxHeaderText = 64 * 1024;
// A header naming more memories is treated as damaged.
constexpr std::uint32_t kMaxMemories = 8;

// Appends little-endian fields; Text writes a u32 length and then the bytes, with no terminator.
class ByteWriter {
public:
  void U16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    Raw(text.data(), text.size());
  }
  // Overwrites 4 bytes already written, used to patch the header length once the header is
  // complete.
  void Put32At(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t> bytes;
};

// Reads little-endian fields from a span; every read checks the bounds and a failed one sticks.
class ByteReader {
public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Reads a little-endian field of up to 8 bytes.
  std::uint64_t Uint(std::size_t width) {
    if (!Have(width)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += width;
    return v;
  }
  std::string Text() {
    const auto length = static_cast<std::uint32_t>(Uint(4));
    // A text longer than kMaxHeaderText or running past the end fails the reader.
    if (length > kMaxHeaderText || !Have(length)) {
      ok_ = false;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return text;
  }
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }

private:
  bool Have(std::size_t n) {
    // Written as n <= size - at_, so a large n cannot overflow a sum.
    if (ok_ && n <= bytes_.size() - at_) return true;
    ok_ = false;
    return false;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Callers check first that 4 bytes exist at `at`.
std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t Crc32Continue(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib counts in uInt; a journal's pieces are far below that, but stay exact anyway.
  while (!bytes.empty()) {
    // Fed in pieces of at most 2^30 bytes so each length fits zlib's uInt; a start of 0 gives the
    // plain CRC-32 and a running value continues it.
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), chunk));
    bytes = bytes.subspan(chunk);
  }
  return crc;
}

const JournalMemory* FindMemory(const std::vector<JournalMemory>& memories, std::uint16_t type) {
  for (const JournalMemory& memory : memories)
    if (memory.type == type) return &memory;
  return nullptr;
}

bool InsideMemory(const std::vector<JournalMemory>& memories, std::uint16_t type, std::uint32_t offset,
                  std::uint64_t length) {
  const JournalMemory* memory = FindMemory(memories, type);
  // No sum of offset and length is formed, so nothing wraps: with size 0x1000, offset 0xF00 and
  // length 0x200, 0x200 > 0x1000 - 0xF00 fails. A zero length fails as well.
  return memory != nullptr && length > 0 && offset <= memory->size && length <= memory->size - offset;
}

bool KnownKind(std::uint16_t kind) {
  return kind == static_cast<std::uint16_t>(JournalRecordKind::Previous) ||
         kind == static_cast<std::uint16_t>(JournalRecordKind::SameAsFile) ||
         kind == static_cast<std::uint16_t>(JournalRecordKind::ReadAtEnd);
}

// What a record's fixed fields say, once its 28 bytes are there.
struct RecordFields {
  std::uint16_t kind, memory;
  std::uint32_t offset, length, dataLength, contentCrc, recordCrc;
};

// Field positions within the record: kind at 4, memory at 6, offset at 8, length at 12, data
// length at 16, content CRC at 20, record CRC at 24.
RecordFields FieldsAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {Get16(bytes, at + 4),  Get16(bytes, at + 6),  Get32(bytes, at + 8),  Get32(bytes, at + 12),
          Get32(bytes, at + 16), Get32(bytes, at + 20), Get32(bytes, at + 24)};
}

bool RecordMagicAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t available) {
  // With fewer than 4 bytes left only those are compared, so a matching prefix counts as magic and
  // the record becomes CutShort, not BadMagic.
  return std::memcmp(bytes.data() + at, kRecordMagic, std::min(available, sizeof kRecordMagic)) == 0;
}

enum class RecordCheck { Whole, CutShort, BadMagic, BadCrc, BadFields };

// Whether a whole, sound record starts at `at` (the journal's end lies at bytes.size()).
RecordCheck CheckRecord(std::span<const std::uint8_t> bytes, std::size_t at, const JournalHeader& header) {
  const std::size_t available = bytes.size() - at;
  if (!RecordMagicAt(bytes, at, available)) return RecordCheck::BadMagic;
  if (available < kRecordHeaderBytes) return RecordCheck::CutShort;
  const RecordFields f = FieldsAt(bytes, at);
  // Once past this check, at + 28 + dataLength lies within the journal, which the caller relies on
  // for BadCrc, BadFields and Whole.
  if (f.dataLength > available - kRecordHeaderBytes) return RecordCheck::CutShort;
  std::uint32_t crc = Crc32Continue(0, bytes.subspan(at, kRecordCrcAt));
  crc = Crc32Continue(crc, bytes.subspan(at + kRecordHeaderBytes, f.dataLength));
  if (crc != f.recordCrc) return RecordCheck::BadCrc;
  // Sound bytes that still make no record: a program's fault, never restored from.
  if (!KnownKind(f.kind) || !InsideMemory(header.memories, f.memory, f.offset, f.length)) return RecordCheck::BadFields;
  const bool carriesData = f.kind != static_cast<std::uint16_t>(JournalRecordKind::SameAsFile);
  // SameAsFile records store no data; the others store exactly `length` bytes, whose CRC-32 must
  // equal contentCrc.
  if (f.dataLength != (carriesData ? f.length : 0)) return RecordCheck::BadFields;
  if (carriesData && Crc32(bytes.subspan(at + kRecordHeaderBytes, f.dataLength)) != f.contentCrc)
    return RecordCheck::BadFields;
  return RecordCheck::Whole;
}

DroppedRecord Dropped(DroppedRecord::Why why, std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length,
                      bool fieldsReadable) {
  DroppedRecord dropped;
  dropped.why = why;
  dropped.fileOffset = at;
  dropped.bytes = length;
  // The range is reported only when memory, offset and length all lie within the file.
  if (fieldsReadable && bytes.size() - at >= kRecordRangeEnd) {
    dropped.rangeKnown = true;
    dropped.memory = Get16(bytes, at + 6);
    const std::uint32_t offset = Get32(bytes, at + 8);
    const std::uint32_t size = Get32(bytes, at + 12);
    // The end is clamped instead of wrapping: offset 0xFFFFFF00 with size 0x200 gives end
    // 0xFFFFFFFF.
    dropped.range = {offset, size > 0xFFFFFFFFu - offset ? 0xFFFFFFFFu : offset + size};
  }
  return dropped;
}

std::optional<JournalHeader> DecodeHeader(std::span<const std::uint8_t> bytes, std::size_t headerLength) {
  // Reads only up to the header CRC; the caller has already checked magic, version and length.
  ByteReader in(bytes.first(headerLength - 4));
  in.Uint(8);  // magic
  in.Uint(2);  // version
  const auto flags = static_cast<std::uint16_t>(in.Uint(2));
  in.Uint(4);  // header length
  JournalHeader header;
  header.family = static_cast<std::uint32_t>(in.Uint(4));
  header.job = static_cast<BackupJob>(in.Uint(2));
  header.edc16FileView = (flags & kFlagEdc16FileView) != 0;
  const auto count = static_cast<std::uint16_t>(in.Uint(2));
  if (count > kMaxMemories) return std::nullopt;
  for (std::uint16_t i = 0; i < count; ++i) {
    JournalMemory memory;
    memory.type = static_cast<std::uint16_t>(in.Uint(2));
    // Skips the zero word after the type.
    in.Uint(2);
    memory.size = static_cast<std::uint32_t>(in.Uint(4));
    // The backup allocates each memory whole: a size no image can have is damage, as is a
    // memory named twice.
    if (memory.size > kMaxImageSize || FindMemory(header.memories, memory.type) != nullptr) return std::nullopt;
    header.memories.push_back(memory);
  }
  header.startTime = static_cast<std::int64_t>(in.Uint(8));
  header.writtenFile = PathFromUtf8(in.Text());
  header.date = in.Text();
  header.time = in.Text();
  // Reads one text for each backupInfo field, in the order EncodeJournalHeader writes them.
  for (std::string& field : header.backupInfo) field = in.Text();
  // The fields must end exactly at the CRC; bytes left over or missing are damage.
  if (!in.ok() || in.at() != headerLength - 4) return std::nullopt;
  return header;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return Crc32Continue(0, bytes); }

std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header) {
  ByteWriter out;
  out.Raw(kJournalMagic, sizeof kJournalMagic);
  out.U16(kJournalVersion);
  out.U16(header.edc16FileView ? kFlagEdc16FileView : 0);
  out.U32(0);  // the header's length, known at the end
  out.U32(header.family);
  out.U16(static_cast<std::uint16_t>(header.job));
  out.U16(static_cast<std::uint16_t>(header.memories.size()));
  for (const JournalMemory& memory : header.memories) {
    out.U16(memory.type);
    out.U16(0);
    out.U32(memory.size);
  }
  out.U64(static_cast<std::uint64_t>(header.startTime));
  out.Text(PathToUtf8(header.writtenFile));
  out.Text(header.date);
  out.Text(header.time);
  for (const std::string& field : header.backupInfo) out.Text(field);
  // The length counts the CRC that follows, so the header ends at offset headerLength.
  out.Put32At(kHeaderLengthAt, static_cast<std::uint32_t>(out.bytes.size() + 4));
  out.U32(Crc32(out.bytes));
  return std::move(out.bytes);
}

std::vector<std::uint8_t> EncodeJournalRecord(JournalRecordKind kind, std::uint16_t memory, std::uint32_t offset,
                                              std::span<const std::uint8_t> bytes) {
  // SameAsFile records keep only the length and CRC-32 of the file bytes; the bytes themselves
  // must come from the written file when the journal is read.
  const bool carriesData = kind != JournalRecordKind::SameAsFile;
  ByteWriter out;
  out.bytes.reserve(kRecordHeaderBytes + (carriesData ? bytes.size() : 0));
  out.Raw(kRecordMagic, sizeof kRecordMagic);
  out.U16(static_cast<std::uint16_t>(kind));
  out.U16(memory);
  out.U32(offset);
  out.U32(static_cast<std::uint32_t>(bytes.size()));
  out.U32(carriesData ? static_cast<std::uint32_t>(bytes.size()) : 0);
  out.U32(Crc32(bytes));
  // The record CRC covers the first 24 bytes, then the data when there is any.
  std::uint32_t crc = Crc32(out.bytes);
  if (carriesData) crc = Crc32Continue(crc, bytes);
  out.U32(crc);
  if (carriesData) out.Raw(bytes.data(), bytes.size());
  return std::move(out.bytes);
}

JournalReadStatus ReadBackupJournal(std::span<const std::uint8_t> bytes, JournalContent& content) {
  // Reset first, so every early return leaves the content empty.
  content = {};
  if (bytes.size() < sizeof kJournalMagic || std::memcmp(bytes.data(), kJournalMagic, sizeof kJournalMagic) != 0)
    return JournalReadStatus::NotAJournal;
  if (bytes.size() < kHeaderFixedBytes) return JournalReadStatus::HeaderDamaged;
  // Only a newer version is refused; this version and lower numbers go on.
  if (Get16(bytes, 8) > kJournalVersion) return JournalReadStatus::NewerVersion;
  const std::uint32_t headerLength = Get32(bytes, kHeaderLengthAt);
  // The length must hold at least the fixed part plus the CRC, and lie within the file.
  if (headerLength < kHeaderFixedBytes + 4 || headerLength > bytes.size()) return JournalReadStatus::HeaderDamaged;
  if (Crc32(bytes.first(headerLength - 4)) != Get32(bytes, headerLength - 4)) return JournalReadStatus::HeaderDamaged;
  auto header = DecodeHeader(bytes, headerLength);
  if (!header) return JournalReadStatus::HeaderDamaged;
  content.header = std::move(*header);

  // Records are read up to the file's end or the first stretch that cannot be skipped; each
  // damaged stretch goes into `dropped`, and the read still returns Ok.
  std::size_t at = headerLength;
  while (at < bytes.size()) {
    const std::size_t available = bytes.size() - at;
    const RecordCheck check = CheckRecord(bytes, at, content.header);
    if (check == RecordCheck::CutShort) {
      content.dropped.push_back(Dropped(DroppedRecord::Why::CutShort, bytes, at, available, true));
      break;
    }
    if (check == RecordCheck::BadMagic) {
      // Nothing after this can be told apart: left out whole.
      content.dropped.push_back(Dropped(DroppedRecord::Why::Damaged, bytes, at, available, false));
      break;
    }
    const RecordFields f = FieldsAt(bytes, at);
    // For BadCrc, BadFields and Whole, CheckRecord has proved that this lies within the file.
    const std::size_t next = at + kRecordHeaderBytes + f.dataLength;
    if (check != RecordCheck::Whole) {
      // A damaged record is left out. What follows is read on only where its length leads to a
      // sound record (or the end); else the rest goes with it.
      const bool resumes = next == bytes.size() || (next < bytes.size() && CheckRecord(bytes, next, content.header) ==
                                                                                RecordCheck::Whole);
      // BadFields passed the CRC, so its length is followed even when the next record is damaged;
      // a BadCrc record's length may be damaged itself, so it is followed only when `resumes`.
      if (check == RecordCheck::BadFields || resumes) {
        content.dropped.push_back(Dropped(DroppedRecord::Why::Damaged, bytes, at, next - at, true));
        at = next;
        continue;
      }
      content.dropped.push_back(Dropped(DroppedRecord::Why::Damaged, bytes, at, available, true));
      break;
    }
    JournalRecord record;
    record.kind = static_cast<JournalRecordKind>(f.kind);
    record.memory = f.memory;
    // Cannot wrap: CheckRecord found the range inside a memory.
    record.range = {f.offset, f.offset + f.length};
    record.contentCrc = f.contentCrc;
    const auto data = bytes.subspan(at + kRecordHeaderBytes, f.dataLength);
    record.data.assign(data.begin(), data.end());
    // Where the record starts in the journal's bytes.
    record.fileOffset = at;
    content.records.push_back(std::move(record));
    at = next;
  }
  return JournalReadStatus::Ok;
}

// Builds the written file's stem, then -before-, then a local-time stamp of the form
// YYYYMMDD-HHMMSS; a written file with no stem gives the name ecu.
std::string BackupStem(const std::filesystem::path& writtenFile, std::int64_t startTime) {
  const std::tm local = LocalCalendarTime(std::chrono::system_clock::time_point(std::chrono::seconds(startTime)));
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string name = PathToUtf8(writtenFile.stem());
  if (name.empty()) name = "ecu";
  return name + "-before-" + stamp;
}

// A failed status carrying the journal's current path.
JournalStatus BackupJournal::Failure(std::string reason) const {
  return {false, file_.Path(), std::move(reason)};
}

JournalStatus BackupJournal::Create(const std::filesystem::path& folder, const JournalHeader& header) {
  // Set first, so every failed return below leaves Append refusing.
  broken_ = true;
  memories_ = header.memories;
  // FindMemory returns the first entry of a type, so a different address means the same type
  // appeared earlier.
  for (std::size_t i = 0; i < memories_.size(); ++i)
    if (memories_[i].size > kMaxImageSize || FindMemory(memories_, memories_[i].type) != &memories_[i])
      return {false, folder, "memory " + std::to_string(memories_[i].type) + " cannot be kept in a journal"};
  const FileResult made = CreateFoldersDurably(folder);
  if (!made.ok) return {false, folder, made.error};
  const std::string stem = BackupStem(header.writtenFile, header.startTime);
  std::filesystem::path path = folder / PathFromUtf8(stem + std::string(kJournalExtension));
  std::error_code ec;
  // An existing name gets -2, -3 and so on, up to -999.
  for (int n = 2; std::filesystem::exists(path, ec) && n < 1000; ++n)
    path = folder / PathFromUtf8(stem + "-" + std::to_string(n) + std::string(kJournalExtension));
  const FileResult created = file_.Create(path, EncodeJournalHeader(header));
  if (!created.ok) return {false, path, created.error};
  // Only a created file clears broken_.
  broken_ = false;
  return {true, path, {}};
}

JournalStatus BackupJournal::Append(JournalRecordKind kind, std::uint16_t memory, std::uint32_t offset,
                                    std::span<const std::uint8_t> bytes) {
  // After any failure, or after Finish, every append fails.
  if (broken_ || !file_.IsOpen()) return Failure("the journal is not open for writing");
  // A record outside the job's memories breaks the journal, so later appends fail too.
  if (!InsideMemory(memories_, memory, offset, bytes.size())) {
    broken_ = true;
    return Failure("record " + std::to_string(memory) + " at " + std::to_string(offset) +
                   " lies outside the memories of the job");
  }
  const FileResult written = file_.Append(EncodeJournalRecord(kind, memory, offset, bytes));
  // A failed write likewise ends appending to this journal.
  if (!written.ok) {
    broken_ = true;
    return Failure(written.error);
  }
  return {true, file_.Path(), {}};
}

JournalStatus BackupJournal::AppendPrevious(std::uint16_t memory, std::uint32_t offset,
                                            std::span<const std::uint8_t> content) {
  return Append(JournalRecordKind::Previous, memory, offset, content);
}

// Only the length and CRC-32 of fileBytes are stored.
JournalStatus BackupJournal::AppendSameAsFile(std::uint16_t memory, std::uint32_t offset,
                                              std::span<const std::uint8_t> fileBytes) {
  return Append(JournalRecordKind::SameAsFile, memory, offset, fileBytes);
}

JournalStatus BackupJournal::AppendReadAtEnd(std::uint16_t memory, std::uint32_t offset,
                                             std::span<const std::uint8_t> content) {
  return Append(JournalRecordKind::ReadAtEnd, memory, offset, content);
}

JournalStatus BackupJournal::Finish() {
  // Set before closing, so no record can follow, even when Close fails.
  broken_ = true;
  const FileResult closed = file_.Close();
  if (!closed.ok) return Failure(closed.error);
  return {true, file_.Path(), {}};
}

}  // namespace quorix
