/*
 * Tests how a VirtualEcu loads, exposes and saves its internal flash and EEPROM images. A flash
 * image may carry a configuration area after the array; its start fills the shadow row, and the
 * host sees it through the development port once SIE is set. Images of the wrong size are refused
 * and change nothing, a model without internal flash refuses images, and files saved by one ECU
 * load into another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "BdmLink.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "sim/ecu/VirtualEcu.h"
#include "testkit/SimHelpers.h"

namespace quorix::sim::test {
namespace {

using testing::ScratchDir;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The i >> 9 term shifts the pattern every 512 bytes, so it does not repeat every 256: byte 0 is
  // 0 but byte 512 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return bytes;
}

struct ModelCase {
  McuModel model;
  std::size_t flashBytes;
  std::size_t shadowBytes;
};

class FlashImages : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FlashImages, ImageWithConfigurationAreaFillsFlashAndShadowRowAndRoundTrips) {
  VirtualClock clock;
  EcuDescription d;
  d.model = GetParam().model;
  // The image is the array plus kConfigAreaBytes of trailer; the array and shadow-row sizes differ
  // by model.
  d.internalFlashImage = Pattern(GetParam().flashBytes + VirtualEcu::kConfigAreaBytes);
  VirtualEcu ecu(clock, d);
  ASSERT_EQ(ecu.InternalFlash().size(), GetParam().flashBytes);
  ASSERT_EQ(ecu.ShadowRow().size(), GetParam().shadowBytes);
  EXPECT_EQ(ecu.ShadowRow()[1], d.internalFlashImage[GetParam().flashBytes + 1]);
  // The host reads the configuration block at 0 with SIE set: what it gets is what the image holds.
  BdmLink link(ecu);
  link.EnterDebug();
  // The MCR value differs between the MPC555 and the other model; reading address 4 must then
  // return trailer bytes 4 to 7 in big-endian order.
  const std::uint32_t sie = d.model == McuModel::kMpc555 ? 0x89FF0000 : 0x49FF0000;
  ASSERT_TRUE(link.Write(0x2FC800, sie));
  const auto first = link.Read(4);
  ASSERT_TRUE(first);
  const auto* trailer = &d.internalFlashImage[GetParam().flashBytes];
  EXPECT_EQ(*first, (std::uint32_t{trailer[4]} << 24) | (trailer[5] << 16) | (trailer[6] << 8) | trailer[7]);

  const auto saved = ecu.InternalFlashImage();
  ASSERT_EQ(saved.size(), GetParam().flashBytes + VirtualEcu::kConfigAreaBytes);
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(GetParam().flashBytes),
                         d.internalFlashImage.begin()));
  // In the saved configuration area the shadow row appears again: the byte shadowBytes into the
  // area equals the area's first byte.
  EXPECT_EQ(saved[GetParam().flashBytes + GetParam().shadowBytes], saved[GetParam().flashBytes]);  // the row repeats
}

INSTANTIATE_TEST_SUITE_P(Models, FlashImages,
                         ::testing::Values(ModelCase{McuModel::kMpc555, 0x70000, 256},
                                           ModelCase{McuModel::kMpc563, 0x80000, 512}));

TEST(EcuImages, WrongSizesAreRefusedAndChangeNothing) {
  VirtualClock clock;
  EcuDescription d;
  d.eeprom.sizeBytes = 4096;
  VirtualEcu ecu(clock, d);
  std::string error;
  EXPECT_FALSE(ecu.LoadInternalFlashImage(std::vector<std::uint8_t>(0x70001, 0), &error));
  // The error text names the expected size in decimal, 458752 being 0x70000, and the flash stays
  // erased at 0xFF.
  EXPECT_NE(error.find("458752"), std::string::npos);
  EXPECT_EQ(ecu.InternalFlash()[0], 0xFF);
  // A 2048-byte EEPROM image is refused against a 4096-byte configured EEPROM, and the EEPROM
  // keeps 0xFF.
  EXPECT_FALSE(ecu.LoadEepromImage(std::vector<std::uint8_t>(2048, 0), &error));
  EXPECT_EQ(ecu.EepromContents()[0], 0xFF);

  EcuDescription noFlash;
  // The MPC561 model has no internal flash, so its flash is empty and both loading and saving
  // fail.
  noFlash.model = McuModel::kMpc561;
  VirtualEcu mpc561(clock, noFlash);
  EXPECT_TRUE(mpc561.InternalFlash().empty());
  EXPECT_FALSE(mpc561.LoadInternalFlashImage(std::vector<std::uint8_t>(0x70000, 0)));
  EXPECT_FALSE(mpc561.SaveInternalFlashFile(std::filesystem::temp_directory_path() / "never.mpc").ok);
}

TEST(EcuImages, FilesSaveAndLoad) {
  const ScratchDir dir;
  VirtualClock clock;
  EcuDescription d;
  d.eeprom.sizeBytes = 2048;
  d.eepromImage = Pattern(2048);
  d.internalFlashImage = Pattern(0x70000);
  VirtualEcu source(clock, d);
  ASSERT_TRUE(source.SaveInternalFlashFile(dir / "flash.mpc").ok);
  ASSERT_TRUE(source.SaveEepromFile(dir / "eeprom.e2p").ok);

  EcuDescription blank;
  blank.eeprom.sizeBytes = 2048;
  VirtualEcu target(clock, blank);
  ASSERT_TRUE(target.LoadInternalFlashFile(dir / "flash.mpc"));
  ASSERT_TRUE(target.LoadEepromFile(dir / "eeprom.e2p"));
  EXPECT_TRUE(std::equal(target.InternalFlash().begin(), target.InternalFlash().end(), d.internalFlashImage.begin()));
  EXPECT_TRUE(std::equal(target.EepromContents().begin(), target.EepromContents().end(), d.eepromImage.begin()));
  std::string error;
  // Loading a missing file fails and leaves a message in error.
  EXPECT_FALSE(target.LoadEepromFile(dir / "missing.e2p", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quorix::sim::test
