#include <gtest/gtest.h>

#include <filesystem>

#include "RecordBytes.h"
#include "ecufile/EcuFile.h"
#include "ecufile/EcuRecords.h"
#include "ecufile/FileIdentity.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/SettingsStore.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

using test::Bytes;
using test::operator+;

Bytes Image(std::size_t n, std::uint8_t salt) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(((i >> 3) * 13 + salt) ^ (i & 0x0F ? 0 : 0x55));
  return b;
}

InfoFields SampleInfo() {
  InfoFields f;
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = "value " + std::to_string(i);
  f[info::ChassisNumber] = "ZFA18800000123456$$$01";
  f[info::Date] = "02/01/2026";
  f[info::Time] = "03:04:05";
  f[info::UserId] = "1834022917-K7QZD";
  f[info::FamilyNumber] = "17";
  f[info::FileNumber] = "5";
  f[info::ProgramVersion] = "1.0.0.355";
  f[info::KtrVersion] = "2.1";
  f[info::ExternalFlashMode] = "1";
  f[info::Notes] = "two\r\nlines";
  return f;
}

class EcuFileTest : public ::testing::Test {
protected:
  Bytes Build(const EcuFileContent& content) {
    Bytes file;
    EXPECT_TRUE(BuildEcuFile(content, clock_, file));
    return file;
  }

  VirtualClock clock_;
  quorix::testing::TestDirectory dir_{"quorix-ecufile"};
  const Bytes internal_ = Image(8192 + 4096, 1);
  const Bytes external_ = Image(65536, 2);
  const Bytes eeprom_ = Image(512, 3);
};

TEST_F(EcuFileTest, WrittenFileReadsBackWithSameImagesAndFields) {
  const Bytes file = Build({internal_, external_, eeprom_, SampleInfo()});
  Bytes out;
  EXPECT_TRUE(ReadRecord(file, rtInternalFlash, out));
  EXPECT_EQ(out, internal_);
  EXPECT_TRUE(ReadRecord(file, rtExternalFlash, out));
  EXPECT_EQ(out, external_);
  EXPECT_TRUE(ReadRecord(file, rtSerialEeprom, out));
  EXPECT_EQ(out, eeprom_);
  InfoFields fields;
  EXPECT_TRUE(ReadInfoFields(file, fields));
  EXPECT_EQ(fields, SampleInfo());

  // Records in the order internal, external, EEPROM, information last.
  EXPECT_EQ(file[4], rtInternalFlash);
  Bytes before;
  ASSERT_TRUE(CopyBeforeInfo(file, before));
  EXPECT_TRUE(RecordExists(before, rtSerialEeprom));
  EXPECT_FALSE(RecordExists(before, rtInfo));
}

TEST_F(EcuFileTest, MemoriesNotReadAreLeftOut) {
  const Bytes onlyInfo = Build({std::nullopt, std::nullopt, std::nullopt, SampleInfo()});
  EXPECT_EQ(onlyInfo[4], rtInfo);
  InfoFields fields;
  EXPECT_TRUE(ReadInfoFields(onlyInfo, fields));
  for (const auto type : {rtInternalFlash, rtExternalFlash, rtSerialEeprom}) EXPECT_FALSE(RecordExists(onlyInfo, type));

  const Bytes noExternal = Build({internal_, std::nullopt, eeprom_, SampleInfo()});
  EXPECT_FALSE(RecordExists(noExternal, rtExternalFlash));
  Bytes out;
  EXPECT_TRUE(ReadRecord(noExternal, rtSerialEeprom, out));
  EXPECT_EQ(out, eeprom_);
}

TEST_F(EcuFileTest, SaveWritesTheFileAndAFailedSaveKeepsThePreviousOne) {
  const auto path = dir_ / "car.ktr";
  ASSERT_TRUE(SaveEcuFile(path, {internal_, external_, eeprom_, SampleInfo()}, clock_).ok);
  const auto first = LoadWholeFile(path);
  ASSERT_TRUE(first);
  Bytes out;
  EXPECT_TRUE(ReadRecord(*first, rtExternalFlash, out));
  EXPECT_EQ(out, external_);

  const Bytes tooLarge(16u * 1024u * 1024u + 1);
  const FileResult failed = SaveEcuFile(path, {internal_, tooLarge, eeprom_, SampleInfo()}, clock_);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(LoadWholeFile(path), first);

  EXPECT_FALSE(SaveEcuFile(dir_ / "missing" / "car.ktr", {internal_, external_, eeprom_, SampleInfo()}, clock_).ok);
  EXPECT_FALSE(SaveEcuFile(dir_.Path(), {std::nullopt, std::nullopt, std::nullopt, SampleInfo()}, clock_).ok);
  EXPECT_EQ(dir_.Entries(), 1u) << "no temporary file left behind";
}

TEST_F(EcuFileTest, RewriteKeepsImagesAndTheFieldsTheDialogCannotChange) {
  InfoFields old = SampleInfo();
  old[info::FileNumber] = "12 ";  // written untrimmed, copied as it is
  old[info::KtrVersion] = "2.0";
  const Bytes images = Build({internal_, external_, eeprom_, old});
  Bytes beforeInfo;
  ASSERT_TRUE(CopyBeforeInfo(images, beforeInfo));
  // Whatever followed the old information record is dropped.
  const Bytes file = images + test::PlainRecord(rtSerialEeprom, Bytes{1, 2, 3});

  InfoChange change;
  for (std::size_t i = 0; i < change.fields.size(); ++i) change.fields[i] = " dialog " + std::to_string(i) + " ";
  change.fields[info::ChassisNumber] = "ZFA18800000123456";
  change.fields[info::EcuHw] = "0281011111";
  change.fields[info::EcuSw] = "typed by hand";
  change.extracted[info::ChassisNumber] = true;
  change.extracted[info::EcuHw] = true;
  change.extracted[info::Brand] = true;  // not one of the seven: never marked
  change.familyNumber = 42;

  Bytes rewritten;
  ASSERT_TRUE(RewriteInfoRecord(file, change, clock_, rewritten));
  ASSERT_GT(rewritten.size(), beforeInfo.size());
  EXPECT_TRUE(std::equal(beforeInfo.begin(), beforeInfo.end(), rewritten.begin()));
  Bytes afterInfo;
  ASSERT_TRUE(CopyBeforeInfo(rewritten, afterInfo));
  EXPECT_EQ(afterInfo, beforeInfo);

  InfoFields fields;
  ASSERT_TRUE(ReadInfoFields(rewritten, fields));
  InfoFields expected;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = "dialog " + std::to_string(i);
  for (const std::size_t kept : {info::Date, info::Time, info::UserId, info::FileNumber, info::ProgramVersion,
                                 info::ExternalFlashMode})
    expected[kept] = old[kept];
  expected[info::KtrVersion] = "2.1";
  expected[info::FamilyNumber] = "42";
  expected[info::ChassisNumber] = "ZFA18800000123456$$$01";
  expected[info::EcuHw] = "0281011111$$$01";
  expected[info::EcuSw] = "typed by hand";
  EXPECT_EQ(fields, expected);

  // The rewritten record is a new scrambled record: it reads back even after a second rewrite.
  Bytes again;
  EXPECT_TRUE(RewriteInfoRecord(rewritten, change, clock_, again));
  EXPECT_TRUE(ReadInfoFields(again, fields));
}

TEST_F(EcuFileTest, RewriteRefusesAFileWithoutAReadableInformationRecord) {
  Bytes file = Build({std::nullopt, external_, std::nullopt, SampleInfo()});
  Bytes before;
  ASSERT_TRUE(CopyBeforeInfo(file, before));
  file[before.size() + 16] ^= 1;  // the information record's byteSum
  Bytes rewritten{1};
  EXPECT_FALSE(RewriteInfoRecord(file, InfoChange{}, clock_, rewritten));
  EXPECT_TRUE(rewritten.empty());
  EXPECT_FALSE(RewriteInfoRecord(before, InfoChange{}, clock_, rewritten));
}

TEST(FileIdentity, UserIdIsCreatedOnceAndKept) {
  MemorySettingsStore store;
  std::uint32_t next = 7;
  const auto fixed = [&] { return next++; };
  const std::string id = UserId(store, fixed);
  EXPECT_EQ(id, "8-JKLMN");
  EXPECT_TRUE(IsUserIdText(id));
  EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, kUserIdSetting), id);
  EXPECT_EQ(UserId(store), id);

  MemorySettingsStore fresh;
  const std::string drawn = UserId(fresh);
  EXPECT_TRUE(IsUserIdText(drawn)) << drawn;
  EXPECT_EQ(UserId(fresh), drawn);

  fresh.WriteText(kUserIdSetting, "not an id");
  EXPECT_TRUE(IsUserIdText(UserId(fresh)));
  for (const char* bad : {"", "-ABCDE", "12-ABCD", "12-ABCDEF", "1x-ABCDE", "12345678901-ABCDE", "12 ABCDE"})
    EXPECT_FALSE(IsUserIdText(bad)) << bad;
}

TEST(FileIdentity, FileNumberCounter) {
  const struct {
    std::optional<std::string> stored;
    long long number;
    const char* left;
  } cases[] = {
      {std::nullopt, 1, "2"}, {"5", 5, "6"},   {"-3", 1, "2"},          {"abc", 1, "2"},
      {"0", 0, "1"},          {" 9 ", 9, "10"}, {"2147483648", 1, "2"}, {"2147483647", 2147483647, "2147483648"},
  };
  for (const auto& c : cases) {
    MemorySettingsStore store;
    if (c.stored) store.WriteText(kFileCounterSetting, *c.stored);
    EXPECT_EQ(NextFileNumber(store), c.number) << c.stored.value_or("(missing)");
    EXPECT_EQ(store.ReadText(SettingsScope::CurrentUser, kFileCounterSetting), c.left);
  }
}

}  // namespace
}  // namespace quorix
