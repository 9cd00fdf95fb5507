#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ecufile/BackupJournal.h"
#include "ecufile/EcuRecords.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "testkit/RandomBytes.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RandomBytes;
using testing::TestDirectory;

JournalHeader SampleHeader() {
  JournalHeader header;
  header.family = 2;
  header.job = BackupJob::WriteEcu;
  header.edc16FileView = true;
  header.memories = {{rtExternalFlash, 0x100000}, {rtInternalFlash, 0x71000}, {rtSerialEeprom, 4096}};
  header.writtenFile = "/home/tuner/golf stage 1.ktr";
  header.startTime = 1767323045;  // 2026-01-02 03:04:05 UTC
  header.date = "02/01/2026";
  header.time = "03:04:05";
  for (std::size_t i = 0; i < header.backupInfo.size(); ++i) header.backupInfo[i] = "field " + std::to_string(i);
  header.backupInfo[info::Notes] = "two\r\nlines, caff\u00E8";
  return header;
}

// "20260102-030405" in the local time zone.
std::string LocalStamp(std::int64_t seconds) {
  const std::tm local = LocalCalendarTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

struct Appended {
  JournalRecordKind kind;
  std::uint16_t memory;
  std::uint32_t offset;
  Bytes bytes;
};

// What a Write ECU on an EDC16 board journals: a differing sector, a sector tested equal, the
// configuration block before block 0 is erased, the EEPROM before its first page, a sector read
// at the end.
std::vector<Appended> SampleRecords() {
  return {
      {JournalRecordKind::Previous, rtExternalFlash, 0x8000, RandomBytes(0x18000, 1)},
      {JournalRecordKind::SameAsFile, rtExternalFlash, 0x20000, RandomBytes(0x20000, 2)},
      {JournalRecordKind::Previous, rtInternalFlash, 0x70000, RandomBytes(4096, 3)},
      {JournalRecordKind::Previous, rtSerialEeprom, 0, RandomBytes(4096, 4)},
      {JournalRecordKind::ReadAtEnd, rtExternalFlash, 0xC0000, RandomBytes(0x40000, 5)},
  };
}

Bytes JournalBytes(const JournalHeader& header, const std::vector<Appended>& records) {
  Bytes bytes = EncodeJournalHeader(header);
  for (const Appended& r : records) {
    const Bytes record = EncodeJournalRecord(r.kind, r.memory, r.offset, r.bytes);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Where each record starts in JournalBytes.
std::vector<std::size_t> RecordStarts(const JournalHeader& header, const std::vector<Appended>& records) {
  std::vector<std::size_t> starts;
  std::size_t at = EncodeJournalHeader(header).size();
  for (const Appended& r : records) {
    starts.push_back(at);
    at += EncodeJournalRecord(r.kind, r.memory, r.offset, r.bytes).size();
  }
  starts.push_back(at);
  return starts;
}

void ExpectRecord(const JournalRecord& read, const Appended& written) {
  EXPECT_EQ(read.kind, written.kind);
  EXPECT_EQ(read.memory, written.memory);
  EXPECT_EQ(read.range, (ByteRange{written.offset, written.offset + static_cast<std::uint32_t>(written.bytes.size())}));
  EXPECT_EQ(read.contentCrc, Crc32(written.bytes));
  if (written.kind == JournalRecordKind::SameAsFile) {
    EXPECT_TRUE(read.data.empty());
  } else {
    EXPECT_TRUE(read.data == written.bytes);
  }
}

TEST(BackupJournal, WrittenOnDiskReadsBackWholeInTheOrderWritten) {
  TestDirectory dir("quorix-journal");
  const JournalHeader header = SampleHeader();
  BackupJournal journal;
  const JournalStatus created = journal.Create(dir / "backups" / "new", header);
  ASSERT_TRUE(created) << created.reason;
  EXPECT_EQ(created.path, dir / "backups" / "new" / ("golf stage 1-before-" + LocalStamp(header.startTime) + ".journal"))
      << "named after the written file and the job's local start time";
  const auto records = SampleRecords();
  for (const Appended& r : records) {
    const JournalStatus appended =
        r.kind == JournalRecordKind::Previous    ? journal.AppendPrevious(r.memory, r.offset, r.bytes)
        : r.kind == JournalRecordKind::SameAsFile ? journal.AppendSameAsFile(r.memory, r.offset, r.bytes)
                                                  : journal.AppendReadAtEnd(r.memory, r.offset, r.bytes);
    ASSERT_TRUE(appended) << appended.reason;
  }
  ASSERT_TRUE(journal.Finish());
  EXPECT_FALSE(journal.AppendPrevious(rtSerialEeprom, 0, Bytes(32, 1))) << "a finished journal takes nothing more";

  const auto bytes = LoadWholeFile(created.path);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(*bytes == JournalBytes(header, records)) << "each append is the record's bytes, nothing else";
  JournalContent content;
  ASSERT_EQ(ReadBackupJournal(*bytes, content), JournalReadStatus::Ok);
  EXPECT_EQ(content.header, header);
  ASSERT_EQ(content.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) ExpectRecord(content.records[i], records[i]);
  EXPECT_TRUE(content.dropped.empty());

  // A second job of the same second gets a name of its own.
  BackupJournal second;
  const JournalStatus again = second.Create(dir / "backups" / "new", header);
  ASSERT_TRUE(again) << again.reason;
  EXPECT_EQ(again.path.filename(), "golf stage 1-before-" + LocalStamp(header.startTime) + "-2.journal");
}

TEST(BackupJournal, RefusesARangeOutsideTheJobsMemoriesAndStaysShut) {
  TestDirectory dir("quorix-journal");
  BackupJournal journal;
  ASSERT_TRUE(journal.Create(dir.Path(), SampleHeader()));
  const struct {
    const char* what;
    std::uint16_t memory;
    std::uint32_t offset;
    std::size_t size;
  } cases[] = {
      {"a memory the job does not program", rtInfo, 0, 16},
      {"past the memory's end", rtSerialEeprom, 4000, 200},
      {"an offset that wraps", rtExternalFlash, 0xFFFFFFF0u, 0x20},
      {"nothing at all", rtSerialEeprom, 0, 0},
  };
  for (const auto& c : cases) {
    BackupJournal fresh;
    ASSERT_TRUE(fresh.Create(dir.Path(), SampleHeader()));
    const JournalStatus status = fresh.AppendPrevious(c.memory, c.offset, Bytes(c.size, 0xA5));
    EXPECT_FALSE(status) << c.what;
    EXPECT_EQ(status.path, fresh.Path()) << c.what;
    EXPECT_FALSE(fresh.AppendPrevious(rtSerialEeprom, 0, Bytes(32, 1))) << c.what << ": the job stops at the first";
  }
}

// A power cut during an append leaves its record cut short anywhere: it is left out whole, the
// records before it are all there, and the dropped range is named as soon as the record's fields
// that say it were written.
TEST(BackupJournal, ALastRecordCutShortAtEveryByteIsLeftOutAndNamed) {
  const JournalHeader header = SampleHeader();
  const std::vector<Appended> records = {
      {JournalRecordKind::Previous, rtExternalFlash, 0x4000, RandomBytes(0x2000, 7)},
      {JournalRecordKind::SameAsFile, rtExternalFlash, 0x6000, RandomBytes(0x2000, 8)},
      {JournalRecordKind::Previous, rtSerialEeprom, 0x0, RandomBytes(256, 9)},
  };
  const Bytes whole = JournalBytes(header, records);
  const auto starts = RecordStarts(header, records);
  const std::size_t last = starts[records.size() - 1];
  for (std::size_t cut = last; cut < whole.size(); ++cut) {
    const std::span<const std::uint8_t> torn(whole.data(), cut);
    JournalContent content;
    ASSERT_EQ(ReadBackupJournal(torn, content), JournalReadStatus::Ok) << "cut at " << cut;
    ASSERT_EQ(content.records.size(), records.size() - 1) << "cut at " << cut;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) ExpectRecord(content.records[i], records[i]);
    if (cut == last) {
      EXPECT_TRUE(content.dropped.empty()) << "nothing of the last record was written";
      continue;
    }
    ASSERT_EQ(content.dropped.size(), 1u) << "cut at " << cut;
    const DroppedRecord& dropped = content.dropped.front();
    EXPECT_EQ(dropped.why, DroppedRecord::Why::CutShort) << "cut at " << cut;
    EXPECT_EQ(dropped.fileOffset, last);
    EXPECT_EQ(dropped.bytes, cut - last);
    // Memory, offset and length are the first 16 bytes of a record.
    EXPECT_EQ(dropped.rangeKnown, cut - last >= 16) << "cut at " << cut;
    if (dropped.rangeKnown) {
      EXPECT_EQ(dropped.memory, rtSerialEeprom);
      EXPECT_EQ(dropped.range, (ByteRange{0, 256}));
    }
  }
}

// One byte changed on the disk: the record it lies in is left out, never restored, and what can
// still be told apart after it is kept.
TEST(BackupJournal, AFlippedByteLeavesOutItsRecordAndKeepsWhatCanBeTrusted) {
  const JournalHeader header = SampleHeader();
  const auto records = SampleRecords();
  const Bytes whole = JournalBytes(header, records);
  const auto starts = RecordStarts(header, records);
  const std::size_t second = starts[1];
  const std::size_t third = starts[2];
  const struct {
    const char* where;
    std::size_t at;
    JournalReadStatus status;
    std::vector<std::size_t> kept;  // indexes of the records still read
    bool rangeKnown;
    std::size_t droppedBytes;
  } cases[] = {
      {"the data of the first record", starts[0] + 28 + 100, JournalReadStatus::Ok, {1, 2, 3, 4}, true, second - starts[0]},
      {"the offset of the third record", third + 9, JournalReadStatus::Ok, {0, 1, 3, 4}, true, starts[3] - third},
      {"the content checksum of the third record", third + 21, JournalReadStatus::Ok, {0, 1, 3, 4}, true,
       starts[3] - third},
      {"the data length of the third record", third + 16, JournalReadStatus::Ok, {0, 1}, true, whole.size() - third},
      {"the magic of the third record", third + 1, JournalReadStatus::Ok, {0, 1}, false, whole.size() - third},
      {"the last byte of the journal", whole.size() - 1, JournalReadStatus::Ok, {0, 1, 2, 3}, true,
       whole.size() - starts[4]},
      {"the header's family", 16, JournalReadStatus::HeaderDamaged, {}, false, 0},
      {"the header's checksum", starts[0] - 1, JournalReadStatus::HeaderDamaged, {}, false, 0},
      {"the journal's magic", 0, JournalReadStatus::NotAJournal, {}, false, 0},
  };
  for (const auto& c : cases) {
    Bytes damaged = whole;
    damaged[c.at] ^= 0x10;
    JournalContent content;
    ASSERT_EQ(ReadBackupJournal(damaged, content), c.status) << c.where;
    if (c.status != JournalReadStatus::Ok) continue;
    ASSERT_EQ(content.records.size(), c.kept.size()) << c.where;
    for (std::size_t i = 0; i < c.kept.size(); ++i) ExpectRecord(content.records[i], records[c.kept[i]]);
    ASSERT_EQ(content.dropped.size(), 1u) << c.where;
    EXPECT_EQ(content.dropped[0].why, DroppedRecord::Why::Damaged) << c.where;
    EXPECT_EQ(content.dropped[0].rangeKnown, c.rangeKnown) << c.where;
    EXPECT_EQ(content.dropped[0].bytes, c.droppedBytes) << c.where;
  }
}

TEST(BackupJournal, AJournalOfANewerProgramIsNotRead) {
  Bytes bytes = EncodeJournalHeader(SampleHeader());
  bytes[8] = 2;
  JournalContent content;
  EXPECT_EQ(ReadBackupJournal(bytes, content), JournalReadStatus::NewerVersion);
}

// A backup allocates each memory of the header whole: a header that names a memory twice or one
// larger than any image is neither written nor believed.
TEST(BackupJournal, AHeaderNoJobCanHaveIsNeitherWrittenNorRead) {
  TestDirectory dir("quorix-journal");
  const struct {
    const char* what;
    std::vector<JournalMemory> memories;
  } cases[] = {
      {"a memory named twice", {{rtExternalFlash, 0x100000}, {rtExternalFlash, 0x100000}}},
      {"a memory of 4 GB", {{rtExternalFlash, 0xFFFFFFFFu}}},
  };
  for (const auto& c : cases) {
    JournalHeader header = SampleHeader();
    header.memories = c.memories;
    BackupJournal journal;
    EXPECT_FALSE(journal.Create(dir.Path(), header)) << c.what;
    EXPECT_EQ(dir.Entries(), 0u) << c.what;
    JournalContent content;
    EXPECT_EQ(ReadBackupJournal(EncodeJournalHeader(header), content), JournalReadStatus::HeaderDamaged) << c.what;
  }
}

// The job must stop before its first erase: the status names the place and the system's reason.
TEST(BackupJournal, AFolderThatCannotBeMadeGivesThePathAndTheReason) {
  TestDirectory dir("quorix-journal");
  { std::ofstream(dir / "a file") << "x"; }
  struct Case {
    const char* what;
    std::filesystem::path folder;
    std::filesystem::path path;  // as the status names it
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a folder inside a file", dir / "a file" / "backups", dir / "a file" / "backups", ""},
  };
#ifndef _WIN32
  cases[0].reason = std::strerror(ENOTDIR);
#endif
#ifdef __linux__
  // /proc takes no new folders, even from root.
  cases.push_back({"a folder where none can be made", "/proc/quorix-backups", "/proc/quorix-backups", ""});
#endif
  for (const Case& c : cases) {
    BackupJournal journal;
    const JournalStatus status = journal.Create(c.folder, SampleHeader());
    EXPECT_FALSE(status) << c.what;
    EXPECT_EQ(status.path, c.path) << c.what;
    EXPECT_FALSE(status.reason.empty()) << c.what;
    if (!c.reason.empty()) {
      EXPECT_EQ(status.reason, c.reason) << c.what;
    }
    EXPECT_FALSE(journal.AppendPrevious(rtSerialEeprom, 0, Bytes(32, 1))) << c.what;
  }
}

#ifdef __linux__
// A disk that fills up while the job runs: the append that does not fit fails with the path and
// the system's reason, and the journal still reads with every record whose append returned.
// The small disk is a tmpfs mounted in a mount namespace of a child process, so nothing outside
// sees it; where the system refuses the namespace the test says so and is skipped.
TEST(BackupJournal, AFullDiskFailsTheAppendThatDoesNotFitAndKeepsTheRest) {
  TestDirectory dir("quorix-journal");
  const std::filesystem::path disk = dir / "small-disk";
  std::filesystem::create_directories(disk);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      report = "skip:unshare: " + std::string(std::strerror(errno));
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=96k") != 0) {
      report = "skip:mount: " + std::string(std::strerror(errno));
    } else {
      BackupJournal journal;
      JournalStatus status = journal.Create(disk / "backups", SampleHeader());
      int appended = 0;
      while (status && appended < 100) {
        status = journal.AppendPrevious(rtExternalFlash, static_cast<std::uint32_t>(appended) * 0x4000,
                                        RandomBytes(0x4000, static_cast<unsigned>(appended)));
        if (status) ++appended;
      }
      journal.Finish();
      JournalContent content;
      const auto bytes = LoadWholeFile(journal.Path());
      const bool read = bytes && ReadBackupJournal(*bytes, content) == JournalReadStatus::Ok;
      report = "ran:" + std::to_string(appended) + ":" + std::to_string(read ? content.records.size() : 999) + ":" +
               std::to_string(content.dropped.size()) + ":" + (status.path == journal.Path() ? "path" : "other") +
               ":" + status.reason;
    }
    const ssize_t n = ::write(fds[1], report.data(), report.size());
    ::_exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (report.rfind("skip:", 0) == 0) GTEST_SKIP() << "no small disk here (" << report.substr(5) << ")";
  ASSERT_EQ(report.rfind("ran:", 0), 0u) << report;
  const std::string expected = ":path:" + std::string(std::strerror(ENOSPC));
  EXPECT_NE(report.find(expected), std::string::npos) << report;
  // "ran:<appended>:<read back>:<dropped>": every record that was appended reads back, and the
  // record that did not fit was cut off again.
  const std::size_t a = report.find(':', 4), b = report.find(':', a + 1), c = report.find(':', b + 1);
  const std::string appended = report.substr(4, a - 4);
  EXPECT_GT(std::stoi(appended), 0) << report;
  EXPECT_EQ(report.substr(a + 1, b - a - 1), appended) << report;
  EXPECT_EQ(report.substr(b + 1, c - b - 1), "0") << report;
}
#endif

}  // namespace
}  // namespace quorix
