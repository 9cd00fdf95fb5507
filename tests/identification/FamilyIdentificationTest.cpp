// The family decision's edge cases: image order and size rules, tests at the end of an image,
// rows that need two tests, and which list the live hardware selects.

#include <gtest/gtest.h>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/FamilyIdentification.h"

namespace quorix::testing {
namespace {

constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// Identifies from stored images only; the argument order is external, internal, serial.
std::uint32_t FromImages(const EcuImages& images) {
  return IdentifyImages(images.ext, images.intFlash, images.ser).family;
}

// Runs the live path over the same images through RecordingLiveTarget, with the board's MCU and
// external flash state choosing the signature list.
std::uint32_t Live(Board board, const EcuImages& images) {
  RecordingLiveTarget target(images);
  const BoardShape& shape = ShapeOf(board);
  return IdentifyLiveFamily(shape.mcu, shape.extFlash, target.Reads());
}

// Uses a fixed seed so every test sees the same filler; serialFamily only sizes the serial image,
// and 0 takes that MCU's size for family 0.
EcuImages Planted(Board board, std::uint32_t serialFamily, const std::vector<PlantedBytes>& plants) {
  EcuImages images = CodeLikeImages(board, serialFamily, 4242);
  PlantAll(images, plants);
  return images;
}

// The same two texts give 129 from images but 8 live, so only the stored-image list tests the
// EDC7C/C1 row ahead of the MJD6JF one.
TEST(FamilyFromImages, TestsFamily129BeforeTheOtherRowsOfTheInternalFlashList) {
  const EcuImages images =
      Planted(Board::Mpc555NoExtFlash, 0, {{Int, 0xFF9C, "BOSCH EDC7C/C1 MPC555"}, {Int, 0x600E4, "MJD6JF"}});
  EXPECT_EQ(FromImages(images), 129u);
  EXPECT_EQ(Live(Board::Mpc555NoExtFlash, images), 8u);
}

struct PlantCase {
  const char* name;
  std::vector<PlantedBytes> plants;
  std::uint32_t family;
};

class Family134 : public ::testing::TestWithParam<PlantCase> {};

TEST_P(Family134, NeedsTheJ1939TextAndTheCumminsMark) {
  const EcuImages images = Planted(Board::Mpc555NoExtFlash, 134, GetParam().plants);
  EXPECT_EQ(FromImages(images), GetParam().family);
  EXPECT_EQ(Live(Board::Mpc555NoExtFlash, images), GetParam().family);
}

const PlantedBytes kJ1939{Int, 0x5E000, "BigEndian   J1939"};
// The 17-byte text at 0x60FEF ends exactly on 0x60FFF. Started at 0x60FF0, its last byte falls on
// 0x61000, outside the window though still inside the 0x71000-byte internal image, so that case
// expects family 0.
const PlantedBytes kJ1939AtWindowEnd{Int, 0x60FFF - 16, "BigEndian   J1939"};
const PlantedBytes kJ1939PastWindowEnd{Int, 0x60FFF - 15, "BigEndian   J1939"};
const PlantedBytes kCummins{Ser, 0x1B0, "CMMNS"};
// Family 135's signature: together with the J1939 text it turns the result into 135 instead of
// 134, as the textAndMan case expects.
const PlantedBytes kMan{Int, 0x13D8C, "BOSCH EDC7C/C3 MPC555"};

// The lowerCaseMark case shows the serial mark is matched case-sensitively; the last argument
// makes each case's name the test name.
INSTANTIATE_TEST_SUITE_P(Cases, Family134,
                         ::testing::Values(PlantCase{"both", {kJ1939, kCummins}, 134},
                                           PlantCase{"textAlone", {kJ1939}, 0},
                                           PlantCase{"textAndMan", {kJ1939, kMan}, 135},
                                           PlantCase{"markAlone", {kCummins}, 0},
                                           PlantCase{"textAtWindowEnd", {kJ1939AtWindowEnd, kCummins}, 134},
                                           PlantCase{"textPastWindowEnd", {kJ1939PastWindowEnd, kCummins}, 0},
                                           PlantCase{"lowerCaseMark", {kJ1939, {Ser, 0x1B0, "cmmns"}}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Mpc563 internal image is 0x81000 bytes, yet with the external image cleared it is judged by
// the MPC555 rules: the family 10 text at 0x600C1 decides, and neither flag is set.
TEST(FamilyFromImages, InternalImageOfAnMpc563WithoutExternalImageIsJudgedAsMpc555) {
  EcuImages images =
      Planted(Board::Mpc563, 0, {{Int, 0x600C1, "01246JO"}, {Ext, 0x3F470, "BOSCH EDC16+/EDC16CP31-6.x"}});
  EXPECT_EQ(FromImages(images), 97u);
  images.ext.clear();
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, 10u);
  EXPECT_FALSE(judged.isMpc56x);
  EXPECT_FALSE(judged.isEdc16);
}

// Without an external image, the internal image must be at least 0x70000 bytes: at that size
// family 129 holds, while one byte less gives family 0.
TEST(FamilyFromImages, ShortInternalImageWithoutExternalImageGivesNoFamily) {
  EcuImages images = Planted(Board::Mpc555NoExtFlash, 0, {{Int, 0xFF9C, "BOSCH EDC7C/C1 MPC555"}});
  images.intFlash.resize(0x70000);
  EXPECT_EQ(FromImages(images), 129u);
  images.intFlash.resize(0x6FFFF);
  EXPECT_EQ(FromImages(images), 0u);
}

// Beside an internal image, an external image of 0xFFFFF bytes, one short of 0x100000, yields no
// family and clears isEdc16.
TEST(FamilyFromImages, ShortExternalImageBesideAnInternalImageGivesNoFamily) {
  EcuImages images = Planted(Board::Mpc555Edc16, 0, {{Int, 0x1B6C8, "EDC16C9 M"}});
  EXPECT_EQ(FromImages(images), 7u);
  images.ext.resize(0xFFFFF);
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, 0u);
  EXPECT_FALSE(judged.isEdc16);
}

// The 19-byte text at 0x3FA58 holds while the image ends right after its last byte, and fails once
// that byte is cut off.
TEST(FamilyFromImages, ATextReachingPastTheImageEndDoesNotHold) {
  EcuImages images = Planted(Board::Mpc561, 0, {{Ext, 0x3FA58, "BOSCH EDC16+/EDC16U"}});
  images.ext.resize(0x3FA58 + 19);
  EXPECT_EQ(FromImages(images), 67u);
  images.ext.resize(0x3FA58 + 18);
  EXPECT_EQ(FromImages(images), 0u);
}

// The 10-byte text at 0x4FDF7 ends on 0x4FE00: it is found in images but not live. Moved one byte
// down to end on 0x4FDFF, both paths find it.
TEST(FamilyFromImages, TheBmwSearchOfTheMpc563ListReachesOneByteFurtherThanOnTheTarget) {
  const EcuImages lastByte = Planted(Board::Mpc563, 0, {{Ext, 0x4FE00 - 9, "BMW EDC16C"}});
  EXPECT_EQ(FromImages(lastByte), 100u);
  EXPECT_EQ(Live(Board::Mpc563, lastByte), 0u);
  const EcuImages inside = Planted(Board::Mpc563, 0, {{Ext, 0x4FDFF - 9, "BMW EDC16C"}});
  EXPECT_EQ(FromImages(inside), 100u);
  EXPECT_EQ(Live(Board::Mpc563, inside), 100u);
}

// With both the 5WS40 mark and a family 130 text, images give 32, with isSiemens set and
// transformable cleared.
TEST(FamilyFromImages, SiemensIsTestedBeforeTheLastTwoEdc16Rows) {
  const EcuImages images =
      Planted(Board::Mpc555Edc16, 0, {{Ext, 0x6300, "5WS40"}, {Ext, 0xE0335, "EDC16C8/242/C315/"}});
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, 32u);
  EXPECT_TRUE(judged.isSiemens);
  EXPECT_FALSE(judged.transformable);
  EXPECT_TRUE(judged.isEdc16);
  // On the target the Siemens test belongs to the plain data bus only.
  EXPECT_EQ(Live(Board::Mpc555Edc16, images), 130u);
  EXPECT_EQ(Live(Board::Mpc555Plain, images), 32u);
}

TEST(FamilyFromImages, EarlierEdc16RowsWinOverSiemens) {
  const EcuImages images =
      Planted(Board::Mpc555Edc16, 0, {{Ext, 0x6300, "5WS40"}, {Int, 0x1FA64, "BOSCH EDC16/EDC16C10"}});
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, 13u);
  EXPECT_FALSE(judged.isSiemens);
  EXPECT_TRUE(judged.transformable);
}

// All-empty images give no family and the default flags, among them transformable true.
TEST(FamilyFromImages, EmptyImagesGiveNoFamilyAndDefaultFlags) {
  const ImageIdentification judged = IdentifyImages({}, {}, {});
  EXPECT_EQ(judged.family, 0u);
  EXPECT_FALSE(judged.isEdc16);
  EXPECT_FALSE(judged.isMpc56x);
  EXPECT_TRUE(judged.transformable);
  EXPECT_FALSE(judged.isSiemens);
}

// An external image with no internal image is judged as MPC56x without EDC16.
TEST(FamilyFromImages, ExternalImageAloneIsJudgedAsMpc561) {
  const EcuImages images = Planted(Board::Mpc561, 0, {{Ext, 0x1C2265, "ME90C"}});
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, 73u);
  EXPECT_TRUE(judged.isMpc56x);
  EXPECT_FALSE(judged.isEdc16);
}

TEST(FamilyFromImages, SignaturesAreCaseSensitive) {
  const EcuImages images = Planted(Board::Mpc561, 0, {{Ext, 0x4C300, "bmw edc16c"}, {Ext, 0x1C21F5, "med9510"}});
  EXPECT_EQ(FromImages(images), 0u);
}

// A DataLines value cast from 2, and an MPC561 or MPC563 without external flash, select empty
// lists. With an empty list the live path returns 0 without any chunk read, while the same images
// on an MPC555 with plain wiring give 32.
TEST(LiveFamily, HardwareSelectsTheList) {
  const EcuImages images = ImagesOf(FixtureOf(32));
  EXPECT_EQ(LiveSignatureList(McuPart::Mpc555, {true, static_cast<DataLines>(2)}).size(), 0u);
  EXPECT_EQ(LiveSignatureList(McuPart::Mpc561, {false, DataLines::Plain}).size(), 0u);
  EXPECT_EQ(LiveSignatureList(McuPart::Mpc563, {false, DataLines::Plain}).size(), 0u);
  RecordingLiveTarget target(images);
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc561, {false, DataLines::Plain}, target.Reads()), 0u);
  EXPECT_TRUE(target.chunkReads.empty());
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc555, {true, DataLines::Plain}, target.Reads()), 32u);
}

}  // namespace
}  // namespace quorix::testing
