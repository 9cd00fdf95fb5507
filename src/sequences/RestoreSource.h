#pragma once
// What Restore Previous Data writes back, from the file the user chose: a backup journal (what a
// write kept before it erased) or an ECU file (a backup, complete or incomplete, or any ECU file).
// Per memory: its whole image and the ranges of it the source holds; only those are written
// back, the rest of the memory keeps what the ECU holds. Nothing left out of a journal (a record
// cut short or damaged) and nothing a backup lists as lacking is ever written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/ByteRanges.h"
#include "languages/Texts.h"

namespace quorix {

struct RestoreMemory {
  std::uint16_t type = 0;           // rtExternalFlash, rtInternalFlash, rtSerialEeprom
  std::vector<std::uint8_t> image;  // the memory's whole size, in the microcontroller's view
  RangeSet held;                    // what is written back
  std::uint32_t Size() const { return static_cast<std::uint32_t>(image.size()); }
  bool Whole() const { return held.Covers({0, Size()}); }
};

struct RestoreSource {
  bool journal = false;  // a backup journal, else an ECU file
  std::uint32_t family = 0;
  // In Write ECU's order: external flash, internal flash, serial EEPROM.
  std::vector<RestoreMemory> memories;  // each holds something
  std::vector<JournalMemory> named;     // every memory the source names, held or not
  // For the log, before anything is asked: the journal's records left out, a written file that
  // changed since the job.
  std::vector<std::string> lines;
  const RestoreMemory* Find(std::uint16_t type) const;
  // What the memories the source names lack, a memory it holds nothing of whole (memories that
  // lack nothing left out).
  std::vector<MemoryRanges> Lacking() const;
};

// Why a source is refused: the error line and the line naming the file and the reason.
struct RestoreRefusal {
  ErrorRef headline;
  std::string detail;
};

// Reads `bytes` (the whole file at `path`). A journal's written file, named in its header, is
// loaded from the disk for the ranges tested equal to it. Nullopt: `source` is what to write.
std::optional<RestoreRefusal> LoadRestoreSource(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                                const Texts& texts, RestoreSource& source);

// The source against the ECU, as Write ECU takes a file: another family's is refused with
// "Incorrect ECU File"; a memory the ECU has not, or of another size, with "File size error".
// `ecuMemories`: each memory of the ECU by record type and size.
std::optional<RestoreRefusal> RestoreSourceMismatch(const std::filesystem::path& path, const RestoreSource& source,
                                                    std::uint32_t ecuFamily, std::span<const JournalMemory> ecuMemories,
                                                    const Texts& texts);

// "Writing back: External Flash 0x00008000..0x0001FFFF (98304 bytes), ...": one line per memory.
std::string WritingBackLine(const RestoreMemory& memory, const Texts& texts);

}  // namespace quorix
