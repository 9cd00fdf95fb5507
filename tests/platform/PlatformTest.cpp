#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/Ansi.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/SettingsStore.h"
#include "platform/TextUtil.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

TEST(VirtualClock, MovesOnlyWhenTold) {
  VirtualClock clock;
  const auto tick = clock.TickCount();
  const auto now = clock.Now();
  clock.Sleep(4000);
  EXPECT_EQ(clock.TickCount() - tick, 4000u);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - now).count(), 4000);
  clock.AdvanceMicros(1500);
  EXPECT_EQ(clock.MonotonicMicros(), 4001500u);
}

TEST(AutoResetEvent, ClearsItselfAfterOneWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.TryWait());
  event.Set();
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());
  std::jthread setter([&] { event.Set(); });
  EXPECT_TRUE(event.WaitFor(std::chrono::seconds(5)));
}

TEST(TextUtil, ParsesDecimalLikeTheSettingsReader) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  } cases[] = {{"30", 30}, {" 2 ", 2}, {"-1", -1}, {"+7", 7}, {"", std::nullopt}, {"1a", std::nullopt},
               {"abc", std::nullopt}, {"-", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(Hex8(0x8000), "00008000");
  EXPECT_EQ(Hex4(0xABC), "0ABC");
  EXPECT_EQ(Trim("\t ok \r\n"), "ok");
}

TEST(Windows1252, ConvertsBothWays) {
  EXPECT_EQ(AnsiToUtf8("Citt\xE0 \x80\x99\x9F \x81"), "Citt\u00e0 \u20ac\u2122\u0178 \u0081");
  EXPECT_EQ(Utf8ToAnsi("Citt\u00e0 \u20ac\u2122 \u4e2d"), "Citt\xE0 \x80\x99 ?");
  EXPECT_EQ(Utf8ToAnsi("bad \xC3 end"), "bad ? end");
  EXPECT_TRUE(IsValidUtf8("Citt\u00e0"));
  EXPECT_FALSE(IsValidUtf8("Citt\xE0"));
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(one)), one) << b;
  }
}

TEST(SettingsStore, NumberWithDefault) {
  MemorySettingsStore store;
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 30);
  store.WriteText("DozUve16Interleave", "x");
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 30);
  store.WriteText("DozUve16Interleave", "45");
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 45);
}

class FileIoTest : public ::testing::Test {
protected:
  quorix::testing::TestDirectory dir_{"quorix-fileio"};
};

TEST_F(FileIoTest, SaveReplacesAndLeavesNoTemporaryFile) {
  const auto file = dir_ / "image.bin";
  const std::vector<std::uint8_t> first{1, 2, 3}, second{9, 8};
  ASSERT_TRUE(SaveFileSafely(file, first).ok);
  ASSERT_TRUE(SaveFileSafely(file, second).ok);
  EXPECT_EQ(LoadWholeFile(file), second);
  EXPECT_EQ(dir_.Entries(), 1u);
}

TEST_F(FileIoTest, FailedSaveKeepsThePreviousFile) {
  const auto file = dir_ / "keep.bin";
  const std::vector<std::uint8_t> original{7, 7, 7};
  ASSERT_TRUE(SaveFileSafely(file, original).ok);
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root ignores directory permissions
  const auto result = SaveFileSafely(file, std::vector<std::uint8_t>{1});
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all);
  if (!root) {
    EXPECT_FALSE(result.ok);
  }
  EXPECT_FALSE(SaveFileSafely(dir_ / "missing" / "x.bin", original).ok);
  EXPECT_FALSE(SaveFileSafely(dir_.Path(), original).ok);
  if (!root) {
    EXPECT_EQ(LoadWholeFile(file), original);
  }
}

}  // namespace
}  // namespace quorix
