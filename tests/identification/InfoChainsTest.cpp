// Chains of information rules ("A else B else C"): when several branches of one chain hold, the
// first one gives the value, and only once, from stored images and from the live target.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/InfoRules.h"

namespace quorix::testing {
namespace {

constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// One chained field's expectation; live falls back to the images text when left empty, which holds
// for every case except family 6's VIN.
struct Value {
  InfoField field;
  std::string_view images;
  std::string_view live = {};  // empty: as from images
};

struct ChainCase {
  const char* what;
  std::uint32_t family;
  std::vector<PlantedBytes> plants;  // at least two branches of each chain named below hold
  std::vector<Value> values;  // the chained fields: the first branch's value, once
};

// clang-format off
const ChainCase kCases[] = {
    {"family 1 hardware number: 0281 at 0x1FAD0 and at 0x1FAD4", 1,
     {{Int, 0x1FAD0, "02810281010332"}},
     {{InfoField::HardwareNumber, "0281028101"}}},
    {"family 2 VIN: ZZZ at 0x148 and TMB at 0x145", 2,
     {{Ser, 0x145, "TMBZZZ1Z3A8123456"}},
     {{InfoField::Vin, "TMBZZZ1Z3A8123456"}}},
    {"family 3 software number at 0x8050 and at 0x824A", 3,
     {{Ext, 0x8050, "1037364021"}, {Ext, 0x824A, "1037370532"}},
     {{InfoField::SoftwareNumber, "1037364021"}}},
    {"family 4 software and update numbers at 0x10 and at 0x50", 4,
     {{Ext, 0x10, "1037367307"}, {Ext, 0x1A, "44030416"}, {Ext, 0x50, "1037365021"}, {Ext, 0x5A, "A6461501"}},
     {{InfoField::SoftwareNumber, "1037367307"}, {InfoField::UpgradeSoftware, "44030416"}}},
    {"family 6 numbers at 0xC0010 and 0xE0010, VINs at all four places", 6,
     {{Ext, 0xC0010, "1037372733"}, {Ext, 0xC001A, "29002118"}, {Ext, 0xE0010, "1037383021"},
      {Ext, 0xE001A, "82006907"}, {Ser, 0x26, "VF1LM1B0H36111111"}, {Ser, 0x46, "VF1LM1B0H36222222"},
      {Ser, 0xA0, "VF1LM1B0H36333333"}, {Ser, 0xC0, "VF1LM1B0H36444444"}},
     {{InfoField::SoftwareNumber, "1037372733"}, {InfoField::UpgradeSoftware, "29002118"},
      {InfoField::Vin, "VF1LM1B0H36333333", "VF1LM1B0H36111111"}}},
    {"family 8 MJD at 0x600BC and at 0x600E4", 8,
     {{Int, 0x600BC, "MJD6JF.S1 A"}, {Int, 0x600CF, "C01"}, {Int, 0x6009A, "55195787"}, {Int, 0x600A8, "51793118"},
      {Int, 0x600E4, "MJD6JF.P2B0"}, {Int, 0x600F7, "C02"}},
     {{InfoField::HardwareNumber, "MJD6JF.S1 AC01"}, {InfoField::SoftwareNumber, "55195787"},
      {InfoField::SparePart, "51793118"}}},
    {"family 11 VIN at 0x5C0 and at 0x5E0", 11,
     {{Ser, 0x5C0, "WF0XXXGCDX6A11111"}, {Ser, 0x5E0, "WF0XXXGCDX6A22222"}},
     {{InfoField::Vin, "WF0XXXGCDX6A11111"}}},
    {"family 69 VIN in both search windows", 69,
     {{Ext, 0x100200, "WB10411A09ZN11111"}, {Ext, 0x110230, "WB10411A09ZN22222"}},
     {{InfoField::Vin, "WB10411A09ZN11111"}}},
    {"family 70 hardware number: 0281 at 0x2FA72 and at 0x2FA76", 70,
     {{Ext, 0x2FA72, "02810281012900"}},
     {{InfoField::HardwareNumber, "0281028101"}}},
    {"family 71 VIN at 0x95E4 and at 0xD5E4", 71,
     {{Ext, 0x95E4, "WDB2110161A111111"}, {Ext, 0xD5E4, "WDB2110161A222222"}},
     {{InfoField::Vin, "WDB2110161A111111"}}},
    {"family 96 VIN: ZZZ at 0x148 and 3VW at 0x145", 96,
     {{Ser, 0x145, "3VWZZZ1KZ8M123456"}},
     {{InfoField::Vin, "3VWZZZ1KZ8M123456"}}},
    {"family 129 VIN and P16 block at both places", 129,
     {{Int, 0x67B84, "ZCFA1AD0002111111"}, {Int, 0x69460, "ZCFA1AD0002222222"},
      {Int, 0x6D2DC, "P1640V5"}, {Int, 0x6D2FD, "TECTOR 6CYL"}, {Int, 0x69A84, "P1652C3"}, {Int, 0x69AA5, "F2BE3681A01"}},
     {{InfoField::Vin, "ZCFA1AD0002111111"}, {InfoField::UpgradeSoftware, "P1640V5"},
      {InfoField::Engine, "TECTOR 6CYL"}}},
};
// clang-format on

void ExpectValues(const EcuInfoResult& result, const std::vector<Value>& values, bool live) {
  for (const Value& v : values) {
    // Picks the live text only on the live pass and only when one is given; for example, family
    // 6's VIN expects the serial text at 0xA0 from images and the one at 0x26 live.
    const std::string_view expected = live && !v.live.empty() ? v.live : v.images;
    EXPECT_EQ(result.values.Field(v.field), expected)
        << (live ? "live" : "from images") << ", field " << static_cast<int>(v.field);
    // Also requires the field's found flag, so the value must have been found and not merely left
    // as text in the result.
    EXPECT_TRUE(result.found[static_cast<std::size_t>(v.field)]);
  }
}

// Each case plants at least two holding branches of its chains and checks that the first branch's
// value comes back, once, on both paths. For example, family 1's "02810281010332" at 0x1FAD0 makes
// the earlier branch read the ten bytes "0281028101" there, rather than "0281010332" at 0x1FAD4.
TEST(InfoChains, TheFirstBranchThatHoldsGivesTheValueOnce) {
  for (const ChainCase& c : kCases) {
    // Names the case in any failure raised during this iteration.
    SCOPED_TRACE(c.what);
    // Each family gets its fixture's board and its own seed, and only c.plants are planted, not
    // the fixture's signature or info texts.
    EcuImages images = CodeLikeImages(FixtureOf(c.family).board, c.family, c.family * 31u);
    PlantAll(images, c.plants);
    ExpectValues(ExtractImageEcuInfo(c.family, images.ext, images.intFlash, images.ser), c.values, false);
    // The images are moved into the target after the stored-image pass, so the local images are
    // not read again in this iteration.
    RecordingLiveTarget target(std::move(images));
    // Live extraction reads through the target and must give the same values, except where a Value
    // spells out a live one.
    ExpectValues(ReadLiveEcuInfo(c.family, target.Reads()), c.values, true);
  }
}

}  // namespace
}  // namespace quorix::testing
