// The information rules' edge cases, on stored images and on the live target.

#include <gtest/gtest.h>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/InfoRules.h"

namespace quorix::testing {
namespace {

// Tests the information rules for each family by planting bytes into fixture images. Each test
// then compares what ExtractImageEcuInfo gives from the stored images with what ReadLiveEcuInfo
// gives through a RecordingLiveTarget built over the same images. Most tests loop over both
// results, so a rule must agree on stored and live data unless a test checks them apart, as for
// family 6. The value flags are indexed by field: found[3] goes with Vin and found[4] with
// UpgradeSoftware. Parameterised suites cover family 7's upgrade ordering, the BMW record table
// and family 64's search window. Single tests cover fallbacks, text encoding, cut images and
// families without rules.
constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// The three images are passed in the order external, internal, serial.
EcuInfoResult FromImages(std::uint32_t family, const EcuImages& images) {
  return ExtractImageEcuInfo(family, images.ext, images.intFlash, images.ser);
}

// The recording target exists only for this call, so callers see the result but not the reads it
// recorded.
EcuInfoResult Live(std::uint32_t family, const EcuImages& images) {
  RecordingLiveTarget target(images);
  return ReadLiveEcuInfo(family, target.Reads());
}

// Starts from the family's fixture images and plants the extra bytes over them.
EcuImages Family(std::uint32_t family, const std::vector<PlantedBytes>& extra) {
  EcuImages images = ImagesOf(FixtureOf(family));
  PlantAll(images, extra);
  return images;
}

// An empty expected value means the upgrade must be absent and found[4] false.
struct UpdateCase {
  const char* name;
  std::string_view software;  // at ser 0x26
  std::string_view update;    // at ext 0x60010
  std::string_view expected;  // empty: not found
};

class Family7Update : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(Family7Update, IsTakenOnlyWhenItSortsAfterTheSoftwareNumber) {
  const UpdateCase& c = GetParam();
  const EcuImages images = Family(7, {{Ser, 0x26, c.software}, {Ext, 0x60010, c.update}});
  for (const EcuInfoResult& info : {FromImages(7, images), Live(7, images)}) {
    EXPECT_EQ(info.values.UpgradeSoftware, c.expected);
    // The flag must follow the value: set exactly when an upgrade is expected.
    EXPECT_EQ(info.found[4], !c.expected.empty());
  }
}

// "equal" shows that the comparison is strict. "afterInTheLastDigit" shows that a higher final
// digit (…546 over …545) is enough. "noSoftwareNumber" refuses any update when the serial place
// holds no number. "noMarker" sorts after the software number but is still refused, so sorting
// after it is not sufficient.
INSTANTIATE_TEST_SUITE_P(Cases, Family7Update,
                         ::testing::Values(UpdateCase{"after", "1037364545", "1037367000", "1037367000"},
                                           UpdateCase{"equal", "1037364545", "1037364545", ""},
                                           UpdateCase{"before", "1037364545", "1037300000", ""},
                                           UpdateCase{"afterInTheLastDigit", "1037364545", "1037364546", "1037364546"},
                                           UpdateCase{"noSoftwareNumber", "XXXXXXXXXX", "1037367000", ""},
                                           UpdateCase{"noMarker", "1037364545", "9937367000", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Records past the given heads receive "----------", which holds no VIN. A chosen value of -1
// means that no record may be used.
struct BmwCase {
  const char* name;
  std::uint32_t family;
  std::vector<std::string_view> heads;  // records 0.., the rest hold no VIN
  int chosen;                           // -1: none
};

class BmwRecordTable : public ::testing::TestWithParam<BmwCase> {};

TEST_P(BmwRecordTable, UsesTheLastRecordOfTheFirstRunWithAnAcceptedPrefix) {
  const BmwCase& c = GetParam();
  // Family 3 keeps its record table at block 0x6000; the other families here use 0x8000.
  const std::uint32_t block = c.family == 3 ? 0x6000 : 0x8000;
  std::vector<std::string> tails, updates;
  std::vector<PlantedBytes> plants;
  for (std::uint32_t i = 0; i < 15; ++i) {
    const std::string_view head = i < c.heads.size() ? c.heads[i] : "----------";
    tails.push_back("TAIL" + std::to_string(100 + i));
    // Each record's four update bytes differ (0xA0+i, 0x01, 0x7F, i), so the hex text reveals
    // which record was taken. Record 2, for example, gives "A2017F02".
    updates.push_back(std::string{char(0xA0 + i), char(0x01), char(0x7F), char(i)});
    plants.push_back({Ext, Head(block, i), head});
  }
  for (std::uint32_t i = 0; i < 15; ++i) {
    plants.push_back({Ext, Tail(block, i), tails[i]});
    plants.push_back({Ext, Update(block, i), updates[i]});
  }
  const EcuImages images = Family(c.family, plants);
  for (const EcuInfoResult& info : {FromImages(c.family, images), Live(c.family, images)}) {
    if (c.chosen < 0) {
      EXPECT_FALSE(info.found[3]);
      EXPECT_FALSE(info.found[4]);
      EXPECT_EQ(info.values.Vin, "");
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(c.chosen);
    // The VIN is the head followed by the tail. Record 2 gives "WBAPX71042" + "TAIL102".
    EXPECT_EQ(info.values.Vin, std::string(c.heads[i]) + tails[i]);
    // Eight hex digits plus the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X017F%02X", 0xA0 + c.chosen, c.chosen);
    EXPECT_EQ(info.values.UpgradeSoftware, hex);
    EXPECT_TRUE(info.found[3]);
    EXPECT_TRUE(info.found[4]);
  }
}

// "stopsAtTheFirstRecordWithoutThePrefix": the run covers records 0 to 2 and ends at the X record,
// so record 2 is chosen. "skipsRecordsBeforeTheFirstChoice": the run starts at 2 and ends after 3.
// Lower-case "wbapx" is refused. "everyRecord" runs through all 15 records and ends at 14. Family
// 65 accepts "WMW", but a change of prefix ends the run. Family 100 skips the leading "WMW" record
// and takes the run from 1 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmwRecordTable,
    ::testing::Values(
        BmwCase{"stopsAtTheFirstRecordWithoutThePrefix",
                3,
                {"WBAPX71040", "WBAPX71041", "WBAPX71042", "XXXXXXXXXX", "WBAPX71044"},
                2},
        BmwCase{"skipsRecordsBeforeTheFirstChoice", 3, {"XXXXXXXXXX", "----------", "WBAPX71042", "WBAPX71043"}, 3},
        BmwCase{"noRecordWithThePrefix", 3, {"WMWMF31000", "wbapx71040"}, -1},
        BmwCase{"everyRecord",
                3,
                {"WBA0000000", "WBA0000001", "WBA0000002", "WBA0000003", "WBA0000004", "WBA0000005", "WBA0000006",
                 "WBA0000007", "WBA0000008", "WBA0000009", "WBA0000010", "WBA0000011", "WBA0000012", "WBA0000013",
                 "WBA0000014"},
                14},
        BmwCase{"miniPrefixAccepted", 65, {"WMWMF31000", "WMWMF31001", "XXXXXXXXXX"}, 1},
        BmwCase{"prefixChangeEndsTheRun", 65, {"WBAVB71000", "WMWMF31001", "WBAVB71002"}, 0},
        BmwCase{"miniPrefixRefusedOnMpc564", 100, {"WMWMF31000", "WBAVB71001", "WBAVB71002", "XXXXXXXXXX"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct FindCase {
  const char* name;
  std::vector<PlantedBytes> plants;
  std::string_view software;
};

class Family64Search : public ::testing::TestWithParam<FindCase> {};

// Every case shares the bytes planted at 0x1CD100 before adding its own. The search area starts at
// 0x1CC000, so its first place, 50 bytes in, is 0x1CC032.
TEST_P(Family64Search, StartsFiftyBytesIntoTheArea) {
  EcuImages images = Family(64, {{Ext, 0x1CD100, "XXXX"}});
  PlantAll(images, GetParam().plants);
  for (const EcuInfoResult& info : {FromImages(64, images), Live(64, images)}) {
    EXPECT_EQ(info.values.SoftwareNumber, GetParam().software);
  }
}

// 0x1CC020 is only 32 bytes into the area, so that number is skipped and the one at 0x1CE000 is
// found. A ten-digit number at 0x1D1FF6 ends exactly at 0x1D2000, the end of the six 4096-byte
// blocks. Nothing that starts later can be taken. Of two numbers, the lower address wins.
INSTANTIATE_TEST_SUITE_P(Cases, Family64Search,
                         ::testing::Values(FindCase{"beforeTheStartIsSkipped",
                                                    {{Ext, 0x1CC020, "1037000001"}, {Ext, 0x1CE000, "1037000002"}},
                                                    "1037000002"},
                                           FindCase{"atTheStart", {{Ext, 0x1CC032, "1037000003"}}, "1037000003"},
                                           FindCase{"lastPlace", {{Ext, 0x1D1FF6, "1037000004"}}, "1037000004"},
                                           FindCase{"pastTheLastPlace", {{Ext, 0x1D1FF7, "1037000"}}, ""},
                                           FindCase{"firstOfTwo",
                                                    {{Ext, 0x1CF000, "1037000005"}, {Ext, 0x1D0000, "1037000006"}},
                                                    "1037000005"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The find sits at the search start p = 0x1CC032, so p - 50 is the area's first byte, 0x1CC000.
// Each other value is read at a fixed offset before the software number: spare part at -50, engine
// at -37 (15 bytes), upgrade at -16 (4 bytes) and hardware at -11 (10 bytes).
TEST(Family64, TakesTheNumbersAroundTheFind) {
  constexpr std::uint32_t p = 0x1CC032;
  const EcuImages images = Family(64, {{Ext, 0x1CD100, "XXXX"},
                                       {Ext, p - 50, "SPARE0001"},
                                       {Ext, p - 37, "ENGINE-TEXT-015"},
                                       {Ext, p - 16, "UPG1"},
                                       {Ext, p - 11, "HW00000001"},
                                       {Ext, p, "1037000003"}});
  for (const EcuInfoResult& info : {FromImages(64, images), Live(64, images)}) {
    EXPECT_EQ(info.values.HardwareNumber, "HW00000001");
    EXPECT_EQ(info.values.UpgradeSoftware, "UPG1");
    EXPECT_EQ(info.values.SparePart, "SPARE0001");
    EXPECT_EQ(info.values.Engine, "ENGINE-TEXT-015");
  }
}

TEST(Family9, AlwaysGivesASoftwareNumberStartingFgp) {
  EcuImages images = ImagesOf(FixtureOf(9));
  // With no serial bytes at all, the result still holds the "FGP" prefix.
  images.ser.clear();
  EXPECT_EQ(Describe(FromImages(9, images)), Describe(Expected({.sw = "FGP"})));
  // 0x72 + 8 = 0x7A, so the eight digits end exactly at the end of the serial image and are
  // appended to the prefix.
  images.ser.assign(0x7A, 0);
  PlantAll(images, {{Ser, 0x72, "12345678"}});
  EXPECT_EQ(Describe(FromImages(9, images)), Describe(Expected({.sw = "FGP12345678"})));
}

// Stored images take the VIN from serial 0xA0 and the live read takes it from 0x26. Each path
// ignores the other's place, and the X decoys at 0xC0 and 0x46 are refused by both.
TEST(Family6, TakesTheVinFromOtherPlacesInStoredImages) {
  const EcuImages atLivePlace =
      Family(6, {{Ser, 0xC0, "XXXXXXXXXXXXXXXXX"}, {Ser, 0x46, "XXXXXXXXXXXXXXXXX"}, {Ser, 0x26, "VF1AAAAAAAAAAAAAA"}});
  EXPECT_EQ(Live(6, atLivePlace).values.Vin, "VF1AAAAAAAAAAAAAA");
  EXPECT_FALSE(FromImages(6, atLivePlace).found[3]);

  const EcuImages atImagePlace =
      Family(6, {{Ser, 0xC0, "XXXXXXXXXXXXXXXXX"}, {Ser, 0x46, "XXXXXXXXXXXXXXXXX"}, {Ser, 0xA0, "VF1BBBBBBBBBBBBBB"}});
  EXPECT_EQ(FromImages(6, atImagePlace).values.Vin, "VF1BBBBBBBBBBBBBB");
  EXPECT_FALSE(Live(6, atImagePlace).found[3]);
}

TEST(Family132, PutsTheBlankOnlyBeforeAnEngineSuffixThatIsThere) {
  EcuImages images = ImagesOf(FixtureOf(132));
  // The internal image ends three bytes after 0x6018B. The expected engine text holds no blank, so
  // no separator is added where the suffix's bytes are absent.
  images.intFlash.resize(0x6018B + 3);
  const EcuInfoResult info = FromImages(132, images);
  EXPECT_EQ(info.values.Engine, "OPTIMAX200");
}

// The first place is empty in code-like images, so the hardware number is joined from two pieces.
// "MJD6JF.S2 B" (11 bytes at 0x600E4) and "C02" at 0x600F7 give "MJD6JF.S2 BC02".
TEST(Family8, FallsBackToTheSecondPlace) {
  EcuImages images = CodeLikeImages(Board::Mpc555NoExtFlash, 8, 3);
  PlantAll(
      images,
      {{Int, 0x600E4, "MJD6JF.S2 B"}, {Int, 0x600F7, "C02"}, {Int, 0x600C2, "55200001"}, {Int, 0x600D0, "55200002"}});
  const EcuInfoResult expected = Expected({.hw = "MJD6JF.S2 BC02", .sw = "55200001", .spare = "55200002"});
  EXPECT_EQ(Describe(FromImages(8, images)), Describe(expected));
  EXPECT_EQ(Describe(Live(8, images)), Describe(expected));
}

TEST(Family2, TakesTheVinAfterASkodaMarkAndTheSystemFromTheFirstPlaceThatHoldsIt) {
  // The VIN at serial 0x145 starts with "TMB", and the system text lies in internal flash at
  // 0x27A92.
  const EcuImages images = Family(2, {{Ser, 0x145, "TMBAAAAAAAAAAAAAA"}, {Int, 0x27A92, "EDC16C/2.1"}});
  for (const EcuInfoResult& info : {FromImages(2, images), Live(2, images)}) {
    EXPECT_EQ(info.values.Vin, "TMBAAAAAAAAAAAAAA");
    EXPECT_EQ(info.values.System, "EDC16C/2.1");
  }
}

TEST(Family96, TakesTheSystemAfterTheFirstSignaturePlace) {
  // "BOSCH EDC16+/" is 13 bytes long, so the system is the eight bytes after it, "EDC16U31". The
  // trailing "XX" is dropped.
  const EcuImages images = Family(96, {{Ext, 0x3FA50, "BOSCH EDC16+/EDC16U31XX"}});
  EXPECT_EQ(FromImages(96, images).values.System, "EDC16U31");
}

// ECU texts are Windows-1252 bytes, like the language files: shown as UTF-8, every byte kept.
TEST(InfoRules, BytesAbove7FAreWindows1252Text) {
  // Each byte maps through Windows-1252: 0xC4 becomes U+00C4, 0x80 becomes U+20AC and 0x9F becomes
  // U+0178. 0x81, which that code page leaves undefined, is kept as U+0081, and 0xA0 and 0xFF keep
  // their own code points.
  const EcuImages images = Family(2, {{Ser, 0x72, "R4 2.0L \xC4" "DC"}, {Ser, 0x66, "03G9\x80\x81\x9F\xA0\xFF" "6G"}});
  for (const EcuInfoResult& info : {FromImages(2, images), Live(2, images)}) {
    EXPECT_EQ(info.values.Engine, "R4 2.0L \xC3\x84" "DC");
    EXPECT_EQ(info.values.SparePart, "03G9\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF" "6G");
  }
  // Family 7 still compares the bytes themselves: 0x80 sorts after "9", whatever U+20AC does.
  const EcuImages update = Family(7, {{Ser, 0x26, "1037364545"}, {Ext, 0x60010, "1037\x80" "00000"}});
  // At the fifth byte, 0x80 is compared as unsigned and lies above '3', so the update is taken. It
  // is still shown as UTF-8.
  EXPECT_EQ(FromImages(7, update).values.UpgradeSoftware, "1037\xE2\x82\xAC" "00000");
}

TEST(InfoRules, CopiesPastTheImageEndGiveNothing) {
  EcuImages images = ImagesOf(FixtureOf(131));
  // The internal image ends six bytes past 0x6FFDC. A copy that reaches past the end adds nothing,
  // while values read elsewhere stay.
  images.intFlash.resize(0x6FFDC + 6);
  EXPECT_EQ(Describe(FromImages(131, images)),
            Describe(Expected({.sw = "1510592", .system = "HPI S6", .engine = "DC1201"})));
}

TEST(InfoRules, FamiliesWithoutRulesYieldNothing) {
  const EcuImages images = ImagesOf(FixtureOf(2));
  // The list includes zero and the largest 32-bit number, and both paths must leave the summary
  // flag found[0] clear.
  for (std::uint32_t family : {0u, 14u, 97u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(FromImages(family, images).found[0]) << family;
    EXPECT_FALSE(Live(family, images).found[0]) << family;
  }
}

TEST(InfoRules, EmptyImagesYieldNothingButFamily9sPrefix) {
  for (const FamilyFixture& fixture : FamilyFixtures()) {
    // All three images are empty spans. Only families 9 and 10 still give the bare "FGP" prefix;
    // every other family gives an empty result.
    const EcuInfoResult info = ExtractImageEcuInfo(fixture.family, {}, {}, {});
    EXPECT_EQ(Describe(info),
              Describe(fixture.family == 9 || fixture.family == 10 ? Expected({.sw = "FGP"}) : EcuInfoResult{}))
        << fixture.family;
  }
}

}  // namespace
}  // namespace quorix::testing
