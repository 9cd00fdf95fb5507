// What the live identification and information reading read from the target, block by block:
// one 4096-byte read serves every test it covers, and failed reads are not retried.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "FamilyFixtures.h"
#include "RecordingLiveTarget.h"
#include "identification/FamilyIdentification.h"
#include "identification/InfoRules.h"
#include "identification/LiveSource.h"

namespace quorix::testing {
namespace {

// Checks which blocks and serial ranges live family identification and live information reading
// request through a RecordingLiveTarget, against fixed lists. IdentifyLiveFamily receives a
// board's MCU and external-flash state plus the target's read callbacks; ReadLiveEcuInfo receives
// a family number. The target's failingChunks and failSerial fields make chosen reads fail. This
// shows that a failed block is requested only once, that its tests fail, and how unread values are
// flagged. The last tests drive LiveSource directly with hand-written callbacks: Load fetches
// reads into a cache, and Bytes returns a pointer only when the whole span is held.
constexpr Space Int = Space::Int;
constexpr Space Ext = Space::Ext;
constexpr Space Ser = Space::Ser;

// The exact chunk reads expected, in order, each named by its space and start address.
struct ListCase {
  const char* name;
  Board board;
  std::vector<ChunkRead> reads;
};

class ListReads : public ::testing::TestWithParam<ListCase> {};

// Code-like contents without any signature: every row is tried.
TEST_P(ListReads, FollowTheListWithoutRereadingCoveredBytes) {
  // No signature matches, so identification returns 0 after trying every row. Because the recorded
  // list is compared whole, no address may be read twice and no serial read may happen.
  const ListCase& c = GetParam();
  RecordingLiveTarget target(CodeLikeImages(c.board, 0, 99));
  const BoardShape& shape = ShapeOf(c.board);
  EXPECT_EQ(IdentifyLiveFamily(shape.mcu, shape.extFlash, target.Reads()), 0u);
  EXPECT_EQ(target.chunkReads, c.reads);
  EXPECT_TRUE(target.serialReads.empty());
}

// Each entry starts one 4096-byte read at the requested address, not at an aligned one. Rows whose
// bytes lie in a block already read add no entry. For example, a signature at ext 0x3DCB0 lies
// inside the read starting at 0x3DC20. 0x3F9B0 still needs its own read after 0x3FA58, because
// that read covers only the bytes from 0x3FA58 onward.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListReads,
    ::testing::Values(
        ListCase{"Mpc555WithoutExternalFlash",
                 Board::Mpc555NoExtFlash,
                 {{Int, 0x600E4},
                  {Int, 0x600BC},
                  {Int, 0x60090},
                  {Int, 0x60045},
                  {Int, 0x100},
                  {Int, 0xFF00},
                  {Int, 0x67FC0},
                  {Int, 0x7005},
                  {Int, 0x5E000},
                  {Int, 0x5F000},
                  {Int, 0x60000},
                  {Int, 0x13D8C}}},
        ListCase{"Mpc555Edc16Wiring",
                 Board::Mpc555Edc16,
                 {{Int, 0x1FA86},
                  {Int, 0x27A92},
                  {Int, 0xF700},
                  {Int, 0x11400},
                  {Int, 0x12A00},
                  {Int, 0x14600},
                  {Int, 0x26B00},
                  {Int, 0x1E562},
                  {Ext, 0x1B3C6},
                  {Int, 0x1AC66},
                  {Int, 0x1AC02},
                  {Int, 0x1A63A},
                  {Ext, 0xF1AF9},
                  {Ext, 0xC03EB},
                  {Ext, 0xEF2FF},
                  {Int, 0x1FA64},
                  {Ext, 0xE0335},
                  {Ext, 0xE0327}}},
        ListCase{"Mpc555PlainWiring", Board::Mpc555Plain, {{Ext, 0x6300}}},
        ListCase{"Mpc561",
                 Board::Mpc561,
                 {{Ext, 0x1C21F5},
                  {Ext, 0x4C200},
                  {Ext, 0x4D800},
                  {Ext, 0x4E800},
                  {Ext, 0x1C0000},
                  {Ext, 0x3FA58},
                  {Ext, 0x3F9B0},
                  {Ext, 0x2FA24},
                  {Ext, 0x3DC20},
                  {Ext, 0x76DBC}}},
        ListCase{"Mpc563",
                 Board::Mpc563,
                 {{Ext, 0x3FA50}, {Ext, 0x3F470}, {Ext, 0x6900}, {Ext, 0x3F128}, {Ext, 0x4EE00}, {Ext, 0x800D8}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListReads, TheSerialMarkIsReadOnlyAfterTheJ1939TextWasFound) {
  EcuImages images = CodeLikeImages(Board::Mpc555NoExtFlash, 134, 5);
  // 0x5E100 lies inside the listed block read at 0x5E000.
  PlantAll(images, {{Int, 0x5E100, "BigEndian   J1939"}});
  RecordingLiveTarget target(images);
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc555, {false, DataLines::Plain}, target.Reads()), 0u);
  // Identification still returns 0 here, but finding the text triggers exactly one five-byte
  // serial read at 0x1B0.
  EXPECT_EQ(target.serialReads, (std::vector<SerialRead>{{0x1B0, 5}}));
}

TEST(ListReads, AFailedBlockIsNotReadAgainAndItsTestsFail) {
  EcuImages images = CodeLikeImages(Board::Mpc561, 67, 5);
  // One signature sits at the start of the 0x3FA58 read, and the other at 0x3DCB0, inside the
  // 0x3DC20 read.
  PlantAll(images, {{Ext, 0x3FA58, "BOSCH EDC16+/EDC16U"}, {Ext, 0x3DCB0, "BOSCH EDC16C39/5.4x"}});
  RecordingLiveTarget target(images);
  target.failingChunks = {{Ext, 0x3FA58}, {Ext, 0x3DC20}};
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc561, {true, DataLines::Plain}, target.Reads()), 0u);
  EXPECT_EQ(std::count(target.chunkReads.begin(), target.chunkReads.end(), ChunkRead{Ext, 0x3DC20}), 1);
  EXPECT_EQ(std::count(target.chunkReads.begin(), target.chunkReads.end(), ChunkRead{Ext, 0x3FA58}), 1);
  // The row after the failed block still reads and holds.
  target.failingChunks = {{Ext, 0x3FA58}};
  target.chunkReads.clear();
  // With only 0x3FA58 failing, the row whose bytes lie in the 0x3DC20 read identifies family 72.
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc561, {true, DataLines::Plain}, target.Reads()), 72u);
}

TEST(ListReads, Family129IsReadFromTheBlockAt0xFF00) {
  EcuImages images = CodeLikeImages(Board::Mpc555NoExtFlash, 129, 5);
  // 0xFF9C is 0x9C bytes into the block at 0xFF00. With that read failing, the signature is never
  // seen.
  PlantAll(images, {{Int, 0xFF9C, "BOSCH EDC7C/C1 MPC555"}});
  RecordingLiveTarget target(images);
  target.failingChunks = {{Int, 0xFF00}};
  EXPECT_EQ(IdentifyLiveFamily(McuPart::Mpc555, {false, DataLines::Plain}, target.Reads()), 0u);
}

// A length of 0 means that the family must issue no serial read.
struct SerialCase {
  std::uint32_t family;
  std::uint32_t address;
  std::uint32_t length;
};

class InfoSerialReads : public ::testing::TestWithParam<SerialCase> {};

TEST_P(InfoSerialReads, ReadTheFamilysRangeOnceBeforeTheRules) {
  const SerialCase& c = GetParam();
  EcuImages images = CodeLikeImages(Board::Mpc555NoExtFlash, 131, 1);  // 32 KB of serial EEPROM
  RecordingLiveTarget target(images);
  ReadLiveEcuInfo(c.family, target.Reads());
  if (c.length == 0) {
    EXPECT_TRUE(target.serialReads.empty());
  } else {
    // The family's whole range is fetched in one serial read.
    EXPECT_EQ(target.serialReads, (std::vector<SerialRead>{{c.address, c.length}}));
  }
}

// Each range ends where the family's rules stop using serial bytes. Family 2's 304 bytes from 0x26
// end at 0x156, exactly the end of a 17-byte VIN at 0x145. Family 6's 49 bytes end at 0x57,
// covering a VIN at 0x46. Families without rules, such as 0 and 14, read nothing.
INSTANTIATE_TEST_SUITE_P(
    Families, InfoSerialReads,
    ::testing::Values(SerialCase{2, 0x26, 304}, SerialCase{67, 0x26, 304}, SerialCase{96, 0x26, 304},
                      SerialCase{13, 0x26, 10}, SerialCase{66, 0x26, 10}, SerialCase{73, 0x26, 10},
                      SerialCase{129, 0x26, 36}, SerialCase{135, 0x26, 36}, SerialCase{6, 0x26, 49},
                      SerialCase{7, 0x26, 173}, SerialCase{133, 0x26, 139}, SerialCase{4, 0x620, 17},
                      SerialCase{9, 0x72, 26}, SerialCase{10, 0x61, 43}, SerialCase{11, 0x5C0, 49},
                      SerialCase{68, 0xF00, 17}, SerialCase{64, 0x85, 17}, SerialCase{130, 0x40, 10},
                      SerialCase{20, 0x7F0, 4}, SerialCase{22, 0x7E8, 12}, SerialCase{134, 0x1B0, 187},
                      SerialCase{1, 0, 0}, SerialCase{3, 0, 0}, SerialCase{5, 0, 0}, SerialCase{8, 0, 0},
                      SerialCase{12, 0, 0}, SerialCase{32, 0, 0}, SerialCase{65, 0, 0}, SerialCase{69, 0, 0},
                      SerialCase{70, 0, 0}, SerialCase{71, 0, 0}, SerialCase{72, 0, 0}, SerialCase{97, 0, 0},
                      SerialCase{98, 0, 0}, SerialCase{99, 0, 0}, SerialCase{100, 0, 0}, SerialCase{101, 0, 0},
                      SerialCase{131, 0, 0}, SerialCase{132, 0, 0}, SerialCase{0, 0, 0}, SerialCase{14, 0, 0}),
    [](const auto& info) { return "family_" + std::to_string(info.param.family); });

TEST(InfoReads, Family64ReadsTheSixSearchBlocks) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(64)));
  ReadLiveEcuInfo(64, target.Reads());
  // Six consecutive 4096-byte blocks cover the search area from 0x1CC000 to 0x1D1FFF. After them
  // comes one read at 0x1C21F5.
  EXPECT_EQ(target.chunkReads, (std::vector<ChunkRead>{{Ext, 0x1CC000},
                                                       {Ext, 0x1CD000},
                                                       {Ext, 0x1CE000},
                                                       {Ext, 0x1CF000},
                                                       {Ext, 0x1D0000},
                                                       {Ext, 0x1D1000},
                                                       {Ext, 0x1C21F5}}));
}

TEST(InfoReads, Family69ReadsTheSecondVinWindowOnlyWhenTheFirstHasNone) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(69)));
  ReadLiveEcuInfo(69, target.Reads());
  // The fixture holds no VIN in the window at 0x100000, so the window at 0x110000 is read as well.
  EXPECT_EQ(target.chunkReads,
            (std::vector<ChunkRead>{{Ext, 0x2000}, {Ext, 0x80000}, {Ext, 0x100000}, {Ext, 0x110000}}));

  EcuImages first = ImagesOf(FixtureOf(69));
  PlantAll(first, {{Ext, 0x100010, "WB10411A09ZN99999"}});
  RecordingLiveTarget early(first);
  EXPECT_EQ(ReadLiveEcuInfo(69, early.Reads()).values.Vin, "WB10411A09ZN99999");
  // Once the first window yields a VIN, the read of 0x110000 is skipped.
  EXPECT_EQ(early.chunkReads, (std::vector<ChunkRead>{{Ext, 0x2000}, {Ext, 0x80000}, {Ext, 0x100000}}));
}

TEST(InfoReads, ACopyAfterASearchTakesOnlyWhatTheSearchRead) {
  EcuImages images = ImagesOf(FixtureOf(69));
  // The number at 0x80FFA runs to 0x81003, past the end of the block read at 0x80000 (0x80FFF).
  // The copy after the search does not issue a read of its own for the missing bytes.
  PlantAll(images, {{Ext, 0x80420, "XXXX"}, {Ext, 0x80FFA, "1037501234"}});
  RecordingLiveTarget target(images);
  const EcuInfoResult live = ReadLiveEcuInfo(69, target.Reads());
  EXPECT_FALSE(live.found[2]);
  EXPECT_EQ(live.values.SoftwareNumber, "");
  EXPECT_EQ(std::count(target.chunkReads.begin(), target.chunkReads.end(), ChunkRead{Ext, 0x80FFA}), 0);
  // The stored image holds the whole number.
  const EcuInfoResult stored = ExtractImageEcuInfo(69, images.ext, images.intFlash, images.ser);
  EXPECT_EQ(stored.values.SoftwareNumber, "1037501234");
}

TEST(InfoReads, Family2ReadsOneInternalBlockBesideItsSerialRange) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(2)));
  ReadLiveEcuInfo(2, target.Reads());
  // Apart from the serial range, family 2 needs only the single internal read at 0x27A92.
  EXPECT_EQ(target.chunkReads, (std::vector<ChunkRead>{{Int, 0x27A92}}));
}

TEST(InfoReads, AFailedSerialReadLeavesOnlyTheFlashValues) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(2)));
  target.failSerial = true;
  const EcuInfoResult info = ReadLiveEcuInfo(2, target.Reads());
  // With the serial read failed, only the system text from internal flash remains.
  EXPECT_EQ(Describe(info), Describe(Expected({.system = "EDC16U/2.1"})));
}

TEST(InfoReads, Family9KeepsItsPrefixWhenTheSerialReadFails) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(9)));
  target.failSerial = true;
  const EcuInfoResult info = ReadLiveEcuInfo(9, target.Reads());
  EXPECT_EQ(Describe(info), Describe(Expected({.sw = "FGP"})));
}

TEST(InfoReads, AFailedBlockGivesNothingFromIt) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(3)));
  // This block holds family 3's record table. The software number comes from elsewhere and
  // survives, and the failed block is requested only once.
  target.failingChunks = {{Ext, 0x6000}};
  const EcuInfoResult info = ReadLiveEcuInfo(3, target.Reads());
  EXPECT_EQ(Describe(info), Describe(Expected({.sw = "1037364021"})));
  EXPECT_EQ(std::count(target.chunkReads.begin(), target.chunkReads.end(), ChunkRead{Ext, 0x6000}), 1);
}

TEST(InfoReads, FailedUnconditionalCopiesAppendNothing) {
  RecordingLiveTarget target(ImagesOf(FixtureOf(131)));
  target.failingChunks = {{Int, 0x6FFDC}};
  const EcuInfoResult info = ReadLiveEcuInfo(131, target.Reads());
  // Failing the read at 0x6FFDC loses only what that copy would add.
  EXPECT_EQ(Describe(info), Describe(Expected({.sw = "1510592", .system = "HPI S6", .engine = "DC1201"})));
}

// A value whose bytes could not be read is named as unread, found or not: a test of its chain that
// could not be read might have chosen another branch. Values read in full are not.
TEST(InfoReads, ValuesWhoseBytesCouldNotBeReadAreNamed) {
  using F = InfoField;
  // Each case names its family, the failures to inject and the fields expected to be flagged
  // unread, in field order.
  struct Case {
    const char* what;
    std::uint32_t family;
    bool failSerial;
    std::set<std::pair<Space, std::uint32_t>> failing;
    std::vector<F> unread;
  } cases[] = {
      {"all read", 2, false, {}, {}},
      {"family 2, the serial EEPROM", 2, true, {}, {F::HardwareNumber, F::SoftwareNumber, F::Vin, F::UpgradeSoftware,
                                                     F::SparePart, F::Engine}},
      {"family 9, a copy after a put", 9, true, {}, {F::HardwareNumber, F::SoftwareNumber}},
      {"family 3, the record table's block", 3, false, {{Ext, 0x6000}}, {F::HardwareNumber, F::Vin, F::UpgradeSoftware}},
      {"family 3, the first test of a chain", 3, false, {{Ext, 0x8050}}, {F::SoftwareNumber}},
      {"family 131, an unconditional copy", 131, false, {{Int, 0x6FFDC}}, {F::HardwareNumber}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLiveTarget target(ImagesOf(FixtureOf(c.family)));
    target.failSerial = c.failSerial;
    target.failingChunks = c.failing;
    const EcuInfoResult info = ReadLiveEcuInfo(c.family, target.Reads());
    std::vector<F> unread;
    // Indices 1 to 7 of unread follow InfoField's numbering, so each index is cast back to its
    // field.
    for (int f = 1; f <= 7; ++f)
      if (info.unread[static_cast<std::size_t>(f)]) unread.push_back(static_cast<F>(f));
    EXPECT_EQ(unread, c.unread);
    // unread[0] summarises the others: it is set exactly when any field is unread.
    EXPECT_EQ(info.unread[0], !c.unread.empty());
  }
}

TEST(LiveSource, ReadsAWindowAsConsecutiveBlocksFromItsStart) {
  std::vector<ChunkRead> reads;
  // Only the internal chunk callback is given, and it records each address it is asked for.
  LiveSource source({[&](std::uint32_t a, std::uint8_t*) {
                       reads.push_back({Int, a});
                       return true;
                     },
                     nullptr, nullptr});
  // Bytes 0x1000 through 0x3000 span three blocks at steps of 0x1000 from the window's start.
  source.Load(Int, 0x1000, 0x2001, 0x1000);
  EXPECT_EQ(reads, (std::vector<ChunkRead>{{Int, 0x1000}, {Int, 0x2000}, {Int, 0x3000}}));
  reads.clear();
  // 0x1800 to 0x180F is already held, so no read is issued.
  source.Load(Int, 0x1800, 0x10, kReadAtAddress);
  source.Load(Int, 0x3FF0, 0x20, kReadAtAddress);  // half held: read from the request
  EXPECT_EQ(reads, (std::vector<ChunkRead>{{Int, 0x3FF0}}));
  // 0x1000 + 0x3000 ends at 0x3FFF, inside the held blocks. The read at 0x3FF0 ends at 0x4FEF, so
  // a span from 0x4FF0 is not held.
  EXPECT_NE(source.Bytes(Int, 0x1000, 0x3000), nullptr);
  EXPECT_EQ(source.Bytes(Int, 0x4FF0, 0x20), nullptr);
}

TEST(LiveSource, MissingCallbacksReadNothing) {
  // All three callbacks are empty: Load reads nothing, Bytes returns null and MatchText fails.
  LiveSource source({});
  source.Load(Ext, 0x100, 4, kReadAtAddress);
  source.Load(Ser, 0x100, 4, kReadAtAddress);
  EXPECT_EQ(source.Bytes(Ext, 0x100, 4), nullptr);
  EXPECT_EQ(source.Bytes(Ser, 0x100, 4), nullptr);
  EXPECT_FALSE(MatchText(source, Ext, 0x100, "ABCD"));
}

TEST(LiveSource, SerialBytesOutsideTheLoadedRangeAreNotRead) {
  int serialReads = 0;
  LiveSource source({nullptr, nullptr, [&](std::uint32_t, std::uint32_t length, std::uint8_t* out) {
                       ++serialReads;
                       std::fill_n(out, length, 'A');
                       return true;
                     }});
  // Holds serial bytes 0x26 through 0x2F.
  source.LoadSerialRange(0x26, 10);
  // 0x30 lies outside the loaded range, and the count below shows that no second serial read is
  // issued for it.
  source.Load(Ser, 0x30, 4, kReadAtAddress);
  EXPECT_EQ(serialReads, 1);
  EXPECT_NE(source.Bytes(Ser, 0x26, 10), nullptr);
  // A span that starts at 0x2F and reaches 0x30 leaves the range, so it is not held.
  EXPECT_EQ(source.Bytes(Ser, 0x2F, 2), nullptr);
}

}  // namespace
}  // namespace quorix::testing
