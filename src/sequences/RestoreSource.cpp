/*
 * Loads the data to write back to an ECU, from a backup journal or an ECU file, into a
 * RestoreSource: the memories named, the ranges held of each with their images, the family and
 * report lines. LoadRestoreSource picks the reader by the file's first bytes, refuses a file
 * holding nothing, and sorts memories into Write ECU's order. RestoreSourceMismatch checks the
 * source against the ECU's family and memory sizes, Lacking reports what cannot be restored, and
 * WritingBackLine describes each memory.
 */
#include "sequences/RestoreSource.h"

#include <algorithm>
#include <string_view>

#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/TextUtil.h"
#include "sequences/BackupFile.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

namespace {

constexpr std::string_view kJournalMagic = "QXJOURNL";

bool StartsAsJournal(std::span<const std::uint8_t> bytes) {
  // Fewer bytes than the magic never count as a journal; the rest are compared byte by byte as
  // unsigned values.
  return bytes.size() >= kJournalMagic.size() &&
         std::equal(kJournalMagic.begin(), kJournalMagic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Write ECU's order: external flash, internal flash, serial EEPROM.
int WriteOrder(std::uint16_t type) { return type == rtExternalFlash ? 0 : type == rtInternalFlash ? 1 : 2; }

RestoreRefusal Refusal(ErrorRef headline, const std::filesystem::path& path, const std::string& reason) {
  return {headline, FileDetail(path, reason)};
}

std::optional<RestoreRefusal> LoadJournal(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                          const Texts& texts, RestoreSource& source) {
  JournalContent journal;
  switch (ReadBackupJournal(bytes, journal)) {
    case JournalReadStatus::Ok: break;
    case JournalReadStatus::NotAJournal:
      return Refusal(errors::IncorrectEcuFile, path, texts.GetText(strings::NotJournalNorEcuFile));
    case JournalReadStatus::NewerVersion:
      return Refusal(errors::IncorrectEcuFile, path, texts.GetText(strings::NewerJournal));
    case JournalReadStatus::HeaderDamaged:
      return Refusal(errors::FileNotValid, path, texts.GetText(strings::JournalHeaderDamaged));
  }
  source.journal = true;
  source.family = journal.header.family;
  source.named = journal.header.memories;
  // A journal that reads fine is taken even with dropped records; each dropped one adds a report
  // line.
  for (const DroppedRecord& dropped : journal.dropped) source.lines.push_back(DroppedRecordLine(dropped, path, texts));

  // The ranges tested equal hold the written file's bytes, when it is still there as it was.
  const bool needsWritten =
      std::any_of(journal.records.begin(), journal.records.end(),
                  [](const JournalRecord& record) { return record.kind == JournalRecordKind::SameAsFile; });
  std::vector<std::uint8_t> written;
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<MemoryPiece> pieces;
  // The written file is loaded only when some record needs it; if it cannot be loaded, pieces stay
  // empty and AssembleBackup gets none.
  if (needsWritten && LoadInputFile(journal.header.writtenFile, written) == InputStatus::Ok)
    pieces = WrittenPieces(journal.header, written, storage);
  const AssembledBackup backup = AssembleBackup(journal, pieces);
  // A changed written file adds a report line, not a refusal.
  if (needsWritten && !backup.fileChanged.empty())
    source.lines.push_back(FileDetail(journal.header.writtenFile, texts.GetText(strings::WrittenFileChanged)));

  for (const BackupMemory& memory : backup.memories)
    if (!memory.held.Empty()) source.memories.push_back({memory.type, memory.image, memory.held});
  return std::nullopt;
}

std::optional<RestoreRefusal> LoadEcuFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                          const Texts& texts, RestoreSource& source) {
  // An empty file skips this check and is judged by InfoRecordProblem.
  if (!bytes.empty() && !IsEcuFile(bytes))
    return Refusal(errors::IncorrectEcuFile, path, texts.GetText(strings::NotJournalNorEcuFile));
  // Write ECU's own refusal of a file it cannot take.
  if (const auto problem = InfoRecordProblem(bytes, texts)) return Refusal(errors::IncorrectEcuFile, path, *problem);
  InfoFields fields;
  ReadInfoFields(bytes, fields);
  // A family field that is not a decimal number gives family 0.
  source.family = static_cast<std::uint32_t>(ParseDecimal(fields[info::FamilyNumber]).value_or(0));

  std::vector<MemoryRanges> held;
  if (HeldRangesOfFile(bytes, held) == HeldStatus::LacksListDamaged)
    return Refusal(errors::FileNotValid, path,
                   texts.GetText(strings::IncompleteBackupLacks) + ": " + texts.GetText(strings::RecordDamaged));
  for (const MemoryRanges& memory : held) {
    // Every held memory is named, also one with no ranges, so Lacking can report it.
    source.named.push_back({memory.type, memory.size});
    std::vector<std::uint8_t> image;
    // Nothing damaged is written back: a damaged image refuses the file, as Write ECU does.
    const ImageCheck check = CheckImageRecord(bytes, memory.type, std::nullopt, image);
    // The first damaged image refuses the whole file, even one whose ranges are empty.
    if (check.kind != ImageCheck::Ok)
      return RestoreRefusal{ImageCheckHeadline(check), ImageCheckDetail(path, memory.type, check, texts)};
    if (!memory.ranges.Empty()) source.memories.push_back({memory.type, std::move(image), memory.ranges});
  }
  return std::nullopt;
}

}  // namespace

const RestoreMemory* RestoreSource::Find(std::uint16_t type) const {
  const auto found =
      std::find_if(memories.begin(), memories.end(), [type](const RestoreMemory& memory) { return memory.type == type; });
  // The first memory of that type, or null.
  return found == memories.end() ? nullptr : &*found;
}

std::vector<MemoryRanges> RestoreSource::Lacking() const {
  std::vector<MemoryRanges> lacking;
  for (const JournalMemory& memory : named) {
    const RestoreMemory* held = Find(memory.type);
    // A named memory with no entry in memories lacks its whole [0, size); an empty result is not
    // listed.
    RangeSet missing = held != nullptr ? held->held.Lacking({0, memory.size}) : RangeSet{{0, memory.size}};
    if (!missing.Empty()) lacking.push_back({memory.type, memory.size, std::move(missing)});
  }
  return lacking;
}

std::optional<RestoreRefusal> LoadRestoreSource(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                                const Texts& texts, RestoreSource& source) {
  // Reset so nothing of an earlier load stays, also when this one is refused.
  source = {};
  std::optional<RestoreRefusal> refusal =
      StartsAsJournal(bytes) ? LoadJournal(path, bytes, texts, source) : LoadEcuFile(path, bytes, texts, source);
  // A file that loads but holds no range to write back is refused too.
  if (!refusal && source.memories.empty())
    refusal = Refusal(errors::IncorrectEcuFile, path, texts.GetText(strings::NothingToWriteBack));
  const auto byWriteOrder = [](const auto& a, const auto& b) { return WriteOrder(a.type) < WriteOrder(b.type); };
  // Sorted even on refusal; stable, so memories of one rank (the serial EEPROM and any other type
  // share rank 2) keep the file's order.
  std::stable_sort(source.memories.begin(), source.memories.end(), byWriteOrder);
  std::stable_sort(source.named.begin(), source.named.end(), byWriteOrder);
  return refusal;
}

std::optional<RestoreRefusal> RestoreSourceMismatch(const std::filesystem::path& path, const RestoreSource& source,
                                                    std::uint32_t ecuFamily, std::span<const JournalMemory> ecuMemories,
                                                    const Texts& texts) {
  // A source of another family is refused before any size is checked.
  if (source.family != ecuFamily)
    return Refusal(errors::IncorrectEcuFile, path, OtherFamilyText(source.family, ecuFamily, texts));
  for (const RestoreMemory& memory : source.memories) {
    const auto ecu = std::find_if(ecuMemories.begin(), ecuMemories.end(),
                                  [&](const JournalMemory& candidate) { return candidate.type == memory.type; });
    ImageCheck check;
    check.kind = ImageCheck::WrongSize;
    // A memory the ECU does not have is expected to be 0 bytes, so it is refused unless its own
    // size is 0.
    check.expected = ecu == ecuMemories.end() ? 0 : ecu->size;
    check.actual = memory.Size();
    if (check.expected != check.actual)
      return RestoreRefusal{errors::FileSize, ImageCheckDetail(path, memory.type, check, texts)};
  }
  return std::nullopt;
}

std::string WritingBackLine(const RestoreMemory& memory, const Texts& texts) {
  std::string line = texts.GetText(strings::WritingBack) + ": " + MemoryName(memory.type, texts);
  const auto& ranges = memory.held.Ranges();
  // The ranges follow the memory's name, the first after a space, the rest after commas:
  // "<WritingBack>: <name> r1, r2".
  for (std::size_t r = 0; r < ranges.size(); ++r) line += (r == 0 ? " " : ", ") + RangeText(ranges[r], texts);
  return line;
}

}  // namespace quorix
