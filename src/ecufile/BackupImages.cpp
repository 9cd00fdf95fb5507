/*
 * Rebuilds each memory image a write job was about to change, from the journal's records plus
 * pieces taken from the written file and from the ECU at the job's end, then turns the result into
 * an ECU file and reads such a file back. AssembleBackup starts every memory as erased bytes and
 * fills it first from the journal's records in order, with SameAsFile records checked against
 * `written`, then from `atEnd`; a byte once held is never overwritten. BuildBackupEcuFile slips
 * the encoded list of lacking ranges in before the information record. LackingRangesOfFile and
 * HeldRangesOfFile read that list back out of a finished file to tell which bytes of each image
 * are real.
 */
#include "ecufile/BackupImages.h"

#include <algorithm>
#include <string>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

// Version word that opens the encoded list of lacking ranges; DecodeLackingRanges accepts no other
// value.
constexpr std::uint16_t kLacksVersion = 1;
// Value of every byte that no source supplies.
constexpr std::uint8_t kErased = 0xFF;
// The record types of the three images, in the order an ECU file holds them.
constexpr std::uint16_t kImageTypes[] = {rtInternalFlash, rtExternalFlash, rtSerialEeprom};

// First memory of the backup with this record type, or null when the journal's header names none.
BackupMemory* FindMemory(AssembledBackup& backup, std::uint16_t type) {
  for (BackupMemory& memory : backup.memories)
    if (memory.type == type) return &memory;
  return nullptr;
}

// Copies the bytes of `range` that `memory` does not hold yet from `source` (whose first byte
// belongs at `sourceOffset`), and marks them held.
void Fill(BackupMemory& memory, ByteRange range, std::span<const std::uint8_t> source, std::uint32_t sourceOffset) {
  // Only the gaps are copied, so a byte keeps the value of the first source that reached it.
  // Example: with [0x000,0x100) held and range [0x080,0x180), only [0x100,0x180) is copied, read
  // from source index 0x100 - sourceOffset.
  const RangeSet gaps = memory.held.Lacking(range);
  for (const ByteRange& gap : gaps.Ranges()) {
    std::copy_n(source.begin() + (gap.start - sourceOffset), gap.Size(), memory.image.begin() + gap.start);
    memory.held.Add(gap);
  }
}

// The piece's range in the memory, or an empty one when it does not fit inside.
ByteRange PieceRange(const BackupMemory& memory, const MemoryPiece& piece) {
  // Summed in 64 bits so an offset near 4 GiB plus the piece's size cannot wrap and slip past the
  // check.
  const std::uint64_t end = std::uint64_t{piece.offset} + piece.bytes.size();
  // The atEnd loop skips an empty result.
  if (end > memory.image.size()) return {};
  return {piece.offset, static_cast<std::uint32_t>(end)};
}

// Adds `range` to the entry of memory `type`, making one when the list has none, so each memory
// appears at most once in fileChanged.
void AddRanges(std::vector<MemoryRanges>& list, std::uint16_t type, std::uint32_t size, ByteRange range) {
  for (MemoryRanges& entry : list)
    if (entry.type == type) {
      entry.ranges.Add(range);
      return;
    }
  list.push_back({type, size, RangeSet{range}});
}

// Appends unsigned fields little-endian to `out`, the byte order Reader expects.
class Writer {
public:
  void U16(std::uint16_t v) { Bytes(v, 2); }
  void U32(std::uint32_t v) { Bytes(v, 4); }
  std::vector<std::uint8_t> out;

private:
  void Bytes(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  // Reads an n-byte little-endian field; once a read runs past the end, this and every later read
  // return 0 and ok() stays false.
  std::uint32_t U(std::size_t n) {
    if (!ok_ || in_.size() - at_ < n) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(in_[at_ + i]) << (8 * i);
    at_ += n;
    return v;
  }
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == in_.size(); }
  std::size_t Left() const { return in_.size() - at_; }

private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

// Also true for a backup with no memories.
bool AssembledBackup::Complete() const { return Lacking().empty(); }

std::vector<MemoryRanges> AssembledBackup::Lacking() const {
  std::vector<MemoryRanges> lacking;
  for (const BackupMemory& memory : memories) {
    RangeSet missing = memory.Lacking();
    if (!missing.Empty())
      lacking.push_back({memory.type, static_cast<std::uint32_t>(memory.image.size()), std::move(missing)});
  }
  return lacking;
}

// Unlike Lacking, lists every memory, including one that holds nothing.
std::vector<MemoryRanges> AssembledBackup::Held() const {
  std::vector<MemoryRanges> held;
  for (const BackupMemory& memory : memories)
    held.push_back({memory.type, static_cast<std::uint32_t>(memory.image.size()), memory.held});
  return held;
}

AssembledBackup AssembleBackup(const JournalContent& journal, std::span<const MemoryPiece> written,
                               std::span<const MemoryPiece> atEnd) {
  AssembledBackup backup;
  // Every memory the header names starts fully erased and held nowhere.
  for (const JournalMemory& memory : journal.header.memories) {
    BackupMemory entry;
    entry.type = memory.type;
    entry.image.assign(memory.size, kErased);
    backup.memories.push_back(std::move(entry));
  }
  for (const JournalRecord& record : journal.records) {
    BackupMemory* memory = FindMemory(backup, record.memory);
    // Records of memories the header does not name, or reaching past the image, are skipped.
    if (memory == nullptr || record.range.end > memory->image.size()) continue;
    if (record.kind != JournalRecordKind::SameAsFile) {
      Fill(*memory, record.range, record.data, record.range.start);
      continue;
    }
    // Among the `written` pieces of this memory that contain the whole record range, the last one
    // in the list is used, as the loop does not stop at the first match.
    const MemoryPiece* source = nullptr;
    for (const MemoryPiece& piece : written)
      if (piece.type == record.memory && PieceRange(*memory, piece).start <= record.range.start &&
          PieceRange(*memory, piece).end >= record.range.end)
        source = &piece;
    // Example: record [0x100,0x200) and a piece at offset 0x80 give 0x100 bytes of the piece
    // starting at index 0x80.
    const auto bytes = source != nullptr ? source->bytes.subspan(record.range.start - source->offset,
                                                                 record.range.Size())
                                         : std::span<const std::uint8_t>();
    // A CRC mismatch means the given file now differs there, so the range goes into fileChanged
    // instead of the image.
    if (source != nullptr && Crc32(bytes) == record.contentCrc) {
      Fill(*memory, record.range, bytes, record.range.start);
    } else {
      AddRanges(backup.fileChanged, record.memory, static_cast<std::uint32_t>(memory->image.size()), record.range);
    }
  }
  // Pieces read at the end only fill what no record filled.
  for (const MemoryPiece& piece : atEnd) {
    BackupMemory* memory = FindMemory(backup, piece.type);
    if (memory == nullptr) continue;
    const ByteRange range = PieceRange(*memory, piece);
    if (!range.Empty()) Fill(*memory, range, piece.bytes, piece.offset);
  }
  // What a later piece filled is no longer lacking.
  for (MemoryRanges& changed : backup.fileChanged) {
    // FindMemory cannot fail here: fileChanged only gets types that were found in the record loop.
    const BackupMemory* memory = FindMemory(backup, changed.type);
    RangeSet still;
    for (const ByteRange& range : changed.ranges.Ranges()) still.Add(memory->held.Lacking(range));
    changed.ranges = std::move(still);
  }
  // Entries whose every range a later piece filled are dropped.
  std::erase_if(backup.fileChanged, [](const MemoryRanges& entry) { return entry.ranges.Empty(); });
  return backup;
}

bool BuildBackupEcuFile(const AssembledBackup& backup, const InfoFields& info, Clock& clock,
                        std::vector<std::uint8_t>& file) {
  // `file` is left empty on every false return.
  file.clear();
  EcuFileContent content;
  for (const BackupMemory& memory : backup.memories) {
    // The content holds views into the backup's images; memories of other types are left out.
    const std::span<const std::uint8_t> image = memory.image;
    if (memory.type == rtInternalFlash) content.internalFlash = image;
    if (memory.type == rtExternalFlash) content.externalFlash = image;
    if (memory.type == rtSerialEeprom) content.serialEeprom = image;
  }
  content.info = info;
  std::vector<std::uint8_t> built;
  if (!BuildEcuFile(content, clock, built)) return false;
  const std::vector<MemoryRanges> lacking = backup.Lacking();
  // A complete backup is the built file as it stands.
  if (lacking.empty()) {
    file = std::move(built);
    return true;
  }
  // The list goes before the information record, where "Change File Data" keeps it.
  std::vector<std::uint8_t> images;
  // The images are the built file's bytes before the information record; the lacking record
  // follows them, then the rest of `built` from that same point on.
  if (!CopyBeforeInfo(built, images)) return false;
  file = images;
  if (!WriteRecord(file, EncodeLackingRanges(lacking), rmScrambled, rtBackupLacks, clock)) {
    file.clear();
    return false;
  }
  file.insert(file.end(), built.begin() + static_cast<std::ptrdiff_t>(images.size()), built.end());
  return true;
}

// Layout, all little-endian: u16 version, u16 memory count, then per memory a u16 type, u16 zero,
// u32 size, u32 range count and a u32 start and end per range. One memory with one range takes 4 +
// 12 + 8 = 24 bytes.
std::vector<std::uint8_t> EncodeLackingRanges(const std::vector<MemoryRanges>& lacking) {
  Writer out;
  out.U16(kLacksVersion);
  out.U16(static_cast<std::uint16_t>(lacking.size()));
  for (const MemoryRanges& memory : lacking) {
    out.U16(memory.type);
    out.U16(0);
    out.U32(memory.size);
    out.U32(static_cast<std::uint32_t>(memory.ranges.Ranges().size()));
    for (const ByteRange& range : memory.ranges.Ranges()) {
      out.U32(range.start);
      out.U32(range.end);
    }
  }
  return std::move(out.out);
}

bool DecodeLackingRanges(std::span<const std::uint8_t> bytes, std::vector<MemoryRanges>& lacking) {
  lacking.clear();
  Reader in(bytes);
  // A list too short for the version reads 0 and fails here too.
  if (in.U(2) != kLacksVersion) return false;
  const std::uint32_t count = in.U(2);
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    MemoryRanges memory;
    memory.type = static_cast<std::uint16_t>(in.U(2));
    // Skips the zero word written after the type.
    in.U(2);
    memory.size = in.U(4);
    const std::uint32_t ranges = in.U(4);
    // A range count the remaining bytes cannot hold, at 8 bytes each, is rejected before the loop,
    // so a damaged count cannot drive a long loop.
    if (!in.ok() || ranges > in.Left() / 8) return false;
    for (std::uint32_t r = 0; r < ranges; ++r) {
      // Elements of a braced list are evaluated left to right, so start is read before end.
      const ByteRange range{in.U(4), in.U(4)};
      // Each range must be non-empty and end within the memory's size.
      if (range.Empty() || range.end > memory.size) return false;
      memory.ranges.Add(range);
    }
    lacking.push_back(std::move(memory));
  }
  // Bytes left over after the last memory also make the list damaged.
  return in.ok() && in.AtEnd();
}

bool LackingRangesOfFile(std::span<const std::uint8_t> file, std::vector<MemoryRanges>& lacking) {
  lacking.clear();
  // No list record means a complete file: true with an empty list.
  if (!RecordExists(file, rtBackupLacks)) return true;
  std::vector<std::uint8_t> bytes;
  if (!ReadRecord(file, rtBackupLacks, bytes)) return false;
  return DecodeLackingRanges(bytes, lacking);
}

HeldStatus HeldRangesOfFile(std::span<const std::uint8_t> file, std::vector<MemoryRanges>& held) {
  held.clear();
  std::vector<MemoryRanges> lacking;
  // Returns before anything is added, so `held` stays empty.
  if (!LackingRangesOfFile(file, lacking)) return HeldStatus::LacksListDamaged;
  std::vector<std::uint8_t> image;
  for (const std::uint16_t type : kImageTypes) {
    // Image types the file lacks get no entry; one whose record cannot be read gets size 0 and no
    // ranges.
    if (!RecordExists(file, type)) continue;
    MemoryRanges entry{type, 0, {}};
    if (ReadRecord(file, type, image)) {
      entry.size = static_cast<std::uint32_t>(image.size());
      RangeSet missing;
      // All listed entries of this type are merged before being taken from the whole image.
      for (const MemoryRanges& listed : lacking)
        if (listed.type == type) missing.Add(listed.ranges);
      entry.ranges = missing.Lacking({0, entry.size});
    }
    held.push_back(std::move(entry));
  }
  return HeldStatus::Ok;
}

// Example: journal dir/x.j gives dir/x.ktr, or dir/x-incomplete.ktr when incomplete; stem() drops
// only the last extension.
std::filesystem::path BackupFilePath(const std::filesystem::path& journal, bool complete) {
  std::string stem = PathToUtf8(journal.stem());
  if (!complete) stem += "-incomplete";
  return journal.parent_path() / PathFromUtf8(stem + ".ktr");
}

}  // namespace quorix
