// Images of any size and content, and targets whose reads fail at random, never crash the
// identification and never give a family outside the table or a value without its flag.

#include <gtest/gtest.h>

#include <random>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/FamilyIdentification.h"
#include "identification/FamilyTable.h"
#include "identification/InfoRules.h"

namespace quorix::testing {
namespace {

// Random images of random sizes, styles and planted markers must always identify as 0 or as a
// family found in the table. Every information result must keep its flags consistent with its
// values. The generator is seeded with a fixed value, so every run draws the same sequence. The
// edge sizes lie on both sides of boundaries the rules reach, such as 0x81000 after the block read
// at 0x80000, and 0x1D1FFF, one byte short of family 64's search end.
constexpr std::size_t kEdgeSizes[] = {0,        1,        3,        0x101,    0xFF9C + 20, 0x6FFFF,
                                      0x70000,  0x70001,  0x80FFF,  0x81000,  0x81001,     0xFFFFF,
                                      0x100000, 0x100003, 0x1C2267, 0x1D1FFF, 0x200000,    0x210001};

// Only flagged fields may hold text, and found[0] must equal the OR of fields 1 to 7. A flagged
// field that is empty passes.
void ExpectConsistent(const EcuInfoResult& info, std::uint32_t family) {
  bool any = false;
  for (int i = 1; i < 8; ++i) {
    any = any || info.found[i];
    if (!info.found[i]) {
      EXPECT_EQ(info.values.Field(static_cast<InfoField>(i)), "") << family << " field " << i;
    }
  }
  EXPECT_EQ(info.found[0], any) << family;
}

class RandomImages : public ::testing::Test {
protected:
  // Random bytes, mostly blank flash, or printable text; four bytes from each draw.
  std::vector<std::uint8_t> RandomImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    const int style = static_cast<int>(random() % 3);
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < size; ++i) {
      // One 32-bit draw serves four bytes, taken from the low byte up.
      if (i % 4 == 0) r = random();
      const auto b = static_cast<std::uint8_t>(r >> (8 * (i % 4)));
      // Style 1 keeps bytes below 16 and turns the rest into 0xFF. Style 2 maps each byte to '0' +
      // b % 43, a character from '0' to 'Z'.
      image[i] = style == 0   ? b
                 : style == 1 ? (b < 16 ? b : std::uint8_t{0xFF})
                              : static_cast<std::uint8_t>('0' + b % 43);
    }
    return image;
  }

  // Half the sizes come from the edge list, and the other half are uniform below 0x210000.
  std::size_t RandomSize() { return random() % 2 ? kEdgeSizes[random() % std::size(kEdgeSizes)] : random() % 0x210000; }

  // Signatures and markers of every family at random places of their own space, where they fit.
  void PlantRandomly(EcuImages& images) {
    const auto& fixtures = FamilyFixtures();
    // Plants markers from up to five randomly chosen families, repeats allowed.
    for (int n = static_cast<int>(random() % 6); n > 0; --n) {
      const FamilyFixture& fixture = fixtures[random() % fixtures.size()];
      for (const PlantedBytes& plant : random() % 2 ? fixture.signature : fixture.info) {
        std::vector<std::uint8_t>& image = images.Of(plant.space);
        // Three plants in four keep their own address; the rest go to any 32-bit address, which
        // usually falls outside the image.
        const std::uint32_t address = random() % 4 ? plant.address : static_cast<std::uint32_t>(random());
        // The sum is taken in 64 bits so that an address near 0xFFFFFFFF cannot wrap, and a plant
        // is copied only when it fits entirely.
        if (std::uint64_t{address} + plant.bytes.size() <= image.size())
          std::copy(plant.bytes.begin(), plant.bytes.end(), image.begin() + address);
      }
    }
  }

  std::mt19937 random{20240611};
};

TEST_F(RandomImages, IdentifyAsZeroOrATableFamilyWithoutCrashing) {
  for (int round = 0; round < 60; ++round) {
    // The serial image stays below 0x9000 bytes.
    EcuImages images{RandomImage(RandomSize()), RandomImage(RandomSize()), RandomImage(random() % 0x9000)};
    PlantRandomly(images);
    const ImageIdentification judged = IdentifyImages(images.ext, images.intFlash, images.ser);
    EXPECT_TRUE(judged.family == 0 || FindFamily(judged.family) != nullptr) << judged.family;
    // A random family number below 140 is checked as well. It may be one without rules.
    for (std::uint32_t family : {judged.family, static_cast<std::uint32_t>(random() % 140)}) {
      ExpectConsistent(ExtractImageEcuInfo(family, images.ext, images.intFlash, images.ser), family);
    }
  }
}

TEST_F(RandomImages, LiveTargetsWithFailingReadsNeverCrash) {
  for (int round = 0; round < 40; ++round) {
    EcuImages images{RandomImage(RandomSize()), RandomImage(RandomSize()), RandomImage(random() % 0x9000)};
    PlantRandomly(images);
    RecordingLiveTarget target(images);
    target.failSerial = random() % 3 == 0;
    const LiveReads healthy = target.Reads();
    // Every fourth chunk read fails, wherever it falls.
    int calls = 0;
    LiveReads flaky = healthy;
    // On a failing call, && stops before the healthy callback, so the recording target never sees
    // that read.
    flaky.intChunk = [&](std::uint32_t a, std::uint8_t* b) { return ++calls % 4 != 0 && healthy.intChunk(a, b); };
    flaky.extChunk = [&](std::uint32_t a, std::uint8_t* b) { return ++calls % 4 != 0 && healthy.extChunk(a, b); };
    // Every MCU is tried with every external-flash state, nine combinations in all.
    for (McuPart mcu : {McuPart::Mpc555, McuPart::Mpc561, McuPart::Mpc563}) {
      for (ExternalFlashState ext :
           {ExternalFlashState{false, DataLines::Plain}, ExternalFlashState{true, DataLines::Plain}, ExternalFlashState{true, DataLines::Edc16}}) {
        const std::uint32_t family = IdentifyLiveFamily(mcu, ext, flaky);
        EXPECT_TRUE(family == 0 || FindFamily(family) != nullptr) << family;
      }
    }
    // Picks a random table entry so that the live reader runs with a family that has rules.
    const FamilyEntry& entry = Families()[random() % Families().size()];
    ExpectConsistent(ReadLiveEcuInfo(entry.number, flaky), entry.number);
  }
}

}  // namespace
}  // namespace quorix::testing
