/*
 * Tests the backup taken before a write job: the information fields a backup file carries, the
 * journal that keeps each sector's earlier contents as the job goes, and the .ktr built from that
 * journal once read back from disk. A Job makes two external flash images that differ in one
 * sector, serial EEPROM contents and the .ktr that is written. RunAndBackUp journals a chosen
 * number of sectors and saves the backup, so complete and incomplete backups are made the same
 * way. The lines for dropped records and the choice of backup folder are tested on their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "ecufile/BackupPlace.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/BackupFile.h"
#include "sequences/FileInfoReport.h"
#include "testkit/RandomBytes.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RandomBytes;
using testing::TestDirectory;

// Texts of language 1 from the source tree's languages folder; the report and notes wording
// expected below is what these texts give.
const Texts kTexts(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", 1);

// The ECU as it was before the job; the extracted EcuHw and EcuSw here, not the written file's,
// become the backup's ECU numbers.
BackupEcuFacts Facts() {
  BackupEcuFacts facts;
  facts.family = 2;
  facts.familyName = "EDC16 Audi VW";
  facts.microcontrollerName = "MPC555/6";
  facts.externalFlashName = "Am29BL802C";
  facts.externalFlashWiring = DataLines::Edc16;
  facts.userId = "1834022917-K7QZD";
  facts.fileNumber = "41";
  facts.extracted[info::EcuHw] = "0281012113";
  facts.extracted[info::EcuSw] = "1037369261";
  return facts;
}

// Every field gets its own "written i" text, so a test can tell which fields the backup copied;
// Modified is "1" so the backup's "0" shows it was set anew.
InfoFields WrittenInfo() {
  InfoFields fields;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = "written " + std::to_string(i);
  fields[info::ChassisNumber] = "WVWZZZ1KZ6W000001$$$01";
  fields[info::Modified] = "1";
  return fields;
}

TEST(BackupFile, ItsInformationIsTheVehiclesAndTheEcusAsTheyWereBeforeTheJob) {
  const InfoFields written = WrittenInfo();
  const InfoFields info =
      BackupInfoFields(&written, "/tunes/golf stage 1.ktr", Facts(), "02/01/2026", "03:04:05", kTexts);
  for (const std::size_t kept : {info::Brand, info::Model, info::Version, info::LicensePlate, info::ChassisNumber,
                                 info::CustomerName, info::CustomerSurname, info::SystemType, info::EngineType})
    EXPECT_EQ(info[kept], written[kept]) << kept;
  // The written file's own ECU numbers describe its software, not what the ECU held.
  EXPECT_EQ(info[info::EcuHw], "0281012113$$$01");
  EXPECT_EQ(info[info::EcuSw], "1037369261$$$01");
  EXPECT_EQ(info[info::EcuUpgSw], "");
  EXPECT_EQ(info[info::SparePart], "");
  // Only the file name of the written path appears in the notes, followed by the date and time
  // passed in.
  EXPECT_EQ(info[info::Notes], "Before writing golf stage 1.ktr on 02/01/2026 03:04:05");
  EXPECT_EQ(info[info::Date], "02/01/2026");
  EXPECT_EQ(info[info::Time], "03:04:05");
  EXPECT_EQ(info[info::FamilyNumber], "2");
  EXPECT_EQ(info[info::FamilyName], "EDC16 Audi VW");
  // The backup holds the ECU's unmodified contents, so Modified is reset whatever the written file
  // said.
  EXPECT_EQ(info[info::Modified], "0");
  EXPECT_EQ(info[info::ExternalFlash], "Am29BL802C");
  EXPECT_EQ(info[info::ExternalFlashMode], "1");
  EXPECT_EQ(info[info::Microcontroller], "MPC555/6");
  EXPECT_EQ(info[info::UserId], "1834022917-K7QZD");
  EXPECT_EQ(info[info::FileNumber], "41");
  EXPECT_EQ(info[info::ProgramVersion], "1.0.0.355");
  EXPECT_EQ(info[info::KtrVersion], "2.1");

  // A later restore runs from another folder: the journal names the written file absolutely.
  const JournalHeader header = BackupJournalHeader(BackupJob::WriteExternalFlash, {{rtExternalFlash, 0x100000}},
                                                   "golf.bin", {}, true, std::chrono::system_clock::now(), Facts(),
                                                   kTexts);
  // A relative written file name is made absolute against the current folder when the header is
  // built.
  EXPECT_EQ(header.writtenFile, std::filesystem::current_path() / "golf.bin");
  EXPECT_TRUE(header.edc16FileView);
  // No written information was passed ({}), so the vehicle fields stay empty while the notes still
  // name the file.
  EXPECT_EQ(header.backupInfo[info::Brand], "") << "a raw image says nothing of the vehicle";
  EXPECT_EQ(header.backupInfo[info::Notes].rfind("Before writing golf.bin on ", 0), 0u);
}

struct Job {
  // Fixed seeds 41 to 43 give distinct contents that are the same on every run; 0x100000 bytes is
  // the whole external flash.
  Bytes before = RandomBytes(0x100000, 41);  // the ECU's external flash (microcontroller view)
  Bytes after;                               // what Write ECU programs
  Bytes eepromBefore = RandomBytes(4096, 42);
  Bytes eepromAfter = RandomBytes(4096, 43);
  Bytes writtenFile;                         // the .ktr written
  Job() {
    after = before;
    // One flipped bit at 0x4000 makes sector 1 (0x4000..0x5FFF in RunAndBackUp's table) the only
    // sector that differs, so it alone has its earlier bytes journaled.
    after[0x4000] ^= 1;  // sector 1
    EcuFileContent content;
    content.externalFlash = std::span<const std::uint8_t>(after);
    content.serialEeprom = std::span<const std::uint8_t>(eepromAfter);
    content.info = WrittenInfo();
    VirtualClock clock;
    EXPECT_TRUE(BuildEcuFile(content, clock, writtenFile));
  }
};

// A Write ECU journals sectors 0..`upTo` of the external flash (sector 1 differs), and the
// serial EEPROM when `eeprom`; the backup is built from the journal as read from the disk.
BackupResult RunAndBackUp(const TestDirectory& dir, const Job& job, std::uint32_t upTo, bool eeprom,
                          JournalContent& content) {
  // A fixed time point keeps the header's date and time the same on every run; the tests compare
  // notes with journal.header.date and time instead of literal text.
  const JournalHeader header =
      BackupJournalHeader(BackupJob::WriteEcu, {{rtExternalFlash, 0x100000}, {rtSerialEeprom, 4096}},
                          dir / "golf stage 1.ktr", job.writtenFile, false,
                          std::chrono::system_clock::time_point(std::chrono::seconds(1767323045)), Facts(), kTexts);
  BackupJournal journal;
  EXPECT_TRUE(journal.Create(dir / "backups", header));
  // Sector bounds as start and end offsets, end exclusive; upTo indexes this table, so 3 covers up
  // to 0x1FFFF and 1 stops at 0x5FFF.
  const std::uint32_t sectors[][2] = {{0, 0x4000}, {0x4000, 0x6000}, {0x6000, 0x8000}, {0x8000, 0x20000}};
  for (std::uint32_t s = 0; s <= upTo; ++s) {
    const auto [start, end] = sectors[s];
    const auto before = std::span<const std::uint8_t>(job.before).subspan(start, end - start);
    const auto after = std::span<const std::uint8_t>(job.after).subspan(start, end - start);
    // A sector equal in both images is journaled as the same as the written file, without its
    // bytes; a differing one keeps the bytes it had before.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())
                    ? journal.AppendSameAsFile(rtExternalFlash, start, after)
                    : journal.AppendPrevious(rtExternalFlash, start, before));
  }
  if (eeprom) {
    EXPECT_TRUE(journal.AppendPrevious(rtSerialEeprom, 0, job.eepromBefore));
  }
  EXPECT_TRUE(journal.Finish());
  // Reading it back through ReadBackupJournal means the header used from here on, dates included,
  // is the one parsed from disk.
  const auto bytes = LoadWholeFile(journal.Path());
  EXPECT_TRUE(bytes && ReadBackupJournal(*bytes, content) == JournalReadStatus::Ok);
  std::vector<Bytes> storage;
  // The two pieces are the written file's external flash and serial EEPROM, standing in for every
  // sector journaled as the same as the file; storage stays in scope while they are used.
  const std::vector<MemoryPiece> written = WrittenPieces(content.header, job.writtenFile, storage);
  EXPECT_EQ(written.size(), 2u);
  // The link still works: the sectors not reached are read at the end.
  const std::vector<MemoryPiece> atEnd = {{rtExternalFlash, 0x20000, std::span<const std::uint8_t>(job.before).subspan(0x20000)}};
  VirtualClock clock;
  // Only a run that reached all four sectors passes atEnd, the bytes from 0x20000 on; with upTo 1
  // nothing past 0x5FFF is known.
  return SaveBackupFile(journal.Path(), content, written, upTo == 3 ? atEnd : std::vector<MemoryPiece>{}, kTexts,
                        clock);
}

TEST(BackupFile, ACompleteBackupIsAnEcuFileOfWhatTheEcuHeld) {
  TestDirectory dir("quorix-backup");
  const Job job;
  JournalContent journal;
  // All four sectors plus the EEPROM cover every byte: sectors 0, 2 and 3 from the written file,
  // sector 1 from the journal, the rest from atEnd.
  const BackupResult result = RunAndBackUp(dir, job, 3, true, journal);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_TRUE(result.lacking.empty());
  EXPECT_EQ(result.path.parent_path(), dir / "backups");
  EXPECT_EQ(result.path.extension(), ".ktr");
  // The backup is named after the written file's stem followed by "-before-".
  EXPECT_EQ(PathToUtf8(result.path.stem()).find("golf stage 1-before-"), 0u);
  // The stem must survive a round trip through UTF-8, so the name holds nothing the conversion
  // loses.
  EXPECT_EQ(result.path.stem(), PathFromUtf8(PathToUtf8(result.path.stem())));
  const auto file = LoadWholeFile(result.path);
  ASSERT_TRUE(file);
  Bytes image;
  ASSERT_TRUE(ReadRecord(*file, rtExternalFlash, image));
  EXPECT_TRUE(image == job.before);
  ASSERT_TRUE(ReadRecord(*file, rtSerialEeprom, image));
  EXPECT_TRUE(image == job.eepromBefore);
  EXPECT_FALSE(RecordExists(*file, rtInternalFlash));
  const FileInfo info = LoadEcuFileInfo(*file, false, kTexts);
  ASSERT_TRUE(info.loaded);
  EXPECT_FALSE(info.damaged);
  EXPECT_EQ(info.fields[info::Notes], "Before writing golf stage 1.ktr on " + journal.header.date + " " +
                                          journal.header.time);
  // The log opens with an empty line, then the path; a complete backup adds nothing after it.
  EXPECT_EQ(BackupLogLines(result, kTexts),
            (std::vector<std::string>{"", "Backup of the replaced data: " + PathToUtf8(result.path)}));
}

TEST(BackupFile, AnIncompleteBackupSaysWhatItLacksInItsNameNotesAndReport) {
  TestDirectory dir("quorix-backup");
  const Job job;
  JournalContent journal;
  // Sectors 0 and 1 only, and no EEPROM, so the backup lacks everything from 0x6000 on and the
  // whole EEPROM.
  const BackupResult result = RunAndBackUp(dir, job, 1, false, journal);
  ASSERT_TRUE(result.ok) << result.reason;
  // "-incomplete.ktr" is 15 characters, so finding it at size minus 15 means the name ends with
  // it.
  EXPECT_EQ(PathToUtf8(result.path.filename()).find("-incomplete.ktr"),
            PathToUtf8(result.path.filename()).size() - 15);
  // The flash gap is 0x100000 - 0x6000 = 0xFA000 = 1024000 bytes, shown with the inclusive end
  // 0xFFFFF; the EEPROM lacks all 4096 of its bytes.
  const std::string lacks =
      "Incomplete backup, it lacks: External Flash 0x00006000..0x000FFFFF (1024000 bytes); "
      "Serial EEPROM 0x00000000..0x00000FFF (4096 bytes)";
  const auto file = LoadWholeFile(result.path);
  ASSERT_TRUE(file);
  const FileInfo info = LoadEcuFileInfo(*file, false, kTexts);
  ASSERT_TRUE(info.loaded);
  EXPECT_NE(std::find(info.lines.begin(), info.lines.end(), lacks), info.lines.end());
  EXPECT_EQ(info.fields[info::Notes], "Before writing golf stage 1.ktr on " + journal.header.date + " " +
                                          journal.header.time + "\r\n" + lacks);
  const auto log = BackupLogLines(result, kTexts);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], lacks);
  Bytes image;
  ASSERT_TRUE(ReadRecord(*file, rtExternalFlash, image));
  // Only the first 0x6000 bytes are compared, as nothing beyond them was journaled.
  EXPECT_TRUE(std::equal(job.before.begin(), job.before.begin() + 0x6000, image.begin()));
}

// write-ext of a raw image in the EDC16 file view: the job programmed it encoded, and so must
// the bytes that stand in for the sectors tested equal.
TEST(BackupFile, ARawImageInTheEdc16ViewIsTakenAsTheJobProgrammedIt) {
  const Bytes programmed = RandomBytes(0x100000, 5);
  Bytes fileView = programmed;
  // fileView is the decoded form of the programmed bytes, as a raw image in the EDC16 file view
  // holds them.
  Edc16Decode(fileView);
  JournalHeader header;
  header.memories = {{rtExternalFlash, 0x100000}};
  std::vector<Bytes> storage;
  header.edc16FileView = true;
  // With edc16FileView set, WrittenPieces encodes the view back, giving exactly the bytes the job
  // programmed.
  auto pieces = WrittenPieces(header, fileView, storage);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(std::equal(programmed.begin(), programmed.end(), pieces[0].bytes.begin()));
  header.edc16FileView = false;
  pieces = WrittenPieces(header, fileView, storage);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(std::equal(fileView.begin(), fileView.end(), pieces[0].bytes.begin()));
  header.memories[0].size = 0x200000;
  EXPECT_TRUE(WrittenPieces(header, fileView, storage).empty()) << "an image of another size stands for nothing";
}

TEST(BackupFile, ADroppedRecordIsNamedByItsRangeOrItsPlaceInTheJournal) {
  DroppedRecord known;
  known.rangeKnown = true;
  known.memory = rtExternalFlash;
  known.range = {0x10000, 0x12000};
  // The range end is exclusive: 0x10000..0x12000 is shown as 0x00010000..0x00011FFF, 8192 bytes,
  // and a record left at its default reason reads as cut short.
  EXPECT_EQ(DroppedRecordLine(known, "/b/x.journal", kTexts),
            "External Flash 0x00010000..0x00011FFF (8192 bytes): left out of the journal (cut short)");
  DroppedRecord unknown;
  // Without a known range the line names the journal file and the byte offset of the damaged
  // record.
  unknown.why = DroppedRecord::Why::Damaged;
  unknown.fileOffset = 1234;
  EXPECT_EQ(DroppedRecordLine(unknown, "/b/x.journal", kTexts),
            "/b/x.journal: an incomplete record at byte 1234: left out of the journal (record damaged)");
}

TEST(BackupPlace, BesideTheEcuFilesElseInTheUsersDataFolder) {
  TestDirectory dir("quorix-backup");
  { std::ofstream(dir / "a file") << "x"; }
  // Nothing can be created below "a file", a regular file, which is how a folder is made
  // unwritable here.
  const struct {
    const char* what;
    std::filesystem::path ecuFiles, userData;
    bool ok;
    std::filesystem::path chosen;
  } cases[] = {
      {"the ECU files' folder can be written", dir / "KTR", dir / "user", true, dir / "KTR" / "backups"},
      {"it cannot", dir / "a file" / "KTR", dir / "user", true, dir / "user" / "backups"},
      {"neither can", dir / "a file" / "KTR", dir / "a file" / "user", false, dir / "a file" / "KTR" / "backups"},
      {"no user data folder", dir / "a file" / "KTR", "", false, dir / "a file" / "KTR" / "backups"},
  };
  // When neither folder can be written, ok is false and folder still names the ECU files' backups
  // folder.
  for (const auto& c : cases) {
    const BackupFolderChoice choice = ChooseBackupFolder(c.ecuFiles, c.userData);
    EXPECT_EQ(choice.ok, c.ok) << c.what << ": " << choice.reason;
    EXPECT_EQ(choice.folder, c.chosen) << c.what;
    if (c.ok) {
      EXPECT_TRUE(std::filesystem::is_directory(choice.folder)) << c.what;
      // Writability is tested with a probe that is removed afterwards, so the new folder is empty.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(choice.folder), {}), 0) << "the probe is gone";
    } else {
      // Each folder tried, with the system's reason.
      EXPECT_NE(choice.reason.find(PathToUtf8(c.ecuFiles / "backups") + ": "), std::string::npos) << choice.reason;
      // An empty user data path is not tried, so only the ECU files' folder appears in the reason.
      if (!c.userData.empty()) {
        EXPECT_NE(choice.reason.find(PathToUtf8(c.userData / "backups") + ": "), std::string::npos) << choice.reason;
      }
    }
  }
}

}  // namespace
}  // namespace quorix
