// The adapter driver's entry points for stored images and its family queries.

#include <gtest/gtest.h>

#include "FamilyFixtures.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/ScriptedD2xx.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::testing {
namespace {

// Stands for a driver that identified its chip; nothing is ever read or written through it.
class IdentifiedFlash final : public CExternalFlash {
public:
  IdentifiedFlash(const AdapterLink& link, FlashChipKind kind, std::string name, DataLines wiring)
      : CExternalFlash(link, kInvalidHandle, kind, 0x800000) {
    Found = true;
    Name = std::move(name);
    Wiring = wiring;
  }
  std::uint32_t SectorSize(std::uint32_t) override { return 0; }
  std::uint32_t SectorOffset(std::uint32_t) override { return 0; }
  bool ReadChunk(std::uint32_t, std::uint8_t*) override { return false; }
  bool EraseSector(std::uint32_t) override { return false; }
  bool ProgramSector(std::uint32_t, const std::uint8_t*) override { return false; }
};

// Fixture that builds the adapter on a scripted D2xx and a virtual clock. Members are constructed
// in declaration order, so clock, d2xx, texts and events all exist before the adapter that is
// given them is built.
class AdapterImages : public ::testing::Test {
protected:
  // Registering the recorder lets each test check through events.Log() that the image entry points
  // report nothing.
  AdapterImages() { adapter.SetCallbacks(&events); }

  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  Texts texts;
  RecordingCallbacks events;
  TUsb2bdm adapter{d2xx, clock, texts};
};

// Each family's fixture images must be identified as that family, with the four image flags
// matching its board shape. Only family 32 is marked Siemens, and every family except 32 is marked
// transformable.
TEST_F(AdapterImages, IdentifiesEveryFamilyAndSetsTheImageFlags) {
  for (std::uint32_t family : {2u, 32u, 64u, 96u, 129u}) {
    const EcuImages images = ImagesOf(FixtureOf(family));
    const BoardShape& shape = ShapeOf(FixtureOf(family).board);
    EXPECT_EQ(adapter.IdentifyFamilyFromImages(images.ext, images.intFlash, images.ser), family);
    EXPECT_EQ(adapter.ImageIsEdc16, shape.imageIsEdc16) << family;
    EXPECT_EQ(adapter.ImageIsMpc56x, shape.imageIsMpc56x) << family;
    EXPECT_EQ(adapter.ImageIsSiemens, family == 32) << family;
    EXPECT_EQ(adapter.ImageTransformable, family != 32) << family;
  }
  // Identifying stored images never touches the adapter's own live Family, which stays at its
  // initial 0 after all five calls.
  EXPECT_EQ(adapter.Family, 0u);
  EXPECT_TRUE(events.Log().empty());
}

// The flags are all set to true and two values to OLD before the call, so the comparison shows
// that extraction overwrites both the values and the found flags instead of keeping earlier ones.
TEST_F(AdapterImages, ExtractsTheValuesAndReplacesEarlierOnes) {
  const FamilyFixture& fixture = FixtureOf(2);
  const EcuImages images = ImagesOf(fixture);
  EcuInfoFound found{};
  found.fill(true);
  EcuInfo values;
  values.Vin = "OLD";
  values.Engine = "OLD";
  adapter.ExtractEcuInfoFromImages(2, images.ext, images.intFlash, images.ser, found, values);
  EXPECT_EQ(Describe({values, found}), Describe(Expected(fixture.fromImages)));

  // Running the same call for family 97 with the same images leaves values and flags equal to a
  // default EcuInfoResult. Nothing from the earlier family 2 extraction survives.
  adapter.ExtractEcuInfoFromImages(97, images.ext, images.intFlash, images.ser, found, values);
  EXPECT_EQ(Describe({values, found}), Describe(EcuInfoResult{}));
  EXPECT_TRUE(events.Log().empty());
}

// FamilyName reads only the Family field, so setting it directly is enough. Numbers 14 and 0 both
// give the same unknown text.
TEST_F(AdapterImages, NamesItsOwnFamily) {
  adapter.Family = 135;
  EXPECT_EQ(adapter.FamilyName(), "BOSCH EDC7C3 Man");
  adapter.Family = 14;
  EXPECT_EQ(adapter.FamilyName(), "-Unknown-");
  adapter.Family = 0;
  EXPECT_EQ(adapter.FamilyName(), "-Unknown-");
}

// With no chip set the answer is false. It becomes true only for the Am29BL802C with Edc16 data
// lines. The same chip with Plain wiring, or an M58BW016DB with Edc16 wiring, gives false again.
TEST_F(AdapterImages, KnowsTheEdc16WiredExternalFlash) {
  EXPECT_FALSE(adapter.IsEdc16ExternalFlash());
  adapter.ExtFlash = std::make_unique<IdentifiedFlash>(adapter.GetLink(), FlashChipKind::Am29BL802C, "Am29BL802C",
                                                       DataLines::Edc16);
  EXPECT_TRUE(adapter.IsEdc16ExternalFlash());
  adapter.ExtFlash = std::make_unique<IdentifiedFlash>(adapter.GetLink(), FlashChipKind::Am29BL802C, "Am29BL802C",
                                                       DataLines::Plain);
  EXPECT_FALSE(adapter.IsEdc16ExternalFlash());
  adapter.ExtFlash = std::make_unique<IdentifiedFlash>(adapter.GetLink(), FlashChipKind::M58BW016DB, "M58BW016DB",
                                                       DataLines::Edc16);
  EXPECT_FALSE(adapter.IsEdc16ExternalFlash());
}

}  // namespace
}  // namespace quorix::testing
