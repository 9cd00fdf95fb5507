/*
 * Turns the comparison of two ECU files into the lines of a text report, with every word taken
 * from Texts. LoadDiffInput reads and checks one file into a DiffInput, and Side hands over its
 * fields and its present images for the comparison. DiffReportLines writes both paths, the family
 * note and the lacking ranges. It then adds the lines of each memory from MemoryDiffLines, then
 * the differing information fields. Each memory gets a summary line, then its differing sectors,
 * blocks or units, each with at most eight of its runs.
 */
#include "sequences/FileDiff.h"

#include <algorithm>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "sequences/EcuDataForm.h"
#include "sequences/FileFlow.h"
#include "sequences/InputFiles.h"

namespace quorix {

namespace {

// A unit with more runs than this shows the first ones and how many more there are.
constexpr std::size_t kRangesShown = 8;

// A count with its words, singular for exactly one: "1 byte", "2 bytes".
std::string Counted(std::uint64_t count, TextRef one, TextRef many, const Texts& texts) {
  // Only a count of exactly one takes the singular: 1 gives "1 byte", while 0 and 2 give "0 bytes"
  // and "2 bytes".
  return std::to_string(count) + " " + texts.GetText(count == 1 ? one : many);
}

std::string Bytes(std::uint64_t count, const Texts& texts) {
  return Counted(count, strings::ByteWord, strings::BytesWord, texts);
}

std::string BytesDiffer(std::uint64_t count, const Texts& texts) {
  return Counted(count, strings::ByteDiffers, strings::BytesDiffer, texts);
}

std::string MemoryTitle(const MemoryDiff& diff, const Texts& texts) {
  std::string title = MemoryName(diff.type, texts);
  // The memory's name is followed by its part name in parentheses when the layout names one.
  if (!diff.layout.partName.empty()) title += " (" + diff.layout.partName + ")";
  return title;
}

// The label of an information field as the Save ECU Data dialog shows it; the fields the
// dialog does not show get names of their own.
std::string FieldLabel(std::size_t field, const Texts& texts) {
  // The dialog's own label is used unless the field is one of those the dialog does not show.
  switch (field) {
    case info::UserId: return texts.GetText(strings::UserId);
    case info::FamilyNumber: return texts.GetText(strings::FamilyNumberField);
    case info::FileNumber: return texts.GetText(strings::FileNumberField);
    case info::Modified: return texts.GetText(strings::ModifiedEcuFile);
    case info::ProgramVersion: return texts.GetText(strings::ProgramVersion);
    case info::KtrVersion: return texts.GetText(strings::KtrVersion);
    case info::ExternalFlashMode: return texts.GetText(strings::ExternalFlashModeField);
    default: return InfoFieldLabel(field, texts);
  }
}

// Notes may span lines; a diff line shows their breaks as "\n".
std::string OneLine(std::string_view value) {
  std::string line;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A CR LF pair makes a single break: the CR is skipped and the LF adds the two characters
    // "\n". A lone CR or a lone LF gives the same.
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    if (value[i] == '\r' || value[i] == '\n') {
      line += "\\n";
    } else {
      line += value[i];
    }
  }
  return line;
}

void AddRangeLines(std::vector<std::string>& lines, const std::vector<ByteRange>& ranges, const std::string& indent,
                   const Texts& texts) {
  // With 11 runs, the first 8 are listed, followed by "... 3" and the words for more ranges.
  const std::size_t shown = std::min(ranges.size(), kRangesShown);
  for (std::size_t i = 0; i < shown; ++i) lines.push_back(indent + RangeText(ranges[i], texts));
  if (ranges.size() > shown)
    lines.push_back(indent + "... " + std::to_string(ranges.size() - shown) + " " + texts.GetText(strings::MoreRanges));
}

// A sector or block with its runs under it; the serial EEPROM, one unit, has its runs alone.
void AddUnitLines(std::vector<std::string>& lines, const UnitDiff& unit, const Texts& texts) {
  // A whole-memory unit has no line of its own; its runs go directly under the summary, indented
  // by two.
  if (unit.unit.kind == UnitKind::Whole) {
    AddRangeLines(lines, unit.ranges, "  ", texts);
    return;
  }
  // Block 0 of a compare, rewritten only because the configuration block differs.
  if (unit.ranges.empty()) {
    lines.push_back("  " + UnitName(unit.unit, texts) + ": " + texts.GetText(strings::RewrittenWithConfig));
    return;
  }
  // A unit line gives its count of differing bytes, and its runs follow it, indented by four.
  lines.push_back("  " + UnitName(unit.unit, texts) + ": " + BytesDiffer(unit.bytes, texts));
  AddRangeLines(lines, unit.ranges, "    ", texts);
}

void ShowFileError(Prompts& prompts, const Texts& texts, ErrorRef headline, const std::string& detail) {
  // The headline and the detail are shown as two separate messages.
  prompts.ShowMessage(texts.GetErrorText(headline));
  prompts.ShowMessage(detail);
}

}  // namespace

DiffSide DiffInput::Side() const {
  DiffSide side;
  side.fields = fields;
  // Only the images the file holds are added, always in the order external flash, internal flash,
  // serial EEPROM.
  if (images.hasExternalFlash) side.images.push_back({rtExternalFlash, images.externalFlash});
  if (images.hasInternalFlash) side.images.push_back({rtInternalFlash, images.internalFlash});
  if (images.hasSerialEeprom) side.images.push_back({rtSerialEeprom, images.serialEeprom});
  return side;
}

bool LoadDiffInput(const std::filesystem::path& path, Prompts& prompts, const Texts& texts, DiffInput& input) {
  // The input is reset first, so a failed load leaves nothing from an earlier file in it.
  input = {};
  input.path = path;
  FileFlow flow(prompts, texts);
  if (!flow.Load(path, input.bytes)) return false;
  if (!ReadInfoFields(input.bytes, input.fields)) {
    ShowFileError(prompts, texts, errors::FileNotValid, FileDetail(path, texts.GetText(strings::InfoRecordMissing)));
    return false;
  }
  input.images = ReadEcuFileImages(input.bytes);
  const std::pair<std::uint16_t, RecordStatus> statuses[] = {
      {rtExternalFlash, input.images.externalFlashStatus},
      {rtInternalFlash, input.images.internalFlashStatus},
      {rtSerialEeprom, input.images.serialEepromStatus},
  };
  for (const auto& [type, status] : statuses) {
    // Ok and NotFound both pass: an image that is absent is no error. Any other status stops the
    // load at the first such image.
    if (status == RecordStatus::Ok || status == RecordStatus::NotFound) continue;
    ImageCheck check;
    check.kind = ImageCheck::Damaged;
    check.status = status;
    ShowFileError(prompts, texts, errors::File, ImageCheckDetail(path, type, check, texts));
    return false;
  }
  // When the lacking ranges cannot be read, the file is refused, with the text of a damaged
  // record.
  if (!LackingRangesOfFile(input.bytes, input.lacking)) {
    ShowFileError(prompts, texts, errors::File,
                  FileDetail(path, texts.GetText(strings::IncompleteBackupLacks) + ": " +
                                       texts.GetText(strings::RecordDamaged)));
    return false;
  }
  return true;
}

std::string UnitName(const LayoutUnit& unit, const Texts& texts) {
  std::string name;
  switch (unit.kind) {
    case UnitKind::Sector: name = texts.GetText(strings::SectorWord) + " " + std::to_string(unit.index); break;
    case UnitKind::Block: name = texts.GetText(strings::BlockWord) + " " + std::to_string(unit.index); break;
    case UnitKind::Unit4096: name = texts.GetText(strings::UnitWord) + " " + std::to_string(unit.index); break;
    case UnitKind::ConfigBlock: name = texts.GetText(strings::ConfigurationBlock); break;
    // A whole-memory unit is named only by its size; the other kinds add the start in hex and the
    // size.
    case UnitKind::Whole: return Bytes(unit.range.Size(), texts);
  }
  return name + " " + texts.GetText(strings::AtWord) + " 0x" + Hex8(unit.range.start) + " (" +
         Bytes(unit.range.Size(), texts) + ")";
}

std::string RangeText(const ByteRange& range, const Texts& texts) {
  // The end is shown minus one because it lies one past the run's last byte: a run up to, but not
  // including, 0x200 is shown ending at 1FF.
  return "0x" + Hex8(range.start) + "..0x" + Hex8(range.end - 1) + " (" + Bytes(range.Size(), texts) + ")";
}

std::string LackingLine(const std::vector<MemoryRanges>& lacking, const Texts& texts) {
  std::string line = texts.GetText(strings::IncompleteBackupLacks) + ":";
  for (std::size_t m = 0; m < lacking.size(); ++m) {
    // Memories are separated by "; " and the runs of one memory by ", ".
    line += (m == 0 ? " " : "; ") + MemoryName(lacking[m].type, texts);
    const auto& ranges = lacking[m].ranges.Ranges();
    for (std::size_t r = 0; r < ranges.size(); ++r) line += (r == 0 ? " " : ", ") + RangeText(ranges[r], texts);
  }
  return line;
}

std::string MemoryDiffSummary(const MemoryDiff& diff, const Texts& texts) {
  const std::string title = MemoryTitle(diff, texts) + ": ";
  // A memory in only one of the files is shown with the size on that file's side.
  if (diff.presence != MemoryDiff::Presence::Both) {
    const bool inA = diff.presence == MemoryDiff::Presence::OnlyA;
    return title + texts.GetText(strings::OnlyIn) + (inA ? " A (" : " B (") + Bytes(inA ? diff.sizeA : diff.sizeB, texts) +
           ")";
  }
  // A memory whose sizes differ is not compared byte by byte; only both sizes are shown.
  if (!diff.compared)
    return title + texts.GetText(strings::SizesDiffer) + " (A: " + Bytes(diff.sizeA, texts) +
           ", B: " + Bytes(diff.sizeB, texts) + ")";
  if (diff.units.empty()) return title + texts.GetText(strings::EqualWord);
  // A layout made of one whole unit gives just the count of differing bytes, with no count of
  // units.
  const bool whole = std::any_of(diff.layout.units.begin(), diff.layout.units.end(),
                                 [](const LayoutUnit& unit) { return unit.kind == UnitKind::Whole; });
  if (whole) return title + BytesDiffer(diff.bytes, texts);
  // The configuration block is told on a line of its own, not counted among the blocks.
  const auto counted = [](const LayoutUnit& unit) { return unit.kind != UnitKind::ConfigBlock; };
  const auto total = std::count_if(diff.layout.units.begin(), diff.layout.units.end(), counted);
  const auto differing =
      std::count_if(diff.units.begin(), diff.units.end(), [&](const UnitDiff& unit) { return counted(unit.unit); });
  // The words follow the kind of the layout's first unit; an empty layout is named in units.
  const UnitKind kind = diff.layout.units.empty() ? UnitKind::Unit4096 : diff.layout.units.front().kind;
  const TextRef words = kind == UnitKind::Sector  ? strings::SectorsDiffer
                        : kind == UnitKind::Block ? strings::BlocksDiffer
                                                  : strings::UnitsDiffer;
  return title + std::to_string(differing) + " " + texts.GetText(strings::Of) + " " + std::to_string(total) + " " +
         texts.GetText(words) + ", " + Bytes(diff.bytes, texts);
}

std::vector<std::string> MemoryDiffLines(const MemoryDiff& memory, const Texts& texts) {
  std::vector<std::string> lines{MemoryDiffSummary(memory, texts)};
  // A memory that was not compared gets only its summary.
  if (!memory.compared) return lines;
  // The serial EEPROM never gets a note about its map. For the other memories, an unknown map is
  // told, or, when the two files disagree on the chips, the note names the other chips.
  if (!memory.layout.mapKnown && memory.type != rtSerialEeprom)
    lines.push_back("  " + texts.GetText(memory.layoutFrom == MemoryDiff::LayoutFrom::Disagree
                                             ? strings::OtherChipsNamed
                                             : strings::SectorMapUnknown));
  for (const UnitDiff& unit : memory.units) AddUnitLines(lines, unit, texts);
  // A configuration block that is equal gets a line of its own, so its absence among the units is
  // not mistaken for an omission.
  if (memory.HasConfigBlock() && !memory.ConfigDiffers())
    lines.push_back("  " + texts.GetText(strings::ConfigurationBlock) + ": " + texts.GetText(strings::EqualWord));
  return lines;
}

std::vector<std::string> DiffReportLines(const FileDiff& diff, const DiffInput& a, const DiffInput& b,
                                         const Texts& texts) {
  std::vector<std::string> lines;
  lines.push_back("A: " + PathToUtf8(a.path));
  lines.push_back("B: " + PathToUtf8(b.path));
  // A note of the two family names is added only when the files are of different families.
  if (diff.OtherFamily())
    lines.push_back(texts.GetText(strings::OtherFamilies) + " (A: " + FamilyName(diff.familyA) +
                    ", B: " + FamilyName(diff.familyB) + ")");
  if (!a.lacking.empty()) lines.push_back("A: " + LackingLine(a.lacking, texts));
  if (!b.lacking.empty()) lines.push_back("B: " + LackingLine(b.lacking, texts));

  for (const MemoryDiff& memory : diff.memories) {
    const std::vector<std::string> memoryLines = MemoryDiffLines(memory, texts);
    lines.insert(lines.end(), memoryLines.begin(), memoryLines.end());
  }

  // No field line is written when the fields were not compared.
  if (diff.fieldsCompared) {
    if (diff.fields.empty()) {
      lines.push_back(texts.GetText(strings::InformationFields) + ": " + texts.GetText(strings::EqualWord));
    } else {
      lines.push_back(texts.GetText(strings::InformationFields) + ":");
      // Each differing field shows the two values in quotes, A first, then B, with line breaks
      // shown as "\n".
      for (const FieldDiff& field : diff.fields)
        lines.push_back("  " + FieldLabel(field.field, texts) + ":   \"" + OneLine(field.a) + "\" / \"" +
                        OneLine(field.b) + "\"");
    }
  }
  return lines;
}

}  // namespace quorix
