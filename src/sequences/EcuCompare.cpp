/*
 * Vets a file the way Write ECU does, chooses each memory's layout, diffs the ECU's bytes against
 * the file's in that layout, and prints the outcome. The two refusals gate the file first.
 * LayoutOfEcuMemory then gives the layout CompareEcuMemory diffs in, and the resulting
 * MemoryDiffs, kept in an EcuComparison, feed CompareReportLines.
 */
#include "sequences/EcuCompare.h"

#include <algorithm>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

bool EcuComparison::Differs() const {
  return std::any_of(memories.begin(), memories.end(), [](const MemoryDiff& memory) { return memory.Differs(); });
}

std::optional<std::string> EcuFileRefusal(std::span<const std::uint8_t> file, std::uint32_t ecuFamily,
                                          const Texts& texts) {
  if (std::optional<std::string> problem = InfoRecordProblem(file, texts)) return problem;
  InfoFields fields;
  ReadInfoFields(file, fields);
  // A missing or unreadable family number counts as 0, so such a file is refused unless ecuFamily
  // is also 0.
  const auto family = static_cast<std::uint32_t>(ParseDecimal(fields[info::FamilyNumber]).value_or(0));
  if (family != ecuFamily) return OtherFamilyText(family, ecuFamily, texts);
  return std::nullopt;
}

std::optional<std::string> IncompleteBackupRefusal(std::span<const std::uint8_t> file, const Texts& texts) {
  std::vector<MemoryRanges> lacking;
  const std::string restoreOnly = "; " + texts.GetText(strings::OnlyRestoreWritesIt);
  // A list of lacking ranges that cannot be read refuses the file just as an incomplete one does.
  if (!LackingRangesOfFile(file, lacking))
    return texts.GetText(strings::IncompleteBackupLacks) + ": " + texts.GetText(strings::RecordDamaged) + restoreOnly;
  if (lacking.empty()) return std::nullopt;
  return LackingLine(lacking, texts) + restoreOnly;
}

MemoryLayout LayoutOfEcuMemory(std::uint16_t type, std::optional<FlashChipKind> chip, std::optional<McuPart> part,
                               std::uint32_t size) {
  // The serial EEPROM's layout depends only on its size.
  if (type == rtSerialEeprom) return LayoutOfSerialEeprom(size);
  MemoryLayout layout = FallbackLayout(type, size);
  if (type == rtExternalFlash && chip) layout = LayoutOfChip(*chip);
  if (type == rtInternalFlash && part) layout = LayoutOfPart(*part);
  // A chip or part map replaces the fallback only when its size matches. For example, a 1 MiB chip
  // map against a 2 MiB image falls back to 4096-byte units.
  return layout.size == size ? layout : FallbackLayout(type, size);
}

MemoryDiff CompareEcuMemory(std::span<const std::uint8_t> ecu, std::span<const std::uint8_t> file,
                            const MemoryLayout& layout) {
  MemoryDiff diff = DiffImages(ecu, file, layout);
  // An equal configuration block leaves the diff as DiffImages made it.
  if (!diff.ConfigDiffers()) return diff;
  // Block 0's erase takes the configuration block with it: Write ECU rewrites both.
  const auto block0 = std::find_if(layout.units.begin(), layout.units.end(), [](const LayoutUnit& unit) {
    return unit.kind == UnitKind::Block && unit.index == 0;
  });
  // A layout without block 0 gets no added unit.
  if (block0 == layout.units.end()) return diff;
  const bool listed = std::any_of(diff.units.begin(), diff.units.end(), [&](const UnitDiff& unit) {
    return unit.unit.kind == UnitKind::Block && unit.unit.index == 0;
  });
  if (!listed) {
    UnitDiff rewritten;
    rewritten.unit = *block0;
    // Inserting before the first unit that starts after block 0 keeps the units in address order.
    const auto at = std::find_if(diff.units.begin(), diff.units.end(), [&](const UnitDiff& unit) {
      return unit.unit.range.start > block0->range.start;
    });
    diff.units.insert(at, rewritten);
  }
  return diff;
}

std::vector<std::string> CompareReportLines(const EcuComparison& comparison, const Texts& texts) {
  std::vector<std::string> lines{"", texts.GetText(strings::ComparedWithEcu) + ": " + PathToUtf8(comparison.file)};
  for (const MemoryDiff& memory : comparison.memories) {
    const std::vector<std::string> memoryLines = MemoryDiffLines(memory, texts);
    lines.insert(lines.end(), memoryLines.begin(), memoryLines.end());
  }
  // The verdict is "differs" when any memory differs.
  lines.push_back(texts.GetText(comparison.Differs() ? strings::CompareDiffers : strings::CompareEqual));
  return lines;
}

}  // namespace quorix
