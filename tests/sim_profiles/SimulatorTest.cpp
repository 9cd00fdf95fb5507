// The Simulator as the command-line program uses it: profiles by name, memories replaced from
// image files, faults from their text, and the memories saved in their file layouts.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "testkit/SimHelpers.h"

namespace quorix::sim::test {
namespace {

using testing::Build;
using testing::MemoryOf;
using testing::ScratchDir;
using testing::TextAt;

// Byte i is i*13 + seed + i/1024, truncated to 8 bits. The i>>10 term shifts the sequence each
// KiB, because i*13 alone repeats every 256 bytes. For example, i = 1024 with seed 1 gives 13314
// mod 256 = 2.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 10));
  return bytes;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // ASSERT in a void helper returns only from the helper, so the calling test goes on after a
  // failed save.
  ASSERT_TRUE(SaveFileSafely(path, bytes).ok);
}

TEST(SimulatorCreate, UnknownProfileAndBadFaultTextAreRefusedWithTheirReason) {
  std::string error;
  // An unknown name gives null, and the error names the profile and the text sim-profiles.
  EXPECT_EQ(Simulator::Create("family-14", {}, &error), nullptr);
  EXPECT_NE(error.find("family-14"), std::string::npos) << error;
  EXPECT_NE(error.find("sim-profiles"), std::string::npos) << error;

  error.clear();
  // A fault list with one unknown entry is refused as a whole, and the message names that entry.
  EXPECT_EQ(Simulator::Create("family-2", {.faults = "erase-stuck,melt-down"}, &error), nullptr);
  EXPECT_NE(error.find("melt-down"), std::string::npos) << error;
}

// The speed command answered 'U', or nothing from a silent adapter.
bool AdapterAnswers(Simulator& sim) {
  auto& d2xx = sim.Device();
  FtHandle h = kInvalidHandle;
  EXPECT_EQ(d2xx.OpenEx(SimD2xx::kSerialNumber, kFtOpenBySerialNumber, &h), kFtOk);
  d2xx.SetDataCharacteristics(h, kFtBits8, kFtStopBits1, kFtParityNone);
  d2xx.SetDivisor(h, 8);  // 375 kBd, the adapter's rate
  d2xx.SetTimeouts(h, 100, 0);
  const std::uint8_t speed[] = {0xA0, 0x00};
  std::uint32_t done = 0;
  d2xx.Write(h, speed, sizeof speed, &done);
  std::uint8_t reply = 0;
  EXPECT_EQ(d2xx.Read(h, &reply, 1, &done), kFtOk);
  d2xx.Close(h);
  // True only if exactly one byte came back within the read timeout and it is 'U'; a silent
  // adapter leaves done at 0.
  return done == 1 && reply == 'U';
}

// The healthy build is checked first, so the faults and not the profile explain each change:
// erase-stuck reaches the external chip, eeprom-protected sets BP0 and silent stops the adapter's
// reply.
TEST(SimulatorCreate, FaultsReachTheChipTheEcuAndTheAdapter) {
  const auto healthy = Build("family-2");
  ASSERT_NE(healthy, nullptr);
  EXPECT_FALSE(healthy->ExternalChip()->EraseStuck());
  EXPECT_EQ(healthy->Ecu().Eeprom()->Status() & SpiEeprom25xx::kStatusBp0, 0);
  EXPECT_TRUE(AdapterAnswers(*healthy));

  const auto sim = Build("family-2", {.faults = "erase-stuck,eeprom-protected,silent"});
  ASSERT_NE(sim, nullptr);
  EXPECT_TRUE(sim->ExternalChip()->EraseStuck());
  EXPECT_NE(sim->Ecu().Eeprom()->Status() & SpiEeprom25xx::kStatusBp0, 0);
  EXPECT_FALSE(AdapterAnswers(*sim));
}

struct SaveCase {
  const char* profile;
  // Sizes of zero mean the file must not be written.
  std::size_t internalBytes;  // 0: no int.mpc
  std::size_t externalBytes;
  std::size_t eepromBytes;
  std::size_t configBytes;  // shadow row
};

class SaveMemories : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveMemories, WritesExactlyTheMemoriesTheEcuHasInTheirFileLayouts) {
  const SaveCase c = GetParam();
  auto sim = Build(c.profile);
  ASSERT_NE(sim, nullptr);
  ScratchDir dir;
  // A nested path that does not exist yet, so SaveMemories must create its directories.
  const auto out = dir / "saved/nested";
  const FileResult saved = sim->SaveMemories(out);
  ASSERT_TRUE(saved.ok) << saved.error;

  const auto internal = LoadWholeFile(out / "int.mpc");
  const auto external = LoadWholeFile(out / "ext.bin");
  const auto eeprom = LoadWholeFile(out / "eeprom.e2p");
  ASSERT_EQ(internal.has_value(), c.internalBytes != 0);
  ASSERT_EQ(external.has_value(), c.externalBytes != 0);
  ASSERT_EQ(eeprom.has_value(), c.eepromBytes != 0);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++files;
  // The directory must hold exactly the expected files, each present only when its size is
  // nonzero.
  EXPECT_EQ(files, (c.internalBytes != 0) + (c.externalBytes != 0) + (c.eepromBytes != 0)) << "no temporary files left";

  if (internal) {
    // int.mpc is the flash followed by a 4096-byte configuration area. The shadow row begins that
    // area and repeats to its end; for example, with a 512-byte row, area byte 600 equals row byte
    // 88.
    ASSERT_EQ(internal->size(), c.internalBytes + 4096);
    const auto flash = sim->Ecu().InternalFlash();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), internal->begin()));
    const auto row = sim->Ecu().ShadowRow();
    ASSERT_EQ(row.size(), c.configBytes);
    const auto trailer = internal->begin() + static_cast<std::ptrdiff_t>(c.internalBytes);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), trailer));
    EXPECT_NE(std::count(row.begin(), row.end(), 0xFF), static_cast<std::ptrdiff_t>(row.size()))
        << "the configuration block holds the board's reset configuration";
    // The rest of the configuration area repeats the row, as a host read with the row mapped does.
    for (std::size_t i = c.configBytes; i < static_cast<std::size_t>(internal->end() - trailer); ++i)
      ASSERT_EQ(trailer[i], row[i % row.size()]) << "configuration area byte " << i;
  }
  if (external) {
    ASSERT_EQ(external->size(), c.externalBytes);
    // As read-ext writes it: the microcontroller's view, but for the Am29BL802C on an EDC16 board
    // the chip's own words.
    if (sim->ExternalImageIsChipWords()) {
      const auto contents = sim->ExternalChip()->Contents();
      EXPECT_TRUE(std::equal(contents.begin(), contents.end(), external->begin()));
    } else {
      EXPECT_EQ(*external, MemoryOf(*sim, Memory::kExternal));
    }
  }
  if (eeprom) {
    ASSERT_EQ(eeprom->size(), c.eepromBytes);
    EXPECT_EQ(*eeprom, MemoryOf(*sim, Memory::kEeprom));
  }
}

// family-69 has no internal flash and no EEPROM, so only ext.bin is expected; family-131 has no
// external flash.
INSTANTIATE_TEST_SUITE_P(Profiles, SaveMemories,
                         ::testing::Values(SaveCase{"family-2", 0x70000, 0x100000, 4096, 256},
                                           SaveCase{"family-131", 0x70000, 0, 32768, 256},
                                           SaveCase{"family-69", 0, 0x200000, 0, 0},
                                           SaveCase{"family-73", 0, 0x200000, 2048, 0},
                                           SaveCase{"family-96", 0x80000, 0x200000, 4096, 512}));

TEST(SaveMemories, ChipContentsOfAnEdc16BoardAreTheChipsOwnWordsNotTheMicrocontrollersView) {
  auto sim = Build("family-4");
  ASSERT_NE(sim, nullptr);
  const auto view = MemoryOf(*sim, Memory::kExternal);
  const auto file = sim->ExternalImage();
  ASSERT_EQ(file.size(), view.size());
  // The chip's own word, low byte first, against the big-endian halfword the microcontroller reads.
  for (std::uint32_t at : {0x0u, 0x50u, 0x1B3C6u, 0xFFFFEu}) {
    const auto chipWord = static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
    const auto busHalf = static_cast<std::uint16_t>((view[at] << 8) | view[at + 1]);
    EXPECT_EQ(busHalf, Edc16CommandForm16(chipWord)) << std::hex << at;
  }
  EXPECT_EQ(TextAt(view, 0x50, 10), "1037365021");
  EXPECT_NE(TextAt(file, 0x50, 10), "1037365021");

  // With the EDC16 option off the program keeps the microcontroller's view, and so does the
  // virtual ECU.
  auto off = Build("family-4", {.edc16Files = false});
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->ExternalImage(), view);
}

TEST(SaveMemories, AFileInPlaceOfTheDirectoryIsReportedNotThrown) {
  auto sim = Build("family-8");
  ASSERT_NE(sim, nullptr);
  ScratchDir dir;
  Write(dir / "taken", {1, 2, 3});
  // The target path is an existing file, so saving fails with ok false and an error naming the
  // path, instead of throwing.
  const FileResult saved = sim->SaveMemories(dir / "taken");
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find("taken"), std::string::npos) << saved.error;
}

TEST(LoadImages, ImagesReplaceEveryMemoryAndTheMicrocontrollerSeesThem) {
  ScratchDir dir;
  const auto internal = Pattern(0x70000 + 4096, 1);
  const auto external = Pattern(0x100000, 2);
  const auto eeprom = Pattern(4096, 3);
  Write(dir / "i.mpc", internal);
  Write(dir / "e.bin", external);
  Write(dir / "s.e2p", eeprom);
  // Options in order: internal, external and EEPROM image, then an empty fourth. The internal
  // image is 0x70000 flash bytes plus a 4096-byte area, and the shadow row is taken from the start
  // of that area.
  auto sim = Build("family-2", {dir / "i.mpc", dir / "e.bin", dir / "s.e2p", ""});
  ASSERT_NE(sim, nullptr);

  EXPECT_EQ(MemoryOf(*sim, Memory::kInternal), std::vector<std::uint8_t>(internal.begin(), internal.begin() + 0x70000));
  const auto row = sim->Ecu().ShadowRow();
  EXPECT_TRUE(std::equal(row.begin(), row.end(), internal.begin() + 0x70000));
  // The loaded external image is the chip's own contents, kept unchanged.
  EXPECT_EQ(sim->ExternalImage(), external);
  EXPECT_EQ(MemoryOf(*sim, Memory::kEeprom), eeprom);
  // The image is the chip's own contents: through the EDC16 wiring the microcontroller reads it
  // permuted, low byte first turned to big-endian halfwords.
  const auto view = MemoryOf(*sim, Memory::kExternal);
  EXPECT_EQ((view[0] << 8) | view[1], Edc16CommandForm16(static_cast<std::uint16_t>(external[0] | external[1] << 8)));

  // What is saved is what was loaded.
  ASSERT_TRUE(sim->SaveMemories(dir / "out").ok);
  // Reloading the saved files must give the same microcontroller view, so saving and loading use
  // the same layouts.
  auto again = Build("family-2", {dir / "out/int.mpc", dir / "out/ext.bin", dir / "out/eeprom.e2p", ""});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(MemoryOf(*again, Memory::kExternal), view);
}

TEST(LoadImages, AFlashOnlyInternalImageKeepsTheConfigurationBlock) {
  ScratchDir dir;
  Write(dir / "flash.mpc", Pattern(0x80000, 4));
  auto plain = Build("family-96");
  // A flash-only image of exactly 0x80000 bytes replaces the flash, and the shadow row stays equal
  // to a plain build's.
  auto sim = Build("family-96", {.internalImage = dir / "flash.mpc"});
  ASSERT_TRUE(plain && sim);
  EXPECT_EQ(MemoryOf(*sim, Memory::kInternal), Pattern(0x80000, 4));
  const auto a = plain->Ecu().ShadowRow();
  const auto b = sim->Ecu().ShadowRow();
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

struct BadImage {
  const char* profile;
  const char* option;  // which image
  // With missing false and size 0, an empty file is written.
  std::size_t size;    // 0 with missing: the file does not exist
  bool missing;
  const char* expect;  // part of the message
};

class LoadImagesRefused : public ::testing::TestWithParam<BadImage> {};

TEST_P(LoadImagesRefused, WithAMessageNamingTheFileAndWhatIsWrong) {
  const BadImage c = GetParam();
  ScratchDir dir;
  const auto file = dir / "image.bin";
  if (!c.missing) Write(file, Pattern(c.size, 5));
  SimulatorOptions options;
  // The option names select which image the file is given as; an unmatched name sets none.
  if (std::string(c.option) == "int") options.internalImage = file;
  if (std::string(c.option) == "ext") options.externalImage = file;
  if (std::string(c.option) == "eeprom") options.eepromImage = file;
  std::string error;
  EXPECT_EQ(Simulator::Create(c.profile, options, &error), nullptr);
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find(c.expect), std::string::npos) << error;
}

// Covers sizes off in either direction, a profile lacking that memory, a missing file and an empty
// file. family-96 refuses flash plus 4096 bytes because its image must be 0x80000 or 0x80000 plus
// 4096, not 462848.
INSTANTIATE_TEST_SUITE_P(Cases, LoadImagesRefused,
                         ::testing::Values(BadImage{"family-2", "int", 0x70001, false, "must be 458752 bytes"},
                                           BadImage{"family-96", "int", 0x70000 + 4096, false, "not 462848 bytes"},
                                           BadImage{"family-2", "ext", 0x200000, false, "must be 1048576 bytes"},
                                           BadImage{"family-64", "ext", 0x100000, false, "must be 2097152 bytes"},
                                           BadImage{"family-2", "eeprom", 8192, false, "must be 4096 bytes"},
                                           BadImage{"family-131", "eeprom", 4096, false, "must be 32768 bytes"},
                                           BadImage{"family-8", "ext", 0x100000, false, "no external flash"},
                                           BadImage{"family-71", "eeprom", 8192, false, "no serial EEPROM"},
                                           BadImage{"family-65", "int", 0x70000, false, "no internal flash"},
                                           BadImage{"family-2", "int", 0, true, "cannot be read"},
                                           BadImage{"family-2", "ext", 0, false, "not 0 bytes"}));

TEST(LoadImages, ARefusedImageLeavesTheMemoryAsItWas) {
  auto sim = Build("family-2");
  ASSERT_NE(sim, nullptr);
  const auto before = MemoryOf(*sim, Memory::kEeprom);
  ScratchDir dir;
  Write(dir / "short.e2p", Pattern(100, 6));
  std::string error;
  // The short image is refused with false, and the EEPROM keeps the bytes it had before.
  EXPECT_FALSE(sim->LoadEepromImage(dir / "short.e2p", &error));
  EXPECT_EQ(MemoryOf(*sim, Memory::kEeprom), before);
}

}  // namespace
}  // namespace quorix::sim::test
