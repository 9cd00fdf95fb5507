// What Restore Previous Data writes back: from a backup journal (its whole records only, the
// written file's bytes for the ranges tested equal while that file is as it was) or from an ECU
// file (less what an incomplete backup lacks), and the sources it refuses.

#include <gtest/gtest.h>

#include "ecufile/BackupImages.h"
#include "ecufile/BackupJournal.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/BackupFile.h"
#include "sequences/RestoreSource.h"
#include "testkit/RandomBytes.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RandomBytes;
using testing::TestDirectory;

const Texts kTexts(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", 1);

// The journal's records work in 0x1000-byte sectors, so the external flash has four of them, the
// internal flash two, and the EEPROM fits inside one.
constexpr std::uint32_t kExtSize = 0x4000, kIntSize = 0x2000, kEepromSize = 0x200;

// The ECU's previous content, and the file the job wrote over it.
const Bytes kPreviousExt = RandomBytes(kExtSize, 1), kPreviousInt = RandomBytes(kIntSize, 2),
            kPreviousEeprom = RandomBytes(kEepromSize, 3);
// The seeds differ from the previous images' seeds, so a mix-up of previous and written bytes
// shows in the byte comparisons.
const Bytes kWrittenExt = RandomBytes(kExtSize, 4), kWrittenInt = RandomBytes(kIntSize, 5),
            kWrittenEeprom = RandomBytes(kEepromSize, 6);

// Precondition: offset + length must lie within image, since subspan does no bounds check.
std::span<const std::uint8_t> Part(const Bytes& image, std::uint32_t offset, std::uint32_t length) {
  return std::span<const std::uint8_t>(image).subspan(offset, length);
}

class RestoreSourceTest : public ::testing::Test {
protected:
  // The journal's header names this path, and a journal source reads it back for the ranges tested
  // equal.
  std::filesystem::path WrittenFile() const { return dir_ / "stage1.ktr"; }

  // `ext` is a parameter so a case can save an external flash that differs from kWrittenExt, the
  // bytes the journal was given as tested equal. The family number "2" matches Header's default
  // family.
  void SaveWrittenFile(const Bytes& ext) const {
    EcuFileContent content;
    content.externalFlash = std::span<const std::uint8_t>(ext);
    content.internalFlash = std::span<const std::uint8_t>(kWrittenInt);
    content.serialEeprom = std::span<const std::uint8_t>(kWrittenEeprom);
    content.info[info::FamilyNumber] = "2";
    VirtualClock clock;
    ASSERT_TRUE(SaveEcuFile(WrittenFile(), content, clock).ok);
  }

  // The memory sizes here must match the constants above, because the sources' images are checked
  // against them and the mismatch test compares them with an ECU's list.
  JournalHeader Header(std::uint32_t family = 2) const {
    JournalHeader header;
    header.family = family;
    header.job = BackupJob::WriteEcu;
    header.memories = {{rtExternalFlash, kExtSize}, {rtInternalFlash, kIntSize}, {rtSerialEeprom, kEepromSize}};
    header.writtenFile = WrittenFile();
    header.startTime = 1767323045;
    header.date = "02/01/2026";
    header.time = "03:04:05";
    header.backupInfo[info::FamilyNumber] = std::to_string(family);
    return header;
  }

  // A Write ECU's journal as a write leaves it: external flash sector 1 differed (kept), sector 0
  // tested equal to the file, internal flash block 1 differed, the EEPROM kept whole; the rest
  // never reached (the job was cut off before its end).
  std::filesystem::path WriteJournal(std::uint32_t family = 2) {
    // The records mirror the comment above: one same-as-file record, then three records of
    // previous content, the EEPROM record last. Nothing is appended for external sectors 2 and 3
    // or internal block 0.
    BackupJournal journal;
    const JournalStatus created = journal.Create(dir_ / "backups", Header(family));
    EXPECT_TRUE(created) << created.reason;
    EXPECT_TRUE(journal.AppendSameAsFile(rtExternalFlash, 0, Part(kWrittenExt, 0, 0x1000)));
    EXPECT_TRUE(journal.AppendPrevious(rtExternalFlash, 0x1000, Part(kPreviousExt, 0x1000, 0x1000)));
    EXPECT_TRUE(journal.AppendPrevious(rtInternalFlash, 0x1000, Part(kPreviousInt, 0x1000, 0x1000)));
    EXPECT_TRUE(journal.AppendPrevious(rtSerialEeprom, 0, kPreviousEeprom));
    EXPECT_TRUE(journal.Finish());
    return journal.Path();
  }

  // A missing file loads as no bytes, which LoadRestoreSource refuses as an empty file. An empty
  // optional means the source was taken.
  std::optional<RestoreRefusal> Load(const std::filesystem::path& path, RestoreSource& source) const {
    const Bytes bytes = LoadWholeFile(path).value_or(Bytes{});
    return LoadRestoreSource(path, bytes, kTexts, source);
  }

  TestDirectory dir_{"restore-source"};
};

// Each memory's held bytes are the previous content; nothing else of the image counts.
void ExpectHeld(const RestoreSource& source, std::uint16_t type, const RangeSet& held, const Bytes& previous) {
  // Only bytes inside `held` are compared. The image must still be as long as the whole memory,
  // whatever it holds outside those ranges.
  const RestoreMemory* memory = source.Find(type);
  ASSERT_NE(memory, nullptr) << type;
  EXPECT_EQ(memory->held, held) << type;
  ASSERT_EQ(memory->image.size(), previous.size()) << type;
  for (const ByteRange& range : held.Ranges())
    EXPECT_TRUE(std::equal(previous.begin() + range.start, previous.begin() + range.end,
                           memory->image.begin() + range.start))
        << type << " at " << range.start;
}

TEST_F(RestoreSourceTest, AJournalHoldsItsRecordsAndTheWrittenFilesBytesWhileThatFileIsAsItWas) {
  const struct {
    const char* what;
    bool saveFile;
    bool changeSectorZero;
    bool sectorZeroHeld;
  } cases[] = {
      {"the written file as it was", true, false, true},
      {"the written file changed since in the range tested equal", true, true, false},
      {"the written file gone", false, false, false},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty directory, so the previous case's journal and written file
    // cannot be picked up.
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directories(dir_.Path());
    Bytes ext = kWrittenExt;
    // Flipping a byte inside sector 0 leaves the file present but no longer equal to what the
    // journal recorded as tested equal.
    if (c.changeSectorZero) ext[0x10] ^= 0xFF;
    if (c.saveFile) SaveWrittenFile(ext);
    const auto path = WriteJournal();

    RestoreSource source;
    // Even a changed or missing written file does not refuse the journal. Only the ranges that
    // depended on it drop out.
    ASSERT_FALSE(Load(path, source)) << c.what;
    EXPECT_TRUE(source.journal);
    EXPECT_EQ(source.family, 2u);
    ASSERT_EQ(source.memories.size(), 3u) << c.what;
    // Sector 0 tested equal: the ECU held what the file holds there.
    Bytes previousExt = kPreviousExt;
    // Sector 0 of the expected image comes from the written file, and sector 1 from the journal's
    // record of the previous content.
    std::copy(kWrittenExt.begin(), kWrittenExt.begin() + 0x1000, previousExt.begin());
    // With the file as it was, sectors 0 and 1 are held, giving 0..0x2000. Otherwise only the
    // journal's own record is held, 0x1000..0x2000.
    const RangeSet extHeld = c.sectorZeroHeld ? RangeSet{{0, 0x2000}} : RangeSet{{0x1000, 0x2000}};
    ExpectHeld(source, rtExternalFlash, extHeld, previousExt);
    ExpectHeld(source, rtInternalFlash, {{0x1000, 0x2000}}, kPreviousInt);
    ExpectHeld(source, rtSerialEeprom, {{0, kEepromSize}}, kPreviousEeprom);
    EXPECT_TRUE(source.Find(rtSerialEeprom)->Whole());
    EXPECT_FALSE(source.Find(rtExternalFlash)->Whole());
    const std::vector<std::string> changedLine = {
        PathToUtf8(WrittenFile()) +
        ": changed or missing since the write: the ranges that were equal to it are lacking"};
    EXPECT_EQ(source.lines, c.sectorZeroHeld ? std::vector<std::string>{} : changedLine) << c.what;
    // The EEPROM is whole, so only the external and internal flash lack anything.
    const auto lacking = source.Lacking();
    ASSERT_EQ(lacking.size(), 2u);
    EXPECT_EQ(lacking[0].type, rtExternalFlash);
    // The lacking ranges are the complement of the held ones within 0..0x4000. For example, held
    // 0x1000..0x2000 leaves 0..0x1000 and 0x2000..0x4000.
    const RangeSet extLacking =
        c.sectorZeroHeld ? RangeSet{{0x2000, kExtSize}} : RangeSet{{0, 0x1000}, {0x2000, kExtSize}};
    EXPECT_EQ(lacking[0].ranges, extLacking);
  }
}

// A power cut during an append leaves its record torn: that append never returned, so its
// range was never erased. Every cut inside the last record restores the records before it,
// and says which range it left out.
TEST_F(RestoreSourceTest, AJournalTornInItsLastRecordHoldsTheWholeRecordsOnly) {
  SaveWrittenFile(kWrittenExt);
  const auto path = WriteJournal();
  const Bytes whole = LoadWholeFile(path).value();
  // The EEPROM record, appended last, ends the file. Subtracting its encoded length gives the byte
  // where it starts.
  const std::size_t last = whole.size() - EncodeJournalRecord(JournalRecordKind::Previous, rtSerialEeprom, 0,
                                                               kPreviousEeprom).size();
  // Every cut from one byte into the last record to one byte short of its end is tried. A cut
  // exactly at `last` would be whole records only.
  for (std::size_t cut = last + 1; cut < whole.size(); ++cut) {
    const Bytes torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    RestoreSource source;
    ASSERT_FALSE(LoadRestoreSource(path, torn, kTexts, source)) << cut;
    EXPECT_EQ(source.Find(rtSerialEeprom), nullptr) << cut;
    ASSERT_NE(source.Find(rtExternalFlash), nullptr) << cut;
    ExpectHeld(source, rtInternalFlash, {{0x1000, 0x2000}}, kPreviousInt);
    // From 16 bytes on, the cut keeps the record's length field at bytes 12 to 15, and the loader
    // names the memory and range. Below that it only gives the offset where the incomplete record
    // starts. For example, cut = last + 15 yields the path line.
    const std::string line = cut - last >= 16
                                 ? "Serial EEPROM 0x00000000..0x000001FF (512 bytes): left out of the journal (cut short)"
                                 : PathToUtf8(path) + ": an incomplete record at byte " + std::to_string(last) +
                                       ": left out of the journal (cut short)";
    EXPECT_EQ(source.lines, std::vector<std::string>{line}) << cut;
    // The EEPROM, named and never kept, lacks whole.
    const auto lacking = source.Lacking();
    // The order is external flash, internal flash, then the EEPROM. The EEPROM is named in the
    // header but none of it was kept, so all 512 bytes lack.
    ASSERT_EQ(lacking.size(), 3u) << cut;
    EXPECT_EQ(lacking[2].type, rtSerialEeprom);
    EXPECT_EQ(lacking[2].ranges, RangeSet({{0, kEepromSize}})) << cut;
  }
}

TEST_F(RestoreSourceTest, AnEcuFileHoldsItsImagesLessWhatAnIncompleteBackupLacks) {
  SaveWrittenFile(kWrittenExt);
  const auto journalPath = WriteJournal();
  JournalContent journal;
  // The backup is built the way a job's end builds it. The journal is read back, and WrittenPieces
  // takes from the written file the ranges the journal tested equal; `storage` stays in scope
  // while `pieces` is used.
  ASSERT_EQ(ReadBackupJournal(LoadWholeFile(journalPath).value(), journal), JournalReadStatus::Ok);
  VirtualClock clock;
  std::vector<std::vector<std::uint8_t>> storage;
  const Bytes written = LoadWholeFile(WrittenFile()).value();
  const auto pieces = WrittenPieces(journal.header, written, storage);
  const BackupResult backup = SaveBackupFile(journalPath, journal, pieces, {}, kTexts, clock);
  ASSERT_TRUE(backup.ok) << backup.reason;

  const struct {
    const char* what;
    std::filesystem::path path;
    RangeSet ext, intFlash;
  } cases[] = {
      {"an incomplete backup", backup.path, {{0, 0x2000}}, {{0x1000, 0x2000}}},
      {"any ECU file: whole", WrittenFile(), {{0, kExtSize}}, {{0, kIntSize}}},
  };
  for (const auto& c : cases) {
    RestoreSource source;
    ASSERT_FALSE(Load(c.path, source)) << c.what;
    // A backup made from a journal still loads as an ECU file, not as a journal.
    EXPECT_FALSE(source.journal);
    EXPECT_EQ(source.family, 2u) << c.what;
    ASSERT_NE(source.Find(rtExternalFlash), nullptr) << c.what;
    EXPECT_EQ(source.Find(rtExternalFlash)->held, c.ext) << c.what;
    EXPECT_EQ(source.Find(rtInternalFlash)->held, c.intFlash) << c.what;
    EXPECT_TRUE(source.Find(rtSerialEeprom)->Whole()) << c.what;
  }
  RestoreSource fromBackup;
  ASSERT_FALSE(Load(backup.path, fromBackup));
  Bytes previousExt = kPreviousExt;
  std::copy(kWrittenExt.begin(), kWrittenExt.begin() + 0x1000, previousExt.begin());
  ExpectHeld(fromBackup, rtExternalFlash, {{0, 0x2000}}, previousExt);
  ExpectHeld(fromBackup, rtSerialEeprom, {{0, kEepromSize}}, kPreviousEeprom);
}

TEST_F(RestoreSourceTest, SourcesItCannotTakeAreRefusedWithTheirReason) {
  SaveWrittenFile(kWrittenExt);
  const auto journalPath = WriteJournal();
  const Bytes journal = LoadWholeFile(journalPath).value();
  Bytes newer = journal;
  newer[8] = 9;  // version
  Bytes damagedHeader = journal;
  damagedHeader[20] ^= 0x01;  // the job, under the header's CRC
  // Header() matches the header the journal was created with, so its encoded length ends exactly
  // where the first record begins.
  Bytes headerOnly(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(EncodeJournalHeader(Header()).size()));
  const Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  // An incomplete backup whose list of lacking ranges is damaged holds nothing for sure.
  JournalContent content;
  ASSERT_EQ(ReadBackupJournal(journal, content), JournalReadStatus::Ok);
  VirtualClock clock;
  // No written pieces are passed, so sector 0 also lacks and the backup carries a list of lacking
  // ranges to damage.
  const BackupResult backup = SaveBackupFile(journalPath, content, {}, {}, kTexts, clock);
  ASSERT_TRUE(backup.ok);
  Bytes lacksDamaged = LoadWholeFile(backup.path).value();
  // Walk the records (20-byte headers, the payload's length at 12) to the list's payload.
  std::size_t at = 0;
  // The loop stops at the record whose type byte, at offset 4, is rtBackupLacks. If no such record
  // exists, `at` runs past the end and the assertion below fails.
  while (at + kRecordHeaderSize <= lacksDamaged.size() && lacksDamaged[at + 4] != rtBackupLacks) {
    // The payload length is read little-endian from bytes 12 to 15 of the record header.
    const auto length = static_cast<std::size_t>(lacksDamaged[at + 12] | lacksDamaged[at + 13] << 8 |
                                                 lacksDamaged[at + 14] << 16 | lacksDamaged[at + 15] << 24);
    at += kRecordHeaderSize + length;
  }
  ASSERT_LT(at + kRecordHeaderSize, lacksDamaged.size());
  // One bit in the list's payload is flipped. The loader then refuses the whole backup rather than
  // trusting any part of a damaged list.
  lacksDamaged[at + kRecordHeaderSize + 2] ^= 0x10;
  ASSERT_TRUE(SaveFileSafely(dir_ / "lacks-damaged.ktr", lacksDamaged).ok);

  // The bytes differ between cases, but each detail is prefixed with the path handed to
  // LoadRestoreSource.
  const std::string p = PathToUtf8(journalPath) + ": ";
  const struct {
    const char* what;
    Bytes bytes;
    const char* headline;
    std::string detail;
  } cases[] = {
      {"neither a journal nor an ECU file", text, "Incorrect ECU File (E17)", p + "neither a backup journal nor an ECU file"},
      {"an empty file", {}, "Incorrect ECU File (E17)", p + "empty file"},
      {"a newer journal", newer, "Incorrect ECU File (E17)", p + "a backup journal of a newer program version"},
      {"a damaged journal header", damagedHeader, "File not valid! (E20)",
       p + "the backup journal's header is damaged or cut short: its job erased nothing"},
      {"a journal cut inside its header", Bytes(journal.begin(), journal.begin() + 40), "File not valid! (E20)",
       p + "the backup journal's header is damaged or cut short: its job erased nothing"},
      {"a journal without records", headerOnly, "Incorrect ECU File (E17)", p + "it holds nothing to write back"},
  };
  for (const auto& c : cases) {
    RestoreSource source;
    const auto refusal = LoadRestoreSource(journalPath, c.bytes, kTexts, source);
    ASSERT_TRUE(refusal) << c.what;
    EXPECT_EQ(kTexts.GetErrorText(refusal->headline), c.headline) << c.what;
    EXPECT_EQ(refusal->detail, c.detail) << c.what;
  }
  RestoreSource source;
  const auto refusal = Load(dir_ / "lacks-damaged.ktr", source);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(kTexts.GetErrorText(refusal->headline), "File not valid! (E20)");
  EXPECT_EQ(refusal->detail, PathToUtf8(dir_ / "lacks-damaged.ktr") + ": Incomplete backup, it lacks: record damaged");
}

TEST_F(RestoreSourceTest, AnotherFamilysSourceOrAMemoryOfAnotherSizeDoesNotFitTheEcu) {
  SaveWrittenFile(kWrittenExt);
  RestoreSource source;
  ASSERT_FALSE(Load(WriteJournal(3), source));
  // The path only appears in the details; the mismatch check reads no file.
  const std::filesystem::path path = "/b/golf.journal";
  const std::vector<JournalMemory> ecu = {{rtExternalFlash, kExtSize}, {rtInternalFlash, kIntSize},
                                          {rtSerialEeprom, kEepromSize}};
  // The source is of family 3 while the ECU is family 2, so the family check refuses it before any
  // size is compared.
  const auto other = RestoreSourceMismatch(path, source, 2, ecu, kTexts);
  ASSERT_TRUE(other);
  EXPECT_EQ(kTexts.GetErrorText(other->headline), "Incorrect ECU File (E17)");
  EXPECT_EQ(other->detail,
            "/b/golf.journal: This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 EDC16 Audi VW)");
  // The same family and the same memory list fit, so no refusal is returned.
  EXPECT_FALSE(RestoreSourceMismatch(path, source, 3, ecu, kTexts));

  const std::vector<JournalMemory> smaller = {{rtExternalFlash, kExtSize}, {rtInternalFlash, kIntSize / 2},
                                              {rtSerialEeprom, kEepromSize}};
  // The ECU's internal flash is 0x2000 / 2 = 4096 bytes against the source's 8192, which is a size
  // error (E16) rather than a family error.
  const auto size = RestoreSourceMismatch(path, source, 3, smaller, kTexts);
  ASSERT_TRUE(size);
  EXPECT_EQ(kTexts.GetErrorText(size->headline), "File size error (E16)");
  EXPECT_EQ(size->detail, "/b/golf.journal: Internal Flash: expected 4096 bytes, found 8192");
  const std::vector<JournalMemory> noEeprom = {{rtExternalFlash, kExtSize}, {rtInternalFlash, kIntSize}};
  // A memory the ECU does not list is reported as expected 0 bytes.
  const auto missing = RestoreSourceMismatch(path, source, 3, noEeprom, kTexts);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->detail, "/b/golf.journal: Serial EEPROM: expected 0 bytes, found 512");
}

}  // namespace
}  // namespace quorix
