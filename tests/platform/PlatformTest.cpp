/*
 * Tests the small platform helpers: the virtual clock, the auto-reset event, text parsing and
 * formatting, Windows-1252 conversion, settings read with a default, and the file saving that
 * replaces a file only when the new one is whole. Not on Windows, failing saves are forced in a
 * forked child whose resource limits are lowered, and the outcome comes back through a pipe.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include "platform/Ansi.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/SettingsStore.h"
#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

TEST(VirtualClock, MovesOnlyWhenTold) {
  VirtualClock clock;
  const auto tick = clock.TickCount();
  const auto now = clock.Now();
  clock.Sleep(4000);
  // Sleep moves both the tick count and Now by exactly the time asked.
  EXPECT_EQ(clock.TickCount() - tick, 4000u);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - now).count(), 4000);
  clock.AdvanceMicros(1500);
  // 4000 ms of sleep is 4000000 µs, plus 1500 gives 4001500, so this clock's monotonic time starts
  // at 0.
  EXPECT_EQ(clock.MonotonicMicros(), 4001500u);
}

TEST(AutoResetEvent, ClearsItselfAfterOneWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.TryWait());
  event.Set();
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());
  // Set from another thread wakes the waiting one. The jthread joins when the test ends.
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
  // Fixed width, zero-padded, uppercase hex.
  EXPECT_EQ(Hex8(0x8000), "00008000");
  EXPECT_EQ(Hex4(0xABC), "0ABC");
  EXPECT_EQ(Trim("\t ok \r\n"), "ok");
}

TEST(Windows1252, ConvertsBothWays) {
  // Each byte maps to the character the test pairs it with. A byte with no character of its own,
  // such as 0x81, becomes the control code of the same number.
  EXPECT_EQ(AnsiToUtf8("Citt\xE0 \x80\x99\x9F \x81"), "Citt\u00e0 \u20ac\u2122\u0178 \u0081");
  // A character Windows-1252 cannot hold becomes '?', and so does a broken UTF-8 sequence below.
  EXPECT_EQ(Utf8ToAnsi("Citt\u00e0 \u20ac\u2122 \u4e2d"), "Citt\xE0 \x80\x99 ?");
  EXPECT_EQ(Utf8ToAnsi("bad \xC3 end"), "bad ? end");
  EXPECT_TRUE(IsValidUtf8("Citt\u00e0"));
  EXPECT_FALSE(IsValidUtf8("Citt\xE0"));
  // Each of the 256 single bytes comes back unchanged after both conversions.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(one)), one) << b;
  }
}

TEST(SettingsStore, NumberWithDefault) {
  MemorySettingsStore store;
  // A missing setting and one that is not a number both give the default.
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 30);
  store.WriteText("DozUve16Interleave", "x");
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 30);
  store.WriteText("DozUve16Interleave", "45");
  EXPECT_EQ(ReadNumberSetting(store, "DozUve16Interleave", 30), 45);
}

class FileIoTest : public ::testing::Test {
protected:
  // Each test gets its own new directory, so counting entries shows leftovers.
  quorix::testing::TestDirectory dir_{"quorix-fileio"};
};

#ifndef _WIN32
// SaveFileSafely in a child process that first lowers one of its resource limits: unlike folder
// permissions, limits hold for root too. SIGXFSZ is ignored so that a write past the file size
// limit fails with EFBIG instead of killing the child. The child's result comes back by a pipe.
FileResult SaveUnderLimit(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          decltype(RLIMIT_FSIZE) resource, rlim_t limit) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {false, "no pipe"};
  const pid_t child = ::fork();
  // In the child: the read end is closed, the limit is lowered, the save runs, and the result is
  // written to the pipe.
  if (child == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits alike, so the child cannot raise them again.
    const rlimit lowered{limit, limit};
    FileResult result{false, "setrlimit failed"};
    if (::setrlimit(resource, &lowered) == 0) result = SaveFileSafely(path, bytes);
    // One character for success, '1' or '0', then the error text.
    const std::string message = (result.ok ? "1" : "0") + result.error;
    // _exit leaves out the atexit handlers and stdio flushing of the copied test process. A short
    // write turns into exit status 1.
    const ssize_t written = ::write(pipeFds[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  // The parent closed its write end, so the read ends when the child exits. If fork failed, it
  // ends at once, and child < 0 reports it below.
  std::string message;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      message.empty())
    return {false, "the child gave no result"};
  // Message "0" + strerror text becomes ok = false with that text as the error.
  return {message[0] == '1', message.substr(1)};
}
#endif

TEST_F(FileIoTest, SaveReplacesAndLeavesNoTemporaryFile) {
  const auto file = dir_ / "image.bin";
  const std::vector<std::uint8_t> first{1, 2, 3}, second{9, 8};
  ASSERT_TRUE(SaveFileSafely(file, first).ok);
  ASSERT_TRUE(SaveFileSafely(file, second).ok);
  EXPECT_EQ(LoadWholeFile(file), second);
  // Only the saved file is left, and no temporary file.
  EXPECT_EQ(dir_.Entries(), 1u);
}

// File names are UTF-8 text; on Windows they reach the wide-character calls whole, whatever the
// ANSI code page can hold.
TEST_F(FileIoTest, Utf8FileNamesAreTheNamesOnDisk) {
  for (const char* name : {"caff\u00e8.ktr", "\u4e2d\u6587.bin", "plain.e2p"}) {
    // The name is turned from UTF-8 into a path, and the filename is turned back below.
    const auto file = dir_.Path() / PathFromUtf8(name);
    ASSERT_TRUE(SaveFileSafely(file, std::vector<std::uint8_t>{1, 2}).ok) << name;
    EXPECT_EQ(LoadWholeFile(file), (std::vector<std::uint8_t>{1, 2})) << name;
    EXPECT_EQ(PathToUtf8(file.filename()), name);
  }
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    listed.push_back(PathToUtf8(entry.path().filename()));
  // Sorted by bytes, the Chinese name's lead byte 0xE4 comes after 'c' and 'p'.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"caff\u00e8.ktr", "plain.e2p", "\u4e2d\u6587.bin"}));
}

#ifndef _WIN32
// Windows: tests/platform/windows (a target held open by another program).
TEST_F(FileIoTest, FailedSaveKeepsThePreviousFile) {
  const auto file = dir_ / "keep.bin";
  const std::vector<std::uint8_t> original(10000, 0x77);
  const std::vector<std::uint8_t> replacement(64 * 1024, 0x5A);
  ASSERT_TRUE(SaveFileSafely(file, original).ok);
  const struct {
    const char* what;
    decltype(RLIMIT_FSIZE) resource;
    rlim_t limit;
    int error;
  } cases[] = {
      {"the temporary file cannot be created", RLIMIT_NOFILE, 0, EMFILE},
      {"the write fails half way, after 4 KB", RLIMIT_FSIZE, 4096, EFBIG},
  };
  for (const auto& c : cases) {
    const auto result = SaveUnderLimit(file, replacement, c.resource, c.limit);
    EXPECT_FALSE(result.ok) << c.what;
    // The error is the system's text for that errno.
    EXPECT_EQ(result.error, std::strerror(c.error)) << c.what;
    EXPECT_EQ(LoadWholeFile(file), original) << c.what;
    EXPECT_EQ(dir_.Entries(), 1u) << c.what << ": a temporary file was left";
  }
  // A missing parent folder and a directory as target both fail and leave the kept file alone.
  EXPECT_FALSE(SaveFileSafely(dir_ / "missing" / "x.bin", original).ok);
  EXPECT_FALSE(SaveFileSafely(dir_.Path(), original).ok);
  EXPECT_EQ(LoadWholeFile(file), original);
}

// A pipe where a file is expected is never replaced by one, nor opened (which would wait for a
// writer that never comes).
TEST_F(FileIoTest, APipeIsNeitherReplacedNorRead) {
  const auto pipe = dir_ / "pipe";
  // A named pipe where a file would be.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const FileResult saved = SaveFileSafely(pipe, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, "not a regular file");
  EXPECT_EQ(CheckCanCreate(pipe).error, "not a regular file");
  EXPECT_FALSE(LoadWholeFile(pipe).has_value());
  // ReadProblem reports the pipe too, rather than waiting on it.
  EXPECT_EQ(ReadProblem(pipe, 100), "not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  // Only the pipe itself is in the folder.
  EXPECT_EQ(dir_.Entries(), 1u);
}
#endif

}  // namespace
}  // namespace quorix
