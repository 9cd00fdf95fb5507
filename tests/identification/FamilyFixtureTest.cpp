// Every family on its own believable ECU: identified and read from stored images and from the
// live target, with the values planted at that family's places.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"

namespace quorix::testing {
namespace {

std::vector<std::uint32_t> FixtureFamilies() {
  std::vector<std::uint32_t> families;
  for (const FamilyFixture& fixture : FamilyFixtures()) families.push_back(fixture.family);
  return families;
}

class EveryFamily : public ::testing::TestWithParam<std::uint32_t> {
protected:
  const FamilyFixture& fixture = FixtureOf(GetParam());
  const BoardShape& shape = ShapeOf(fixture.board);
  EcuImages images = ImagesOf(fixture);
};

TEST_P(EveryFamily, IsIdentifiedFromImages) {
  const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
  EXPECT_EQ(judged.family, fixture.family);
  EXPECT_EQ(judged.isEdc16, shape.imageIsEdc16);
  EXPECT_EQ(judged.isMpc56x, shape.imageIsMpc56x);
  EXPECT_EQ(judged.isSiemens, fixture.family == 32);
  EXPECT_EQ(judged.transformable, fixture.family != 32);
}

TEST_P(EveryFamily, GivesItsValuesFromImages) {
  const EcuInfoResult info = ExtractImageEcuInfo(fixture.family, images.ext, images.intFlash, images.ser);
  EXPECT_EQ(Describe(info), Describe(Expected(fixture.fromImages)));
}

TEST_P(EveryFamily, IsIdentifiedOnTheLiveTarget) {
  RecordingLiveTarget target(images);
  EXPECT_EQ(IdentifyLiveFamily(shape.mcu, shape.extFlash, target.Reads()), fixture.family);
  for (const ChunkRead& read : target.chunkReads) {
    const auto same = std::count(target.chunkReads.begin(), target.chunkReads.end(), read);
    EXPECT_EQ(same, 1) << "block read twice at 0x" << std::hex << read.address;
  }
}

TEST_P(EveryFamily, GivesItsValuesOnTheLiveTarget) {
  RecordingLiveTarget target(images);
  const EcuInfoResult info = ReadLiveEcuInfo(fixture.family, target.Reads());
  EXPECT_EQ(Describe(info), Describe(Expected(fixture.live)));
  EXPECT_LE(target.serialReads.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::ValuesIn(FixtureFamilies()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return "family_" + std::to_string(info.param);
                         });

TEST(FamilyFixtures, CoverEveryFamilyOfTheTable) {
  for (const FamilyEntry& entry : Families()) {
    EXPECT_NO_THROW(FixtureOf(entry.number)) << entry.number;
  }
  for (const FamilyFixture& fixture : FamilyFixtures()) {
    EXPECT_NE(FindFamily(fixture.family), nullptr) << fixture.family;
    EXPECT_EQ(FindFamily(fixture.family)->mcu, ShapeOf(fixture.board).mcu) << fixture.family;
  }
}

}  // namespace
}  // namespace quorix::testing
