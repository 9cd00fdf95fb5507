// quorix-cli restore: what a backup journal or a backup ECU file holds, written back to a virtual
// ECU that holds something else since (image B): exactly the held ranges become the previous
// content (image A) again, every other byte stays as the ECU holds it.

#include <functional>

#include "cli/CliRun.h"
#include "ecufile/BackupImages.h"
#include "ecufile/BackupJournal.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"
#include "sequences/BackupFile.h"

namespace quorix::testing {
namespace {

using Image = std::vector<std::uint8_t>;

const Texts kTexts(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", 1);

struct SimMemory {
  std::uint16_t type;
  const char* file;    // as --sim-save-dir writes it
  const char* option;  // to start the virtual ECU with it
};
constexpr SimMemory kMemories[] = {{rtExternalFlash, "ext.bin", "--sim-ext"},
                                   {rtInternalFlash, "int.mpc", "--sim-int"},
                                   {rtSerialEeprom, "eeprom.e2p", "--sim-eeprom"}};

// What B changes of A: every bit inverted in these ranges (even bounds, so the external flash's
// EDC16 view, which moves bits within each 16-bit word, inverts the same bytes).
struct Change {
  std::uint16_t type;
  ByteRange range;
};
const std::vector<Change> kChanges = {
    {rtExternalFlash, {0x8000, 0x20000}},  // a whole sector and more
    {rtExternalFlash, {0x40000, 0x40100}},
    {rtInternalFlash, {0x10000, 0x10100}},
    {rtSerialEeprom, {0, 0x100}},
};

// A journal's record: `type`'s previous content over `range`.
struct Kept {
  std::uint16_t type;
  ByteRange range;
};

class CliRestoreTest : public CliTest {
protected:
  std::vector<std::string> Sim(const std::string& profile, std::vector<std::string> tail) const {
    tail.insert(tail.begin(), {"--adapter", "sim:" + profile});
    return tail;
  }

  // A: the virtual ECU as it starts (its memories in A/, its ECU file a.ktr); B: A changed by
  // kChanges, in B/.
  void MakeImages(const std::string& profile) {
    for (const char* left : {"A", "B", "a.ktr"}) std::filesystem::remove_all(Path(left));
    ASSERT_EQ(Run(Sim(profile, {"--sim-save-dir", "A", "read-ecu", "a.ktr"})).status, 0) << profile;
    std::filesystem::create_directories(Path("B"));
    for (const SimMemory& memory : kMemories) {
      Image image = Bytes(std::string("A/") + memory.file);
      if (image.empty()) continue;
      for (const Change& change : kChanges)
        if (change.type == memory.type)
          for (std::uint32_t at = change.range.start; at < change.range.end; ++at) image.at(at) ^= 0xFF;
      ASSERT_TRUE(SaveFileSafely(Path(std::string("B/") + memory.file), image).ok);
    }
  }

  // The images of a.ktr (the microcontroller's view, as journals and ECU files keep them).
  std::vector<std::pair<std::uint16_t, Image>> PreviousImages() {
    std::vector<std::pair<std::uint16_t, Image>> images;
    const Image file = Bytes("a.ktr");
    for (const SimMemory& memory : kMemories) {
      Image image;
      if (ReadRecord(file, memory.type, image)) images.emplace_back(memory.type, std::move(image));
    }
    return images;
  }

  // A Write ECU's journal of an ECU that held A, with the records `kept` (none: every memory
  // whole), as the job appended them. Returns its path.
  std::filesystem::path WriteJournal(std::uint32_t family, const std::vector<Kept>& kept) {
    const auto images = PreviousImages();
    JournalHeader header;
    header.family = family;
    header.job = BackupJob::WriteEcu;
    for (const auto& [type, image] : images)
      header.memories.push_back({type, static_cast<std::uint32_t>(image.size())});
    header.writtenFile = Path("stage1.ktr");
    header.startTime = 1767323045;
    header.date = "02/01/2026";
    header.time = "03:04:05";
    header.backupInfo[info::FamilyNumber] = std::to_string(family);
    std::filesystem::remove_all(Path("backups"));
    BackupJournal journal;
    EXPECT_TRUE(journal.Create(Path("backups"), header));
    for (const auto& [type, image] : images) {
      const std::span<const std::uint8_t> whole(image);
      if (kept.empty()) {
        EXPECT_TRUE(journal.AppendPrevious(type, 0, whole));
      }
      for (const Kept& k : kept) {
        if (k.type == type) {
          EXPECT_TRUE(journal.AppendPrevious(type, k.range.start, whole.subspan(k.range.start, k.range.Size())));
        }
      }
    }
    EXPECT_TRUE(journal.Finish());
    return journal.Path();
  }

  // The backup ECU file a job builds from `journal`.
  std::filesystem::path BackupOf(const std::filesystem::path& journal) {
    JournalContent content;
    EXPECT_EQ(ReadBackupJournal(LoadWholeFile(journal).value(), content), JournalReadStatus::Ok);
    VirtualClock clock;
    const BackupResult backup = SaveBackupFile(journal, content, {}, {}, kTexts, clock);
    EXPECT_TRUE(backup.ok) << backup.reason;
    return backup.path;
  }

  // restore of `source` on a virtual ECU holding B; its memories afterwards in `out`.
  CliResult Restore(const std::string& profile, const std::string& source, const std::string& out) {
    std::filesystem::remove_all(Path(out));
    std::vector<std::string> args = Sim(profile, {"--yes", "--sim-save-dir", out});
    for (const SimMemory& memory : kMemories)
      if (std::filesystem::exists(Path(std::string("B/") + memory.file)))
        args.insert(args.end(), {memory.option, std::string("B/") + memory.file});
    args.insert(args.end(), {"restore", source});
    return Run(args);
  }

  // Each memory in `out` is B with A in the `restored` ranges, and nothing else changed.
  void ExpectBWithAIn(const std::string& out, const std::vector<Kept>& restored, const std::string& what) {
    for (const SimMemory& memory : kMemories) {
      const Image a = Bytes(std::string("A/") + memory.file);
      Image expected = Bytes(std::string("B/") + memory.file);
      for (const Kept& k : restored)
        if (k.type == memory.type)
          std::copy(a.begin() + k.range.start, a.begin() + k.range.end, expected.begin() + k.range.start);
      const Image actual = Bytes(out + "/" + memory.file);
      ASSERT_EQ(actual.size(), expected.size()) << what << ": " << memory.file;
      const auto differs = std::mismatch(actual.begin(), actual.end(), expected.begin());
      EXPECT_TRUE(differs.first == actual.end())
          << what << ": " << memory.file << " differs first at 0x" << std::hex << (differs.first - actual.begin());
    }
  }
};

TEST_F(CliRestoreTest, ACompleteJournalOrBackupGivesBackExactlyWhatTheEcuHeld) {
  for (const auto& [profile, family] : {std::pair<std::string, std::uint32_t>{"family-2", 2}, {"family-96", 96}}) {
    MakeImages(profile);
    const auto journal = WriteJournal(family, {});
    const auto backup = BackupOf(journal);
    EXPECT_EQ(backup.extension(), ".ktr");
    EXPECT_EQ(backup.stem().string().find("incomplete"), std::string::npos);
    for (const auto& source : {journal, backup}) {
      const std::string what = profile + " " + source.filename().string();
      const CliResult restored = Restore(profile, PathToUtf8(source), "out");
      ASSERT_EQ(restored.status, 0) << what << "\n" << restored.out << restored.err;
      for (const SimMemory& memory : kMemories)
        EXPECT_EQ(Bytes(std::string("out/") + memory.file), Bytes(std::string("A/") + memory.file))
            << what << ": " << memory.file;
      EXPECT_EQ(restored.CountPrefix("Writing back: External Flash 0x00000000.."), 1u) << what << "\n" << restored.out;
      EXPECT_EQ(restored.CountPrefix("Incomplete backup"), 0u) << what;
      EXPECT_EQ(restored.Lines().back(), "POWER OFF") << what;
    }
  }
}

// Only the held ranges are written back: a whole sector, a few bytes inside another (the rest
// of that sector keeps the ECU's bytes), part of an internal flash block; the serial EEPROM,
// which the backup does not hold, is not written at all.
TEST_F(CliRestoreTest, APartialJournalOrBackupRewritesExactlyItsRanges) {
  MakeImages("family-2");
  const std::vector<Kept> kept = {{rtExternalFlash, {0x8000, 0x20000}},
                                  {rtExternalFlash, {0x40010, 0x40020}},
                                  {rtInternalFlash, {0x10000, 0x10080}}};
  const auto journal = WriteJournal(2, kept);
  const auto backup = BackupOf(journal);
  EXPECT_NE(backup.stem().string().find("-incomplete"), std::string::npos);
  for (const auto& source : {journal, backup}) {
    const std::string what = source.filename().string();
    const CliResult restored = Restore("family-2", PathToUtf8(source), "out");
    ASSERT_EQ(restored.status, 0) << what << "\n" << restored.out << restored.err;
    ExpectBWithAIn("out", kept, what);
    for (const char* line :
         {"Writing back: External Flash 0x00008000..0x0001FFFF (98304 bytes), 0x00040010..0x0004001F (16 bytes)",
          "Writing back: Internal Flash 0x00010000..0x0001007F (128 bytes)"})
      EXPECT_TRUE(restored.Has(line)) << what << ": " << line << "\n" << restored.out;
    EXPECT_EQ(restored.CountPrefix("Incomplete backup, it lacks: External Flash 0x00000000..0x00007FFF (32768 bytes), "
                                   "0x00020000..0x0004000F"),
              1u)
        << what << "\n" << restored.out;
    EXPECT_EQ(restored.CountPrefix("Writing back: Serial EEPROM"), 0u) << what;
  }
}

// A power cut while the last record was appended: that range was never erased, so the ECU
// still holds it; the records before it are written back, and the log names what was left out.
TEST_F(CliRestoreTest, AJournalTornInItsLastRecordRestoresTheWholeRecordsOnly) {
  MakeImages("family-2");
  const std::vector<Kept> kept = {{rtExternalFlash, {0x8000, 0x20000}}, {rtInternalFlash, {0x10000, 0x10100}}};
  const auto journal = WriteJournal(2, kept);
  const Image whole = LoadWholeFile(journal).value();
  const std::size_t last = whole.size() - (28 + 0x100);
  const std::string named = "Internal Flash 0x00010000..0x000100FF (256 bytes): left out of the journal (cut short)";
  const struct {
    std::size_t into;  // bytes of the last record left
    std::string line;
  } cuts[] = {
      {5, PathToUtf8(journal) + ": an incomplete record at byte " + std::to_string(last) +
              ": left out of the journal (cut short)"},
      {16, named},
      {28, named},
      {28 + 0xFF, named},
  };
  for (const auto& cut : cuts) {
    ASSERT_TRUE(SaveFileSafely(journal, Image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(last + cut.into)))
                    .ok);
    const std::string what = "cut " + std::to_string(cut.into) + " bytes into the last record";
    const CliResult restored = Restore("family-2", PathToUtf8(journal), "out");
    ASSERT_EQ(restored.status, 0) << what << "\n" << restored.out << restored.err;
    EXPECT_TRUE(restored.Has(cut.line)) << what << "\n" << restored.out;
    ExpectBWithAIn("out", {kept[0]}, what);
    EXPECT_EQ(restored.CountPrefix("Writing back: Internal Flash"), 0u) << what;
  }
}

TEST_F(CliRestoreTest, ASourceItRefusesExitsAsARefusedWriteEcuFileAndWritesNothing) {
  MakeImages("family-2");
  const auto journal = WriteJournal(2, {{rtExternalFlash, {0x8000, 0x20000}}});
  Image damaged = LoadWholeFile(journal).value();
  damaged[16] ^= 0x01;  // the family number, under the header's CRC
  ASSERT_TRUE(SaveFileSafely(Path("damaged.journal"), damaged).ok);
  ASSERT_TRUE(SaveFileSafely(Path("notes.txt"), Image{'n', 'o', 't', 'e', 's', '\n'}).ok);
  const auto bmw = WriteJournal(3, {{rtExternalFlash, {0x8000, 0x20000}}});
  ASSERT_TRUE(SaveFileSafely(Path("bmw.journal"), LoadWholeFile(bmw).value()).ok);
  ASSERT_EQ(Run({"--adapter", "sim:family-1", "read-ecu", "f1.ktr"}).status, 0);
  const std::string otherFamily = ": This file was read from an ECU of another family (file: ";

  const struct {
    const char* what;
    std::string file;
    std::string err;  // what standard error holds
  } cases[] = {
      {"neither a journal nor an ECU file", "notes.txt",
       "Incorrect ECU File (E17)\nnotes.txt: neither a backup journal nor an ECU file\n"},
      {"a damaged journal header", "damaged.journal",
       "File not valid! (E20)\ndamaged.journal: the backup journal's header is damaged or cut short: its job erased "
       "nothing\n"},
      {"another family's journal", "bmw.journal",
       "Incorrect ECU File (E17)\nbmw.journal" + otherFamily + "3 EDC16 Bmw, ECU: 2 EDC16 Audi VW)\n"},
      {"another family's ECU file", "f1.ktr", "Incorrect ECU File (E17)\nf1.ktr" + otherFamily + "1 "},
  };
  for (const auto& c : cases) {
    const CliResult write = Run(Args(kSim, {"--yes", "write-ecu", c.file}));
    const CliResult refused = Restore("family-2", c.file, "out");
    EXPECT_EQ(refused.status, 1) << c.what << "\n" << refused.out << refused.err;
    EXPECT_EQ(refused.status, write.status) << c.what;
    const std::string err = refused.err;
    EXPECT_NE(err.find(c.err.substr(0, c.err.find('\n') + 1)), std::string::npos) << c.what << "\n" << err;
    EXPECT_NE(err.find(c.err.substr(c.err.find('\n') + 1)), std::string::npos) << c.what << "\n" << err;
    EXPECT_TRUE(refused.Has("POWER ON")) << c.what;
    EXPECT_EQ(refused.CountPrefix("Writing back"), 0u) << c.what;
    EXPECT_EQ(refused.CountPrefix("Erasing"), 0u) << c.what;
    ExpectBWithAIn("out", {}, c.what);
  }
  EXPECT_EQ(Run(Args(kSim, {"restore"})).status, 2);
}

}  // namespace
}  // namespace quorix::testing
