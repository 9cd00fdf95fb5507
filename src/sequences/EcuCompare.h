#pragma once
// compare: an ECU file against the ECU it would be written to, without writing anything. The
// file is taken as Write ECU takes it (the same family check, the same record checks), each
// memory Write ECU would program is read as Read ECU reads it, and what differs is told in the
// units Write ECU rewrites: the chip's sectors, the internal flash blocks (block 0 with a
// configuration block that differs, since its erase takes that block with it), the serial
// EEPROM whole. quorix-cli compare and the window's Compare both decide through this file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "communication/Mpc5xx.h"
#include "languages/Texts.h"
#include "sequences/ImageDiff.h"

namespace quorix {

struct EcuComparison {
  std::filesystem::path file;
  // The memories Write ECU would program, in its order: external flash, internal flash, serial
  // EEPROM. Each compared byte by byte in the layout of the ECU's own chip or part.
  std::vector<MemoryDiff> memories;
  bool Differs() const;
};

// Why Write ECU (and so compare) refuses `file` for an ECU of `ecuFamily`, the line after
// "Incorrect ECU File": no ECU file the program can read, or another family's. Nullopt: taken.
std::optional<std::string> EcuFileRefusal(std::span<const std::uint8_t> file, std::uint32_t ecuFamily,
                                          const Texts& texts);

// An incomplete backup, or one whose list of what it lacks is damaged: programmed whole it would
// put 0xFF where it holds nothing, so only Restore Previous Data takes it. The line after the
// headline; nullopt for any other file.
std::optional<std::string> IncompleteBackupRefusal(std::span<const std::uint8_t> file, const Texts& texts);

// The layout of a memory of the ECU as ON found it (`chip` for the external flash, `part` for the
// internal flash); the 4096-byte fallback when the table's map does not fit `size`.
MemoryLayout LayoutOfEcuMemory(std::uint16_t type, std::optional<FlashChipKind> chip, std::optional<McuPart> part,
                               std::uint32_t size);

// What the ECU holds (`ecu`) against the file's image, in `layout`. Both are expected at the
// layout's size (Write ECU's record check has seen to the file's; a read that came short is only
// told by size). A configuration block that differs counts block 0 as rewritten, with no bytes of
// its own differing when it is equal.
MemoryDiff CompareEcuMemory(std::span<const std::uint8_t> ecu, std::span<const std::uint8_t> file,
                            const MemoryLayout& layout);

// The lines compare logs once every memory is read: which file, each memory with its differing
// sectors or blocks and their ranges, and the verdict.
std::vector<std::string> CompareReportLines(const EcuComparison& comparison, const Texts& texts);

}  // namespace quorix
