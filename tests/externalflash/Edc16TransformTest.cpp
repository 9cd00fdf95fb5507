#include <gtest/gtest.h>

#include <vector>

#include "externalflash/Edc16Transform.h"
#include "testkit/RandomBytes.h"

namespace quorix {
namespace {

using testing::RandomBytes;

TEST(Edc16Transform, EncodeThenDecodeGivesBackAnyImage) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 4097u, 0x100000u}) {
    const auto original = RandomBytes(size, static_cast<unsigned>(size));
    auto image = original;
    Edc16Encode(image);
    if (size >= 64) {
      EXPECT_NE(image, original) << size;
    }
    Edc16Decode(image);
    EXPECT_EQ(image, original) << size;
    Edc16Decode(image);
    Edc16Encode(image);
    EXPECT_EQ(image, original) << size;
  }
}

TEST(Edc16Transform, ErasedImageIsTheSameInBothViews) {
  const std::vector<std::uint8_t> erased(4096, 0xFF);
  auto image = erased;
  Edc16Decode(image);
  EXPECT_EQ(image, erased);
  Edc16Encode(image);
  EXPECT_EQ(image, erased);
}

TEST(Edc16Transform, OddLastByteAndShortImagesStayAsTheyAre) {
  std::vector<std::uint8_t> image = {0x01, 0x00, 0x01};
  Edc16Encode(image);
  // DQ0 of the chip word 0x0001 lands on the image bit kEdc16Table[0].
  EXPECT_EQ(image[0], kEdc16Table[0] & 0xFF);
  EXPECT_EQ(image[1], kEdc16Table[0] >> 8);
  EXPECT_EQ(image[2], 0x01);

  std::vector<std::uint8_t> one = {0x5A};
  Edc16Decode(one);
  Edc16Encode(one);
  EXPECT_EQ(one, std::vector<std::uint8_t>{0x5A});
}

// Each chip data pin DQj appears on image bit kEdc16Table[j] (little-endian word), and a command
// word encoded as an image reads, on the big-endian bus, as the command's EDC16 form.
TEST(Edc16Transform, FollowsTheBoardWiringAndTheCommandForms) {
  for (int j = 0; j < 16; ++j) {
    const auto chipWord = static_cast<std::uint16_t>(1u << j);
    std::vector<std::uint8_t> image = {static_cast<std::uint8_t>(chipWord), static_cast<std::uint8_t>(chipWord >> 8)};
    Edc16Encode(image);
    EXPECT_EQ(image[0] | (image[1] << 8), kEdc16Table[static_cast<std::size_t>(j)]) << "DQ" << j;
    EXPECT_EQ((image[0] << 8) | image[1], Edc16CommandForm16(chipWord)) << "DQ" << j;
    Edc16Decode(image);
    EXPECT_EQ(image[0] | (image[1] << 8), chipWord) << "DQ" << j;
  }
}

}  // namespace
}  // namespace quorix
