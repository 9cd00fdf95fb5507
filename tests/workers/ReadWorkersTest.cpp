// The read workers against the virtual ECU: the image each one leaves in Data and in its file,
// the report line by line, stop requests, the time line and file errors.

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ecufile/ImageChecksums.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "platform/TextUtil.h"
#include "testkit/TestDirectory.h"
#include "testkit/WorkerRig.h"
#include "workers/TWorker.h"

namespace quorix::testing {
namespace {

namespace fs = std::filesystem;

// Builds the expected block lines for count blocks spaced step apart. For example, ("Reading Block
// at", 0, 0x8000, 14) gives addresses 0x00000000 up to 0x00068000.
std::vector<std::string> BlockLines(const std::string& text, std::uint32_t first, std::uint32_t step,
                                    std::uint32_t count) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < count; ++i) lines.push_back(text + ": 0x" + Hex8(first + i * step));
  return lines;
}

// The checksum line the report must carry, built from this image's checksums.
std::string ChecksumLine(const std::vector<std::uint8_t>& image) {
  return FormatImageChecksums(ComputeImageChecksums(image));
}

// A file that cannot be loaded reads as empty, so the comparisons fail rather than the test
// stopping.
std::vector<std::uint8_t> FileBytes(const fs::path& path) { return LoadWholeFile(path).value_or(std::vector<std::uint8_t>{}); }

// --- every board, every read worker: the exact image, its block lines, its file ---

struct ReadCase {
  const TestBoard* board;
  bool internal;
};

// The test name is the board name followed by Internal or External.
std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& info) {
  return std::string(info.param.board->name) + (info.param.internal ? "Internal" : "External");
}

class ReadEveryMemory : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadEveryMemory, DataAndFileHoldTheEcusImageWithOneLinePerBlock) {
  const ReadCase& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  // The saved file goes into the test directory and is checked below against the expected image.
  rig.Options.FileName = (dir / "image.bin").string();
  ASSERT_TRUE(rig.Run(c.internal ? kReadInt : kReadExt));

  std::vector<std::uint8_t> expected;
  std::vector<std::string> blocks;
  std::string title;
  if (c.internal) {
    expected = rig.Ecu().InternalFlashImage();
    const bool mpc555 = rig.Mpc555();
    // Internal block lines: MPC555 has 14 blocks of 0x8000, the other boards 8 blocks of 0x10000.
    blocks = BlockLines("Reading Block at", 0, mpc555 ? 0x8000 : 0x10000, mpc555 ? 14 : 8);
    title = "Reading Internal Flash ...";
  } else {
    expected = rig.ExternalView();
    const std::uint32_t base = rig.ChipBase();
    // External block lines: one per sector of the chip's map, at the chip's base plus the sector
    // offset.
    for (const auto& sector : rig.Chip()->Sectors()) blocks.push_back("Reading Block at: 0x" + Hex8(base + sector.offset));
    title = "Reading " + rig.ChipName() + "...";
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(rig.Data == expected);
  EXPECT_TRUE(FileBytes(dir / "image.bin") == expected);

  std::vector<std::string> want = {"", title, ""};
  want.insert(want.end(), blocks.begin(), blocks.end());
  // The internal read reads the configuration block after all the flash blocks.
  if (c.internal) want.push_back("Reading Configuration Block");
  // After the blocks come a blank line, the checksum line, a blank line and the Saving line.
  const std::vector<std::string> tail = {"", ChecksumLine(expected), "", "Saving: " + rig.Options.FileName};
  want.insert(want.end(), tail.begin(), tail.end());
  auto report = rig.RunReport(title);
  // The last two lines are the time line, whose value changes from run to run, and OK. They are
  // checked on their own and then cut off before the full comparison.
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report.back(), "OK");
  EXPECT_EQ(report[report.size() - 2].rfind("Total time: ", 0), 0u) << report[report.size() - 2];
  report.resize(report.size() - 2);
  EXPECT_EQ(report, want);
  // A worker started on its own is a job: it ends it once, OK, as its very last call.
  EXPECT_EQ(rig.Events().JobEnds(), (std::vector<bool>{true}));
  EXPECT_TRUE(rig.Events().LastCallWasJobEnd());
}

// There is no internal case for kMpc561M58, because its internal read fails (see
// Mpc561HasNoFlashAndFailsAtTheConfigurationBlock).
INSTANTIATE_TEST_SUITE_P(Boards, ReadEveryMemory,
                         ::testing::Values(ReadCase{&kMpc555Edc16, true}, ReadCase{&kMpc563M58, true},
                                           ReadCase{&kMpc555Edc16, false}, ReadCase{&kMpc555Plain, false},
                                           ReadCase{&kMpc561M58, false}, ReadCase{&kMpc561Bdd, false},
                                           ReadCase{&kMpc563M58, false}, ReadCase{&kMpc563M58Edc16, false}),
                         ReadCaseName);

// --- whole reports ---

TEST(SaveIntFlash, Mpc555ReportLineByLine) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "ecu.mpc").string();
  ASSERT_TRUE(rig.Run(kReadInt));
  const auto image = rig.Ecu().InternalFlashImage();
  // 462848 is 0x71000: 14 blocks of 0x8000 plus 4096 bytes.
  ASSERT_EQ(image.size(), 462848u);
  const std::vector<std::string> want = {"",
                                         "Reading Internal Flash ...",
                                         "",
                                         "Reading Block at: 0x00000000",
                                         "Reading Block at: 0x00008000",
                                         "Reading Block at: 0x00010000",
                                         "Reading Block at: 0x00018000",
                                         "Reading Block at: 0x00020000",
                                         "Reading Block at: 0x00028000",
                                         "Reading Block at: 0x00030000",
                                         "Reading Block at: 0x00038000",
                                         "Reading Block at: 0x00040000",
                                         "Reading Block at: 0x00048000",
                                         "Reading Block at: 0x00050000",
                                         "Reading Block at: 0x00058000",
                                         "Reading Block at: 0x00060000",
                                         "Reading Block at: 0x00068000",
                                         "Reading Configuration Block",
                                         "",
                                         ChecksumLine(image),
                                         "",
                                         "Saving: " + rig.Options.FileName,
                                         "Total time: " + FormatElapsed(std::chrono::microseconds(rig.RunMicros() - 300000)) + " sec.",
                                         "OK"};
  EXPECT_EQ(rig.RunReport("Reading Internal Flash ..."), want);
  EXPECT_EQ(rig.Data, image);
  // The lamp blinks for the run only; the cursor shows background work until the end.
  EXPECT_EQ(rig.Events().Lamp(), (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.Events().Cursors(), (std::vector<CursorKind>{CursorKind::AppStart, CursorKind::Default}));
  // Busy is back to 0 after the run.
  EXPECT_EQ(rig.Usb().Busy.load(), 0);
  rig.Usb().Notify("");  // the report's progress left behind
  EXPECT_EQ(rig.Events().Reports().back().progress, 0u);
}

TEST(SaveIntFlash, BusyAndProgressFollowTheLoopConventions) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  // Reports are counted from here, leaving out those made while connecting.
  const std::size_t before = rig.Events().Reports().size();
  ASSERT_TRUE(rig.Run(kReadInt));
  const auto all = rig.Events().Reports();
  const std::vector<Report> reports(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  // The title goes out busy; the time line and "OK" after Busy and Progress were cleared.
  auto find = [&](const std::string& text) {
    return std::find_if(reports.begin(), reports.end(), [&](const Report& r) { return r.text == text; });
  };
  ASSERT_NE(find("Reading Internal Flash ..."), reports.end());
  EXPECT_EQ(find("Reading Internal Flash ...")->busy, 1);
  // OK goes out with Busy at 0 and progress at 0.
  EXPECT_EQ(find("OK")->busy, 0);
  EXPECT_EQ(find("OK")->progress, 0u);
  // Block 0 is eight chunks: the ticks after them climb to the next block's start, 7%.
  const auto block0 = find("Reading Block at: 0x00000000");
  std::vector<unsigned> ticks;
  // The empty-text reports right after the block 0 line are its chunk ticks, and the loop stops at
  // the next line with text. Each chunk end is taken over the total of 0x70000: 0x1000 gives 0.89,
  // so 0; 0x2000 gives 1.78, so 1; and 0x8000 gives 7.14, so 7.
  for (auto it = block0 + 1; it != reports.end() && it->text.empty(); ++it) ticks.push_back(it->progress);
  EXPECT_EQ(ticks, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Block 1's line carries its start; the last chunk of the last block reaches 100.
  EXPECT_EQ(find("Reading Block at: 0x00008000")->progress, 0x8000u * 100 / 0x70000);
  EXPECT_EQ(find("Reading Configuration Block")->progress, 100u);
  // Progress never falls between the block 0 line and the configuration block line.
  unsigned last = 0;
  for (auto it = block0; it != find("Reading Configuration Block"); ++it) {
    EXPECT_GE(it->progress, last);
    last = it->progress;
  }
}

// On this board the Am29BL802C sits at 0x800000. Its nine sectors give nine block lines, and its
// image is 1048576 bytes (1 MiB).
TEST(SaveExtFlash, Am29BL802CAtItsWindowGivesNineSectorLines) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  ASSERT_TRUE(rig.Run(kReadExt));
  const auto image = rig.ExternalView();
  ASSERT_EQ(image.size(), 1048576u);
  const std::vector<std::string> want = {"",
                                         "Reading Am29BL802C...",
                                         "",
                                         "Reading Block at: 0x00800000",
                                         "Reading Block at: 0x00804000",
                                         "Reading Block at: 0x00806000",
                                         "Reading Block at: 0x00808000",
                                         "Reading Block at: 0x00820000",
                                         "Reading Block at: 0x00840000",
                                         "Reading Block at: 0x00860000",
                                         "Reading Block at: 0x00880000",
                                         "Reading Block at: 0x008C0000",
                                         "",
                                         ChecksumLine(image),
                                         "",
                                         "Total time: " + FormatElapsed(std::chrono::microseconds(rig.RunMicros() - 300000)) + " sec.",
                                         "OK"};
  EXPECT_EQ(rig.RunReport("Reading Am29BL802C..."), want);
  EXPECT_EQ(rig.Data, image);
}

// This chip's map starts at 0 and has 39 sectors, the last at 0x1F0000.
TEST(SaveExtFlash, M58BW016DBAtZeroGivesThirtyNineSectorLines) {
  WorkerRig rig(kMpc561M58);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  ASSERT_TRUE(rig.Run(kReadExt));
  std::vector<std::string> lines;
  for (const auto& line : rig.RunReport("Reading M58BW016DB..."))
    if (line.rfind("Reading Block at", 0) == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 39u);
  EXPECT_EQ(lines.front(), "Reading Block at: 0x00000000");
  EXPECT_EQ(lines.back(), "Reading Block at: 0x001F0000");
  EXPECT_EQ(rig.Data, rig.ExternalView());
}

// --- the EDC16 file view ---

struct Edc16Case {
  const TestBoard* board;
  bool encryption;
  bool ownFile;
  bool fileHoldsChipView;  // else the microcontroller's view
};

class SaveExtFlashEdc16 : public ::testing::TestWithParam<Edc16Case> {};

TEST_P(SaveExtFlashEdc16, FileViewOnlyForAnEdc16ChipWithTheOptionAndAFileOfItsOwn) {
  const Edc16Case& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "ext.bin").string();
  rig.Options.SaveToOwnFile = c.ownFile;
  rig.Options.edc16View = c.encryption;
  ASSERT_TRUE(rig.Run(kReadExt));
  // ExternalView is the microcontroller's view, and decoding it gives the file view. The file view
  // is expected only when fileHoldsChipView is set.
  auto chipView = rig.ExternalView();
  Edc16Decode(chipView);
  const auto expected = c.fileHoldsChipView ? chipView : rig.ExternalView();
  EXPECT_TRUE(rig.Data == expected);
  // Without a file of its own, nothing is written into the directory.
  if (c.ownFile) {
    EXPECT_TRUE(FileBytes(dir / "ext.bin") == expected);
  } else {
    EXPECT_EQ(dir.Entries(), 0u);
  }
  // The checksum line is always the one of the microcontroller's view.
  const auto report = rig.RunReport("Reading Am29BL802C...");
  EXPECT_NE(std::find(report.begin(), report.end(), ChecksumLine(rig.ExternalView())), report.end());
}

// Only the first case expects the file view: an EDC16 board with the option on and a file of its
// own. Dropping any one of these three conditions gives the microcontroller's view.
INSTANTIATE_TEST_SUITE_P(Cases, SaveExtFlashEdc16,
                         ::testing::Values(Edc16Case{&kMpc555Edc16, true, true, true},
                                           Edc16Case{&kMpc555Edc16, false, true, false},
                                           Edc16Case{&kMpc555Edc16, true, false, false},
                                           Edc16Case{&kMpc555Plain, true, true, false}));

TEST(SaveExtFlashEdc16File, IsTheChipsOwnContent) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "ext.bin").string();
  rig.Options.edc16View = true;
  ASSERT_TRUE(rig.Run(kReadExt));
  // The saved file is byte for byte the chip's raw contents.
  EXPECT_TRUE(FileBytes(dir / "ext.bin") == rig.ChipContents());
}

// --- failures and stops ---

TEST(SaveIntFlash, Mpc561HasNoFlashAndFailsAtTheConfigurationBlock) {
  WorkerRig rig(kMpc561M58);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "int.mpc").string();
  ASSERT_TRUE(rig.Run(kReadInt));
  auto report = rig.RunReport("Reading Internal Flash ...");
  // There are seven lines: blank, the title, blank, then the configuration block line with no
  // flash block lines before it, the error, the time line and Failed.
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[3], "Reading Configuration Block");
  EXPECT_EQ(report[4], "Reading error (E12)");
  EXPECT_EQ(report[5].rfind("Total time: ", 0), 0u);
  EXPECT_EQ(report[6], "Failed");
  // On failure, Data is cleared and no file is created.
  EXPECT_TRUE(rig.Data.empty());
  EXPECT_EQ(dir.Entries(), 0u);
}

struct StopCase {
  const TestBoard* board;
  bool internal;
  std::string title;
  // This is the report line of the fourth block, at which the stop is asked for.
  std::string block3;
};

class StopDuringBlock3 : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringBlock3, EndsTerminatedTimedAndFailedWithDataEmpty) {
  const StopCase& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "out").string();
  // The stop is asked for when the block 3 line is reported, so no later block line appears.
  rig.Events().onText = [&](const std::string& text) {
    if (text == c.block3) rig.RequestStop();
  };
  ASSERT_TRUE(rig.Run(c.internal ? kReadInt : kReadExt));
  const auto report = rig.RunReport(c.title);
  ASSERT_GE(report.size(), 4u);
  // Reading from the end, the report holds the block 3 line, the termination line, the time line
  // and Failed.
  EXPECT_EQ(report[report.size() - 4], c.block3);
  EXPECT_EQ(report[report.size() - 3], "Terminated by user");
  EXPECT_EQ(report[report.size() - 2].rfind("Total time: ", 0), 0u);
  EXPECT_EQ(report.back(), "Failed");
  EXPECT_TRUE(rig.Data.empty());
  EXPECT_EQ(dir.Entries(), 0u);
}

// Internally, MPC555 block 3 is at 3 × 0x8000 = 0x18000. Externally, the M58BW016DB's fourth
// sector line is at 0x6000.
INSTANTIATE_TEST_SUITE_P(Workers, StopDuringBlock3,
                         ::testing::Values(StopCase{&kMpc555Plain, true, "Reading Internal Flash ...",
                                                    "Reading Block at: 0x00018000"},
                                           StopCase{&kMpc561M58, false, "Reading M58BW016DB...",
                                                    "Reading Block at: 0x00006000"}),
                         [](const auto& info) { return std::string(info.param.board->name); });

TEST(SaveIntFlash, WithoutAFileOfItsOwnWritesNothingAndKeepsTheImage) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  rig.Options.FileName = (dir / "never.mpc").string();
  rig.Options.SaveToOwnFile = false;
  ASSERT_TRUE(rig.Run(kReadInt));
  const auto report = rig.RunReport("Reading Internal Flash ...");
  EXPECT_EQ(report.back(), "OK");
  // No line may start with Saving.
  for (const auto& line : report) EXPECT_EQ(line.rfind("Saving", 0), std::string::npos) << line;
  EXPECT_EQ(dir.Entries(), 0u);
  // Data still holds the full 462848-byte image.
  EXPECT_EQ(rig.Data.size(), 462848u);
}

// The time line: minutes and seconds of the clock's difference, hours dropped.
struct TimeCase {
  std::chrono::seconds runLength;
  const char* line;
};

class TotalTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TotalTime, ShowsMinutesModuloAnHourAndSeconds) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  // The start time is taken before the run, and the hook below measures from it.
  const auto start = rig.Clock().Now();
  // Nothing moves the clock between the checksum line and the time line.
  rig.Events().onText = [&](const std::string& text) {
    // Only the checksum line, which starts with "Chk8:", moves the clock.
    if (text.rfind("Chk8:", 0) != 0) return;
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(rig.Clock().Now() - start);
    // This advances the clock by what is left of runLength, so it stands at start + runLength. For
    // example, for 3 minutes it advances by 3 minutes less the time already spent.
    rig.Clock().AdvanceMicros(static_cast<std::uint64_t>((GetParam().runLength - spent).count()));
  };
  ASSERT_TRUE(rig.Run(kReadInt));
  const auto report = rig.RunReport("Reading Internal Flash ...");
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[report.size() - 2], GetParam().line);
}

// 61 min 5 s shows as 01:05, because the hour is dropped and only minutes modulo 60 remain.
INSTANTIATE_TEST_SUITE_P(Runs, TotalTime,
                         ::testing::Values(TimeCase{std::chrono::minutes(3), "Total time: 03:00 sec."},
                                           TimeCase{std::chrono::minutes(61) + std::chrono::seconds(5),
                                                    "Total time: 01:05 sec."},
                                           TimeCase{std::chrono::seconds(59), "Total time: 00:59 sec."}));

// --- file errors: the line, "Failed", Data cleared, nothing lost ---

TEST(SaveWorkerFile, AMissingDirectoryGivesFilePathError) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  // The file's directory does not exist, so saving fails after the Saving line.
  rig.Options.FileName = (dir / "missing" / "int.mpc").string();
  ASSERT_TRUE(rig.Run(kReadInt));
  const auto report = rig.RunReport("Reading Internal Flash ...");
  // Reading from the end, the report holds Saving, the E18 line, the reason line, the time line
  // and Failed.
  ASSERT_GE(report.size(), 5u);
  EXPECT_EQ(report[report.size() - 5], "Saving: " + rig.Options.FileName);
  // The error, then the file and the system's reason.
  EXPECT_EQ(report[report.size() - 4], "File path error (E18)");
  const std::string& reason = report[report.size() - 3];
  // The reason line starts with the file name and a colon. The system's text after it is only
  // checked to be non-empty.
  EXPECT_EQ(reason.rfind(rig.Options.FileName + ": ", 0), 0u) << reason;
  EXPECT_GT(reason.size(), rig.Options.FileName.size() + 2) << "no reason given";
  EXPECT_EQ(report.back(), "Failed");
  EXPECT_TRUE(rig.Data.empty());
}

TEST(SaveWorkerFile, ADirectoryInTheWayStaysAsItWas) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  fs::create_directories(dir / "taken");
  ASSERT_TRUE(SaveFileSafely(dir / "taken" / "keep", std::vector<std::uint8_t>{1, 2, 3}).ok);
  // The file name names the existing directory "taken".
  rig.Options.FileName = (dir / "taken").string();
  ASSERT_TRUE(rig.Run(kReadExt));
  const auto report = rig.RunReport("Reading Am29BL802C...");
  EXPECT_EQ(report[report.size() - 4], "File path error (E18)");
  // Here the reason is fixed: the name followed by "is a directory".
  EXPECT_EQ(report[report.size() - 3], rig.Options.FileName + ": is a directory");
  EXPECT_EQ(report.back(), "Failed");
  EXPECT_EQ(FileBytes(dir / "taken" / "keep"), (std::vector<std::uint8_t>{1, 2, 3}));
  // Entries stays at one, so the worker left nothing new beside the directory.
  EXPECT_EQ(dir.Entries(), 1u);
}

#ifndef _WIN32
// A write that fails half way (as on a full disk) leaves the previous file whole.
class FileSizeLimit {
public:
  // Lowers the process's soft file-size limit, keeping the old limit and SIGXFSZ handler for the
  // destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of the signal ending
    // the test process.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit first and then the signal handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

private:
  rlimit saved_{};
  sighandler_t previous_;
};

TEST(SaveWorkerFile, AWriteThatFailsHalfWayKeepsThePreviousFile) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  TestDirectory dir("quorix-workers");
  // A 1000-byte file of 0xA5 already sits where the image is to be saved.
  const std::vector<std::uint8_t> previous(1000, 0xA5);
  ASSERT_TRUE(SaveFileSafely(dir / "int.mpc", previous).ok);
  rig.Options.FileName = (dir / "int.mpc").string();
  {
    // 64 KB is below the 462848 bytes of this image, so the write fails part way. The limit is
    // lifted when the block ends, before the checks read any files.
    const FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(rig.Run(kReadInt));
  }
  const auto report = rig.RunReport("Reading Internal Flash ...");
  EXPECT_EQ(report[report.size() - 4], "File path error (E18)");
  // The reason line carries the system's text for EFBIG.
  EXPECT_EQ(report[report.size() - 3], rig.Options.FileName + ": " + std::strerror(EFBIG));
  EXPECT_EQ(report.back(), "Failed");
  EXPECT_TRUE(rig.Data.empty());
  // The previous file is still whole.
  EXPECT_EQ(FileBytes(dir / "int.mpc"), previous);
  EXPECT_EQ(dir.Entries(), 1u);  // no temporary file left behind
}
#endif

}  // namespace
}  // namespace quorix::testing
