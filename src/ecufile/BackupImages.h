#pragma once
// The ECU as it was before a write job, put together from its backup journal: each memory the
// job was going to program as a whole image, which ranges of it are known and which are not, and
// the backup ECU file built from that. A backup that lacks ranges carries the list of them in a
// record of its own (type 5, before the information record), which readers of the format skip
// like any record of a type they do not want, and "Change File Data" keeps.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "ecufile/ByteRanges.h"
#include "ecufile/InfoText.h"

namespace quorix {

class Clock;

// The record of an incomplete backup that lists the ranges it lacks.
inline constexpr std::uint16_t rtBackupLacks = 5;

// Bytes of a memory from somewhere else than the journal: the written file's image (as the job
// programmed it, the microcontroller's view) or a part read from the ECU at the job's end.
struct MemoryPiece {
  std::uint16_t type = 0;
  std::uint32_t offset = 0;
  std::span<const std::uint8_t> bytes;
};

// Ranges of one memory of `size` bytes.
struct MemoryRanges {
  std::uint16_t type = 0;
  std::uint32_t size = 0;
  RangeSet ranges;
  friend bool operator==(const MemoryRanges&, const MemoryRanges&) = default;
};

struct BackupMemory {
  std::uint16_t type = 0;
  std::vector<std::uint8_t> image;  // the memory's whole size; 0xFF where nothing is known
  RangeSet held;
  RangeSet Lacking() const { return held.Lacking({0, static_cast<std::uint32_t>(image.size())}); }
};

struct AssembledBackup {
  std::vector<BackupMemory> memories;  // in the order the journal's header names them
  // Ranges tested equal to the written file whose bytes the file given no longer has (it was
  // changed or replaced since): left out, so lacking.
  std::vector<MemoryRanges> fileChanged;
  bool Complete() const;
  // What each memory lacks (memories that lack nothing left out).
  std::vector<MemoryRanges> Lacking() const;
  // What each memory holds.
  std::vector<MemoryRanges> Held() const;
};

// Each byte comes from the first record of the journal that covers it, in the order written (a
// sector erased, found wanting and erased again was read before its first erase only):
// Previous and ReadAtEnd records carry their bytes; a SameAsFile record takes the bytes of
// `written` whose CRC-32 still matches. Then `atEnd` fills what no record covers (parts the job
// never reached are as they were). `written` and `atEnd` pieces of memories the journal does
// not name, or reaching past a memory's end, are ignored.
AssembledBackup AssembleBackup(const JournalContent& journal, std::span<const MemoryPiece> written,
                               std::span<const MemoryPiece> atEnd = {});

// The backup as an ECU file: one image record per memory (internal flash, external flash, serial
// EEPROM), the list of lacking ranges when there are any, then `info`.
bool BuildBackupEcuFile(const AssembledBackup& backup, const InfoFields& info, Clock& clock,
                        std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> EncodeLackingRanges(const std::vector<MemoryRanges>& lacking);
bool DecodeLackingRanges(std::span<const std::uint8_t> bytes, std::vector<MemoryRanges>& lacking);

enum class HeldStatus {
  Ok,
  LacksListDamaged,  // the file says it lacks ranges but the list cannot be read: hold nothing
};

// What an ECU file holds, per image record: the whole image, less the ranges an incomplete
// backup lists as lacking (a damaged image record holds nothing).
HeldStatus HeldRangesOfFile(std::span<const std::uint8_t> file, std::vector<MemoryRanges>& held);
// The lacking ranges an ECU file lists (empty for a complete file); false when the list is
// there but damaged.
bool LackingRangesOfFile(std::span<const std::uint8_t> file, std::vector<MemoryRanges>& lacking);

// The backup ECU file beside its journal: the journal's stem + ".ktr", or + "-incomplete.ktr".
std::filesystem::path BackupFilePath(const std::filesystem::path& journal, bool complete);

}  // namespace quorix
