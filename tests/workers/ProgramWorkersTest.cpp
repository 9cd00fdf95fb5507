// The program workers against the virtual ECU: only what differs is rewritten, the rest is only
// tested, and the ECU's own memory ends equal to the image.

#include <gtest/gtest.h>

#include <set>

#include "externalflash/Edc16Transform.h"
#include "platform/TextUtil.h"
#include "testkit/WorkerRig.h"

namespace quorix::testing {
namespace {

// Builds one block line of the report. For example, At("Testing Block at", 0x8000) gives "Testing
// Block at: 0x00008000", the form every expected list below is made of.
std::string At(const char* text, std::uint32_t address) { return std::string(text) + ": 0x" + Hex8(address); }

// The report from the worker's first line, without the time line (its value depends on the run).
std::vector<std::string> WithoutTime(std::vector<std::string> report) {
  // rfind with position 0 can only match at the start, so this removes each line that begins with
  // the time prefix. That line's value changes from run to run, so it cannot be compared.
  std::erase_if(report, [](const std::string& line) { return line.rfind("Total time: ", 0) == 0; });
  return report;
}

// The lines of one block of a program run: its test (unless it is rewritten untested), and for a
// changed block the erase, the configuration block (block 0 of the internal flash), the write and
// the test again.
void AddBlockLines(std::vector<std::string>& want, std::uint32_t address, bool changed, bool configBlock = false,
                   bool testedFirst = true) {
  // In this file testedFirst is false only in the configuration-differs run, for block 0.
  if (testedFirst) want.push_back(At("Testing Block at", address));
  // An unchanged block gets its test line and nothing more.
  if (!changed) return;
  want.push_back(At("Erasing Block at", address));
  // For block 0, the configuration block is written and tested between its erase and its own
  // write.
  if (configBlock) {
    want.push_back("Writing Configuration Block");
    want.push_back("Testing Configuration Block");
  }
  want.push_back(At("Writing Block at", address));
  want.push_back(At("Testing Block at", address));
}

// --- external flash ---

struct ExtCase {
  const TestBoard* board;
  // These are sector numbers, not addresses. They pass through a set below, so a repeated index
  // still yields one rewrite.
  std::vector<std::uint32_t> changedSectors;  // indexes into the chip's map
};

class ProgramExtFlash : public ::testing::TestWithParam<ExtCase> {};

TEST_P(ProgramExtFlash, RewritesExactlyTheSectorsThatDiffer) {
  const ExtCase& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  const std::uint32_t base = rig.ChipBase();
  const auto& sectors = rig.Chip()->Sectors();
  auto image = rig.ExternalView();
  // Each listed sector is changed near its start (offset 5) and on its very last byte, so a change
  // at either edge of the sector must be caught.
  for (const std::uint32_t s : c.changedSectors) Flip(image, {sectors[s].offset + 5, sectors[s].offset + sectors[s].size - 1});
  rig.Data = image;
  ASSERT_TRUE(rig.Run(kProgramExt));

  const std::string title = "Programming " + rig.ChipName() + "...";
  // The expected report is a blank line, the title and a blank line, then each sector's lines in
  // map order, then a blank line and OK.
  std::vector<std::string> want = {"", title, ""};
  const std::set<std::uint32_t> changed(c.changedSectors.begin(), c.changedSectors.end());
  for (std::uint32_t s = 0; s < sectors.size(); ++s)
    AddBlockLines(want, base + sectors[s].offset, changed.count(s) != 0);
  want.push_back("");
  want.push_back("OK");
  EXPECT_EQ(WithoutTime(rig.RunReport(title)), want);
  // The chip must now hold the image, and Data must still equal what was handed in.
  EXPECT_TRUE(rig.ExternalView() == image);
  EXPECT_TRUE(rig.Data == image);
}

// The last case changes nothing, so every sector gets only its test line.
INSTANTIATE_TEST_SUITE_P(Boards, ProgramExtFlash,
                         ::testing::Values(ExtCase{&kMpc555Edc16, {0, 3, 8}}, ExtCase{&kMpc555Plain, {2, 5}},
                                           ExtCase{&kMpc561M58, {0, 9, 38}}, ExtCase{&kMpc561Bdd, {1, 10, 45}},
                                           ExtCase{&kMpc563M58, {4, 20}}, ExtCase{&kMpc563M58Edc16, {0, 12}},
                                           ExtCase{&kMpc555Plain, {}}),
                         [](const auto& info) {
                           // Names join the board and the count of changed sectors. kMpc555Plain
                           // appears twice, with 2 and 0 sectors, so the names stay distinct as
                           // gtest requires.
                           return std::string(info.param.board->name) + "_" +
                                  std::to_string(info.param.changedSectors.size()) + "Sectors";
                         });

TEST(ProgramExtFlashGauge, OneSectorMovesTheStepGaugeOncePerKilobyte) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  auto image = rig.ExternalView();
  Flip(image, {0x8000 + 0x1234});  // sector 3: 96 KB at 0x8000
  rig.Data = image;
  // Steps are counted from here on, so those made while connecting are left out.
  const std::size_t before = rig.Events().Steps().size();
  ASSERT_TRUE(rig.Run(kProgramExt));
  const auto all = rig.Events().Steps();
  const std::vector<unsigned> steps(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  // 96 KB gives 96 steps, one per kilobyte, climbing from 1 to 100, then one last step back to 0
  // once the sector is done: 97 in all.
  ASSERT_EQ(steps.size(), 97u);
  EXPECT_EQ(steps[0], 1u);
  EXPECT_EQ(steps[95], 100u);
  EXPECT_EQ(steps[96], 0u);
  const auto report = rig.RunReport("Programming Am29BL802C...");
  // With the chip based at 0x800000, sector 3 is 0x00808000. A changed sector names it four times:
  // test, erase, write and test again.
  EXPECT_EQ(std::count_if(report.begin(), report.end(),
                          [](const std::string& line) { return line.find("0x00808000") != std::string::npos; }),
            4);
  EXPECT_TRUE(rig.ExternalView() == image);
}

struct Edc16ProgramCase {
  const TestBoard* board;
  bool encryption;
  bool converts;
};

class ProgramExtFlashEdc16 : public ::testing::TestWithParam<Edc16ProgramCase> {};

TEST_P(ProgramExtFlashEdc16, TheJobEncodesAFileViewOnlyUnderTheEdc16Condition) {
  const Edc16ProgramCase& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  // What the user hands over: the file view when the conversion applies.
  auto view = rig.ExternalView();
  // Two bytes are changed, one in the sector at 0x4000 and one in the sector at 0xC0000 of the
  // chip's map.
  Flip(view, {0x4000 + 17, 0xC0000 + 2});
  auto handed = view;
  // Only in the converting case is the handed image turned into the file view. Otherwise the user
  // hands over the microcontroller's view as is.
  if (c.converts) Edc16Decode(handed);
  rig.Data = handed;
  // The option alone does not decide. kMpc555Plain with the option on is the case where nothing is
  // converted.
  rig.Options.edc16View = c.encryption;
  ASSERT_TRUE(rig.Run(kProgramExt));
  EXPECT_EQ(rig.RunReport("Programming Am29BL802C...").back(), "OK");
  EXPECT_TRUE(rig.ExternalView() == view);
  EXPECT_TRUE(rig.Data == view);  // Data ends in the microcontroller's view
  if (c.converts) {
    // The chip itself stores the file view's bytes, while ExternalView gives the microcontroller's
    // view of the same chip.
    EXPECT_TRUE(rig.ChipContents() == handed);
  }
}

// There are three cases: the EDC16 board with the option (converted), the same board without it,
// and a board without EDC16 with the option on.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramExtFlashEdc16,
                         ::testing::Values(Edc16ProgramCase{&kMpc555Edc16, true, true},
                                           Edc16ProgramCase{&kMpc555Edc16, false, false},
                                           Edc16ProgramCase{&kMpc555Plain, true, false}));

// --- internal flash ---

struct IntCase {
  const TestBoard* board;
  std::vector<std::uint32_t> changedBlocks;
};

class ProgramIntFlash : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProgramIntFlash, RewritesExactlyTheBlocksThatDiffer) {
  const IntCase& c = GetParam();
  WorkerRig rig(*c.board);
  ASSERT_TRUE(rig.Connect());
  const bool mpc555 = rig.Mpc555();
  // MPC555 has 14 blocks of 32 KB, which is 0x70000 bytes. The other boards here have 8 blocks of
  // 64 KB, which is 0x80000 bytes.
  const std::uint32_t blockSize = mpc555 ? 0x8000 : 0x10000;
  const std::uint32_t blocks = mpc555 ? 14 : 8;
  const std::uint32_t flashSize = blockSize * blocks;
  // The image holds the internal flash followed by the configuration bytes. Only its first
  // flashSize bytes are compared with the flash below.
  auto image = rig.Ecu().InternalFlashImage();
  // Copied before the run, to show that the configuration is left alone when the image's
  // configuration matches.
  const std::vector<std::uint8_t> shadowBefore(rig.Ecu().ShadowRow().begin(), rig.Ecu().ShadowRow().end());
  // Each listed block is changed at offset 0x100 and at its second-to-last byte.
  for (const std::uint32_t b : c.changedBlocks) Flip(image, {b * blockSize + 0x100, b * blockSize + blockSize - 2});
  rig.Data = image;
  ASSERT_TRUE(rig.Run(kProgramInt));

  // The EPEE status line comes before the first block line.
  std::vector<std::string> want = {"", "Programming Internal Flash ...", "", "EPEE Status: 1"};
  const std::set<std::uint32_t> changed(c.changedBlocks.begin(), c.changedBlocks.end());
  // Block 0 is passed as the configuration block, so when it changes its expected lines include
  // the configuration write and test.
  for (std::uint32_t b = 0; b < blocks; ++b) AddBlockLines(want, b * blockSize, changed.count(b) != 0, b == 0);
  want.push_back("");
  want.push_back("OK");
  EXPECT_EQ(WithoutTime(rig.RunReport("Programming Internal Flash ...")), want);
  const auto flash = rig.Ecu().InternalFlash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.begin() + flashSize));
  const std::vector<std::uint8_t> shadowAfter(rig.Ecu().ShadowRow().begin(), rig.Ecu().ShadowRow().end());
  EXPECT_EQ(shadowAfter, shadowBefore);
  EXPECT_TRUE(rig.Data == image);
  // A matching configuration raises no question.
  EXPECT_TRUE(rig.Events().Questions().empty());
}

// kMpc555Plain and kMpc563M58 each appear with a non-empty and an empty list, so the count in the
// name keeps the cases apart.
INSTANTIATE_TEST_SUITE_P(Boards, ProgramIntFlash,
                         ::testing::Values(IntCase{&kMpc555Edc16, {5}}, IntCase{&kMpc555Plain, {0, 7, 13}},
                                           IntCase{&kMpc555Plain, {}}, IntCase{&kMpc563M58, {1, 6}}, IntCase{&kMpc563M58, {}}),
                         [](const auto& info) {
                           return std::string(info.param.board->name) + "_" +
                                  std::to_string(info.param.changedBlocks.size()) + "Blocks";
                         });

// An image made for another configuration: the question, and what each answer does.
class ConfigurationDiffers : public ::testing::TestWithParam<bool> {};

TEST_P(ConfigurationDiffers, AsksAndProgramsOnYesOrCancelsOnNo) {
  const bool yes = GetParam();
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  const auto before = rig.Ecu().InternalFlashImage();
  auto image = before;
  // 0x70000 + 9 lies past the 14 blocks, in the configuration part of the image. 0x18000 + 4 lies
  // in block 3, since 3 × 0x8000 = 0x18000.
  Flip(image, {0x70000 + 9, 0x18000 + 4});  // a configuration byte and block 3
  rig.Data = image;
  // The answer is queued before the run, so it is there when the worker asks.
  rig.Events().Answer(yes);
  ASSERT_TRUE(rig.Run(kProgramInt));

  const std::string text =
      "The file selected is not compatible with the recognized ECU: it is not advised to proceed with the internal "
      "Flash writing. Continue?";
  EXPECT_EQ(rig.Events().Questions(), (std::vector<std::string>{"Warning: " + text}));
  // A No ends the job too, failed, with nothing after it.
  EXPECT_EQ(rig.Events().JobEnds(), (std::vector<bool>{yes}));
  EXPECT_TRUE(rig.Events().LastCallWasJobEnd());
  const std::vector<std::uint8_t> shadow(rig.Ecu().ShadowRow().begin(), rig.Ecu().ShadowRow().end());
  if (!yes) {
    // On No, the log since the run ends with a blank line and the cancel message, and nothing was
    // reported under the programming title.
    const auto log = rig.LogSinceRun();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "");
    EXPECT_EQ(log.back(), "Program sequence cancelled by user");
    EXPECT_TRUE(rig.RunReport("Programming Internal Flash ...").empty());
    // Data is cleared, Busy is back to 0, and the flash is what it was before.
    EXPECT_TRUE(rig.Data.empty());
    EXPECT_EQ(rig.Usb().Busy.load(), 0);
    EXPECT_TRUE(rig.Ecu().InternalFlashImage() == before);
    return;
  }
  // Block 0 is rewritten untested: its erase brings the image's configuration.
  std::vector<std::string> want = {"", "Programming Internal Flash ...", "", "EPEE Status: 1"};
  // With testedFirst false, block 0's lines begin at its erase, followed by the configuration
  // write and test.
  AddBlockLines(want, 0, true, true, false);
  // Blocks 1 to 13 are compared as usual; only block 3 differs.
  for (std::uint32_t b = 1; b < 14; ++b) AddBlockLines(want, b * 0x8000, b == 3);
  want.push_back("");
  want.push_back("OK");
  EXPECT_EQ(WithoutTime(rig.RunReport("Programming Internal Flash ...")), want);
  // After Yes, the shadow row equals the image's bytes from 0x70000 on.
  EXPECT_TRUE(std::equal(shadow.begin(), shadow.end(), image.begin() + 0x70000));
  const auto flash = rig.Ecu().InternalFlash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfigurationDiffers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

TEST(ProgramIntFlashBulkErase, ErasesAllFirstSoEveryBlockThatIsNotBlankIsRewritten) {
  WorkerRig rig(kMpc555Plain);
  ASSERT_TRUE(rig.Connect());
  auto image = rig.Ecu().InternalFlashImage();
  std::fill(image.begin() + 6 * 0x8000, image.begin() + 7 * 0x8000, 0xFF);  // block 6 blank in the image
  // This change in block 4 makes the image differ from the ECU. With bulk erase it is rewritten
  // like every other block that is not blank.
  Flip(image, {0x20000 + 1});
  rig.Data = image;
  rig.Options.bulkErase = true;
  ASSERT_TRUE(rig.Run(kProgramInt));

  std::vector<std::string> want = {"", "Programming Internal Flash ...", "", "EPEE Status: 1", "Bulk Erase..."};
  // Every block keeps its first test line. All blocks but the blank block 6 also get erase, write
  // and test lines, and block 0 gets its configuration lines too.
  for (std::uint32_t b = 0; b < 14; ++b) AddBlockLines(want, b * 0x8000, b != 6, b == 0);
  want.push_back("");
  want.push_back("OK");
  EXPECT_EQ(WithoutTime(rig.RunReport("Programming Internal Flash ...")), want);
  const auto flash = rig.Ecu().InternalFlash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin()));
}

// --- refusals: the start operation runs nothing for an image of the wrong size ---

struct WrongSize {
  const char* name;
  bool internal;
  std::int64_t delta;  // bytes from the right size
};

class WrongSizeImage : public ::testing::TestWithParam<WrongSize> {};

TEST_P(WrongSizeImage, IsRefusedBeforeAnyStep) {
  const WrongSize& c = GetParam();
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  // The right internal size is 0x70000 + 4096 = 462848 bytes, the 14 blocks plus the 4096 bytes
  // after them. The right external size is 0x100000, which is 1 MiB.
  const std::size_t right = c.internal ? 0x70000 + 4096 : 0x100000;
  // The sum is done in signed 64 bits so that a negative delta works. ExtEmpty gives a zero-byte
  // image.
  const std::vector<std::uint8_t> image(static_cast<std::size_t>(static_cast<std::int64_t>(right) + c.delta), 0x5A);
  rig.Data = image;
  // The EDC16 option is on, so an accepted external image would be converted. The last check shows
  // that the refused image is untouched.
  rig.Options.edc16View = true;
  const std::size_t logBefore = rig.Events().Log().size();
  // Run returns false when the start operation refuses, and the log does not grow.
  EXPECT_FALSE(rig.Run(c.internal ? kProgramInt : kProgramExt));
  EXPECT_EQ(rig.Outcome().status, JobStatus::Refused);
  EXPECT_EQ(rig.Events().Log().size(), logBefore);
  EXPECT_EQ(rig.Data, image);  // not converted either
}

// IntFlashOnly is the flash without the 4096 bytes that follow it.
INSTANTIATE_TEST_SUITE_P(Sizes, WrongSizeImage,
                         ::testing::Values(WrongSize{"IntOneShort", true, -1}, WrongSize{"IntOneLong", true, 1},
                                           WrongSize{"IntFlashOnly", true, -4096}, WrongSize{"ExtOneShort", false, -1},
                                           WrongSize{"ExtOneLong", false, 1}, WrongSize{"ExtEmpty", false, -0x100000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::testing
