#pragma once
// quorix-cli diff without the printing: each ECU file loaded and checked as the other file
// commands check theirs, and the lines that tell what differs, memory by memory. The words of a
// memory's summary are the ones the window's memory map shows beside its row.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ecufile/BackupImages.h"
#include "languages/Texts.h"
#include "sequences/FileInfoReport.h"
#include "sequences/ImageDiff.h"
#include "sequences/Prompts.h"

namespace quorix {

struct DiffInput {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  InfoFields fields;
  EcuFileImages images;
  std::vector<MemoryRanges> lacking;  // what an incomplete backup lacks
  DiffSide Side() const;  // refers to `images`: keep the input while the side is used
};

// Loads `path` for a comparison. When it cannot be read, has no readable information record or
// holds a damaged record, shows the error and the line naming the file and the reason, and
// returns false.
bool LoadDiffInput(const std::filesystem::path& path, Prompts& prompts, const Texts& texts, DiffInput& input);

// What differs, for printing: the two files, their families when they differ, what an
// incomplete backup lacks, each memory with its differing sectors or blocks and their ranges,
// the configuration block, and the information fields.
std::vector<std::string> DiffReportLines(const FileDiff& diff, const DiffInput& a, const DiffInput& b,
                                         const Texts& texts);

// One memory's part of the lines: its summary, then each differing sector or block with its
// ranges, and the configuration block when it is equal. compare prints the same.
std::vector<std::string> MemoryDiffLines(const MemoryDiff& memory, const Texts& texts);
// "External Flash (Am29BL802C): 2 of 9 sectors differ, 65552 bytes", "Serial EEPROM: equal".
std::string MemoryDiffSummary(const MemoryDiff& diff, const Texts& texts);
// "Sector 3 at 0x00008000 (98304 bytes)".
std::string UnitName(const LayoutUnit& unit, const Texts& texts);
// "0x00008010..0x0000801F (16 bytes)": the last byte is the range's own.
std::string RangeText(const ByteRange& range, const Texts& texts);
// "Incomplete backup, it lacks: External Flash 0x00010000..0x0001FFFF (65536 bytes), ...".
std::string LackingLine(const std::vector<MemoryRanges>& lacking, const Texts& texts);

}  // namespace quorix
