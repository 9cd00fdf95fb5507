#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/ChipTable.h"
#include "platform/Clock.h"
#include "testkit/RandomBytes.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RandomBytes;

// A memory's image with the sectors or blocks a write job walks.
struct Memory {
  std::uint16_t type;
  std::vector<ByteRange> units;
  Bytes before;  // what the ECU held (A)
  Bytes file;    // what the job writes (B)
};

std::vector<ByteRange> ChipUnits(const ChipTraits& chip) {
  std::vector<ByteRange> units;
  for (std::uint32_t s = 0; s < SectorCountOf(chip.sectors); ++s) {
    const SectorPlace place = FindSector(chip.sectors, s);
    units.push_back({place.offset, place.offset + place.size});
  }
  return units;
}

// B differs from A in a few units of every memory (the whole serial EEPROM is one unit).
std::vector<Memory> SampleJob() {
  std::vector<Memory> memories;
  Memory ext{rtExternalFlash, ChipUnits(kAm29BL802CTraits), RandomBytes(0x100000, 11), {}};
  ext.file = ext.before;
  for (const std::size_t sector : {0u, 3u, 8u}) ext.file[ext.units[sector].start + 17] ^= 0x5A;
  memories.push_back(ext);
  Memory intFlash{rtInternalFlash, {}, RandomBytes(0x71000, 12), {}};
  for (std::uint32_t b = 0; b < 14; ++b) intFlash.units.push_back({b * 0x8000, (b + 1) * 0x8000});
  intFlash.units.push_back({0x70000, 0x71000});  // the configuration block, read before block 0's erase
  intFlash.file = intFlash.before;
  for (const std::size_t block : {0u, 5u, 14u}) intFlash.file[intFlash.units[block].start + 3] ^= 0x01;
  memories.push_back(intFlash);
  Memory eeprom{rtSerialEeprom, {{0, 4096}}, RandomBytes(4096, 13), RandomBytes(4096, 14)};
  memories.push_back(eeprom);
  return memories;
}

JournalHeader HeaderOf(const std::vector<Memory>& memories) {
  JournalHeader header;
  header.family = 2;
  for (const Memory& m : memories) header.memories.push_back({m.type, static_cast<std::uint32_t>(m.before.size())});
  return header;
}

// What a program worker journals, unit by unit, up to `limit` records (a power cut after them);
// `ecuAtEnd` receives the memories as the job left them (units reached hold the file's bytes).
JournalContent RunJob(const std::vector<Memory>& memories, std::size_t limit, std::vector<Bytes>& ecuAtEnd,
                      RangeSet* reached = nullptr, std::uint16_t reachedType = 0) {
  JournalContent journal;
  journal.header = HeaderOf(memories);
  ecuAtEnd.clear();
  for (const Memory& m : memories) {
    Bytes ecu = m.before;
    for (const ByteRange& unit : m.units) {
      if (journal.records.size() == limit) break;
      const auto before = std::span<const std::uint8_t>(m.before).subspan(unit.start, unit.Size());
      const auto file = std::span<const std::uint8_t>(m.file).subspan(unit.start, unit.Size());
      JournalRecord record;
      record.memory = m.type;
      record.range = unit;
      if (std::equal(before.begin(), before.end(), file.begin())) {
        record.kind = JournalRecordKind::SameAsFile;
        record.contentCrc = Crc32(file);
      } else {
        record.kind = JournalRecordKind::Previous;
        record.data.assign(before.begin(), before.end());
        record.contentCrc = Crc32(before);
        std::copy(file.begin(), file.end(), ecu.begin() + unit.start);  // erased and rewritten
      }
      journal.records.push_back(std::move(record));
      if (reached != nullptr && m.type == reachedType) reached->Add(unit);
    }
    ecuAtEnd.push_back(std::move(ecu));
  }
  return journal;
}

std::vector<MemoryPiece> Pieces(const std::vector<Memory>& memories, const std::vector<Bytes>& images) {
  std::vector<MemoryPiece> pieces;
  for (std::size_t i = 0; i < memories.size(); ++i) pieces.push_back({memories[i].type, 0, images[i]});
  return pieces;
}

// A file holds its images in the format's order, a journal in the job's: compared by memory.
std::vector<MemoryRanges> ByType(std::vector<MemoryRanges> list) {
  std::sort(list.begin(), list.end(), [](const MemoryRanges& a, const MemoryRanges& b) { return a.type < b.type; });
  return list;
}

std::vector<Bytes> Files(const std::vector<Memory>& memories) {
  std::vector<Bytes> files;
  for (const Memory& m : memories) files.push_back(m.file);
  return files;
}

// The backup is what the ECU held, however far the job got: what the journal holds, the written
// file for the units tested equal, and for the rest what the ECU reads at the end. Units the job
// rewrote read the file's bytes at the end, so they must come from the journal.
TEST(BackupImages, AssembledFromAJournalTheyAreWhatTheEcuHeldBefore) {
  const std::vector<Memory> memories = SampleJob();
  const std::vector<Bytes> files = Files(memories);
  const std::size_t allRecords = 9 + 15 + 1;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{9}, std::size_t{12},
                                std::size_t{24}, allRecords}) {
    std::vector<Bytes> ecuAtEnd;
    const JournalContent journal = RunJob(memories, cut, ecuAtEnd);
    const AssembledBackup backup = AssembleBackup(journal, Pieces(memories, files), Pieces(memories, ecuAtEnd));
    ASSERT_EQ(backup.memories.size(), memories.size());
    EXPECT_TRUE(backup.Complete()) << "cut after " << cut;
    for (std::size_t i = 0; i < memories.size(); ++i)
      EXPECT_TRUE(backup.memories[i].image == memories[i].before) << "memory " << memories[i].type << ", cut " << cut;
  }
}

// With the link lost nothing is read at the end: the backup holds exactly what the journal
// holds, and says what it lacks.
TEST(BackupImages, WithoutTheEndReadTheyHoldExactlyTheJournalsRanges) {
  const std::vector<Memory> memories = SampleJob();
  const std::vector<Bytes> files = Files(memories);
  std::vector<Bytes> ecuAtEnd;
  RangeSet reached;
  const JournalContent journal = RunJob(memories, 12, ecuAtEnd, &reached, rtExternalFlash);
  const AssembledBackup backup = AssembleBackup(journal, Pieces(memories, files));
  EXPECT_FALSE(backup.Complete());
  const BackupMemory& ext = backup.memories[0];
  EXPECT_EQ(ext.held, reached) << "all 9 sectors";
  const BackupMemory& intFlash = backup.memories[1];
  EXPECT_EQ(intFlash.held, (RangeSet{{0, 3 * 0x8000}}));
  EXPECT_TRUE(backup.memories[2].held.Empty());
  for (const BackupMemory& memory : backup.memories) {
    const Bytes& before = memory.type == rtExternalFlash ? memories[0].before
                          : memory.type == rtInternalFlash ? memories[1].before
                                                           : memories[2].before;
    for (const ByteRange& range : memory.held.Ranges())
      EXPECT_TRUE(std::equal(before.begin() + range.start, before.begin() + range.end, memory.image.begin() + range.start));
    for (const ByteRange& range : memory.Lacking().Ranges())
      EXPECT_TRUE(std::all_of(memory.image.begin() + range.start, memory.image.begin() + range.end,
                              [](std::uint8_t b) { return b == 0xFF; }));
  }
  const std::vector<MemoryRanges> lacking = backup.Lacking();
  ASSERT_EQ(lacking.size(), 2u);
  EXPECT_EQ(lacking[0], (MemoryRanges{rtInternalFlash, 0x71000, RangeSet{{3 * 0x8000, 0x71000}}}));
  EXPECT_EQ(lacking[1], (MemoryRanges{rtSerialEeprom, 4096, RangeSet{{0, 4096}}}));
}

TEST(BackupImages, TheFirstRecordOfARangeHoldsItsPreviousContent) {
  // A sector erased, found wanting and read again before a second erase: the second read is of
  // half-programmed bytes, never the previous content.
  JournalContent journal;
  journal.header.memories = {{rtExternalFlash, 0x4000}};
  const Bytes first = RandomBytes(0x2000, 1);
  const Bytes second = RandomBytes(0x2000, 2);
  journal.records.push_back({JournalRecordKind::Previous, rtExternalFlash, {0x2000, 0x4000}, Crc32(first), first, 0});
  journal.records.push_back({JournalRecordKind::Previous, rtExternalFlash, {0x2000, 0x4000}, Crc32(second), second, 0});
  const Bytes atEnd(0x4000, 0x00);
  const MemoryPiece end[] = {{rtExternalFlash, 0, atEnd}};
  const AssembledBackup backup = AssembleBackup(journal, {}, end);
  ASSERT_TRUE(backup.Complete());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), backup.memories[0].image.begin() + 0x2000));
  EXPECT_TRUE(std::all_of(backup.memories[0].image.begin(), backup.memories[0].image.begin() + 0x2000,
                          [](std::uint8_t b) { return b == 0x00; }));
}

TEST(BackupImages, AWrittenFileChangedSinceTheJobGivesNothingForItsRanges) {
  const std::vector<Memory> memories = SampleJob();
  std::vector<Bytes> ecuAtEnd;
  const JournalContent journal = RunJob(memories, 9, ecuAtEnd);  // the external flash alone
  Bytes changed = memories[0].file;
  changed[0x20000] ^= 0xFF;  // in sector 4, tested equal
  std::vector<Bytes> files = Files(memories);
  files[0] = changed;
  const AssembledBackup backup = AssembleBackup(journal, Pieces(memories, files));
  ASSERT_EQ(backup.fileChanged.size(), 1u);
  EXPECT_EQ(backup.fileChanged[0], (MemoryRanges{rtExternalFlash, 0x100000, RangeSet{{0x20000, 0x40000}}}));
  EXPECT_FALSE(backup.memories[0].held.Intersects({0x20000, 0x40000}));
  EXPECT_TRUE(backup.memories[0].held.Covers({0x40000, 0x100000}));
}

TEST(BackupImages, AnIncompleteBackupFileSaysWhatItLacksAndKeepsItThroughChangeFileData) {
  const std::vector<Memory> memories = SampleJob();
  const std::vector<Bytes> files = Files(memories);
  std::vector<Bytes> ecuAtEnd;
  const JournalContent journal = RunJob(memories, 12, ecuAtEnd);
  const AssembledBackup backup = AssembleBackup(journal, Pieces(memories, files));
  InfoFields info;
  info[info::FamilyNumber] = "2";
  info[info::Brand] = "VW";
  VirtualClock clock;
  Bytes file;
  ASSERT_TRUE(BuildBackupEcuFile(backup, info, clock, file));

  std::vector<MemoryRanges> lacking;
  ASSERT_TRUE(LackingRangesOfFile(file, lacking));
  EXPECT_EQ(ByType(lacking), ByType(backup.Lacking()));
  std::vector<MemoryRanges> held;
  ASSERT_EQ(HeldRangesOfFile(file, held), HeldStatus::Ok);
  EXPECT_EQ(ByType(held), ByType(backup.Held()));
  Bytes image;
  ASSERT_TRUE(ReadRecord(file, rtExternalFlash, image));
  EXPECT_TRUE(image == memories[0].before);
  InfoFields read;
  ASSERT_TRUE(ReadInfoFields(file, read));
  EXPECT_EQ(read[info::Brand], "VW");

  InfoChange change;
  change.fields = read;
  change.fields[info::Brand] = "Audi";
  change.familyNumber = 2;
  Bytes rewritten;
  ASSERT_TRUE(RewriteInfoRecord(file, change, clock, rewritten));
  ASSERT_TRUE(LackingRangesOfFile(rewritten, lacking));
  EXPECT_EQ(ByType(lacking), ByType(backup.Lacking()));

  // A complete backup is a plain ECU file.
  std::vector<Bytes> end;
  const AssembledBackup whole = AssembleBackup(RunJob(memories, 100, end), Pieces(memories, files));
  ASSERT_TRUE(BuildBackupEcuFile(whole, info, clock, file));
  EXPECT_FALSE(RecordExists(file, rtBackupLacks));
  ASSERT_EQ(HeldRangesOfFile(file, held), HeldStatus::Ok);
  EXPECT_EQ(ByType(held), ByType(whole.Held()));
}

TEST(BackupImages, ADamagedListOfLackingRangesHoldsNothing) {
  const std::vector<MemoryRanges> lacking = {{rtExternalFlash, 0x100000, RangeSet{{0x1000, 0x2000}, {0x8000, 0x9000}}},
                                             {rtSerialEeprom, 4096, RangeSet{{0, 4096}}}};
  const Bytes encoded = EncodeLackingRanges(lacking);
  std::vector<MemoryRanges> decoded;
  ASSERT_TRUE(DecodeLackingRanges(encoded, decoded));
  EXPECT_EQ(decoded, lacking);
  for (std::size_t cut = 0; cut < encoded.size(); ++cut)
    EXPECT_FALSE(DecodeLackingRanges(std::span<const std::uint8_t>(encoded.data(), cut), decoded)) << cut;
  Bytes beyond = encoded;
  beyond[beyond.size() - 2] = 0x20;  // the EEPROM's range ends past its size
  EXPECT_FALSE(DecodeLackingRanges(beyond, decoded));

  VirtualClock clock;
  Bytes file;
  ASSERT_TRUE(WriteRecord(file, RandomBytes(64, 3), rmScrambled, rtExternalFlash, clock));
  ASSERT_TRUE(WriteRecord(file, Bytes{1, 2, 3}, rmScrambled, rtBackupLacks, clock));
  std::vector<MemoryRanges> held;
  EXPECT_EQ(HeldRangesOfFile(file, held), HeldStatus::LacksListDamaged);
  EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace quorix
