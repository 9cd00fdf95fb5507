/*
 * Tests image comparison and memory maps. DiffImages splits the differing byte runs of two
 * equal-sized images by the units of a MemoryLayout (sectors, blocks, a configuration block, the
 * whole memory, or 4096-byte units) and cuts a run wherever a unit boundary falls. LayoutOfFile
 * chooses a layout from the record type, the information fields and the image size, and drops to
 * 4096-byte units when no map fits. DiffEcuFiles runs these per memory across two files, decides
 * whose map to use, and reports memories present on one side only, size mismatches and differing
 * information fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ecufile/EcuRecords.h"
#include "sequences/ImageDiff.h"
#include "sequences/MemoryLayout.h"
#include "testkit/RandomBytes.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RandomBytes;

// Gives a unit kind and index expected in diff.units, with the half-open byte ranges that must
// differ inside that unit.
struct ExpectedUnit {
  UnitKind kind;
  std::uint32_t index;
  std::vector<ByteRange> ranges;
};

// Each case changes image B of one memory and names the units and runs that must differ.
TEST(ImageDiff, GroupsTheDifferingRunsByTheUnitsAWriteRewrites) {
  // Each case names a layout, a change made to image B, and the differing units in address order.
  // Ranges are half-open, so {0x8010, 0x8011} is one byte. On the MPC555 map only the first 256
  // bytes from 0x70000 form the configuration block.
  const struct {
    const char* what;
    MemoryLayout layout;
    std::function<void(Bytes&)> change;
    std::vector<ExpectedUnit> expected;
  } cases[] = {
      {"equal images", LayoutOfChip(FlashChipKind::Am29BL802C), [](Bytes&) {}, {}},
      {"one byte in the 96 KB sector", LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) { b[0x8010] ^= 1; },
       {{UnitKind::Sector, 3, {{0x8010, 0x8011}}}}},
      {"a whole sector", LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) {
         // Sector 5 of the Am29BL802C covers exactly 0x40000..0x60000, so the whole change is one
         // range.
         for (std::uint32_t i = 0x40000; i < 0x60000; ++i) b[i] ^= 0xFF;
       },
       {{UnitKind::Sector, 5, {{0x40000, 0x60000}}}}},
      {"a run across a sector boundary is cut there", LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) {
         // The 32 changed bytes straddle 0x4000, so 16 go to sector 0 and 16 to sector 1.
         for (std::uint32_t i = 0x3FF0; i < 0x4010; ++i) b[i] ^= 0x80;
       },
       {{UnitKind::Sector, 0, {{0x3FF0, 0x4000}}}, {UnitKind::Sector, 1, {{0x4000, 0x4010}}}}},
      {"runs apart in one sector, the last byte of the chip", LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) {
         // 0x6001 stays equal, so 0x6002 and 0x6003 join into one run beside 0x6000. 0xFFFFF is
         // the last byte, so that range ends at the chip size 0x100000.
         b[0x6000] ^= 1;
         b[0x6002] ^= 1;
         b[0x6003] ^= 1;
         b[0xFFFFF] ^= 1;
       },
       {{UnitKind::Sector, 2, {{0x6000, 0x6001}, {0x6002, 0x6004}}}, {UnitKind::Sector, 8, {{0xFFFFF, 0x100000}}}}},
      {"the top boot sectors of the Am29BDD160G", LayoutOfChip(FlashChipKind::Am29BDD160G),
       [](Bytes& b) { b[0x1F2000] ^= 1; },
       {{UnitKind::Sector, 39, {{0x1F2000, 0x1F2001}}}}},
      {"the same place on the M58BW016DB is its last 64 KB sector", LayoutOfChip(FlashChipKind::M58BW016DB),
       [](Bytes& b) { b[0x1F2000] ^= 1; },
       {{UnitKind::Sector, 38, {{0x1F2000, 0x1F2001}}}}},
      {"the configuration block only", LayoutOfPart(McuPart::Mpc555),
       [](Bytes& b) { b[0x70000 + 5] ^= 1; },
       {{UnitKind::ConfigBlock, 0, {{0x70005, 0x70006}}}}},
      {"past the configuration block: never written, not compared", LayoutOfPart(McuPart::Mpc555),
       [](Bytes& b) { b[0x70000 + 256] ^= 1; },
       {}},
      {"an MPC563 block", LayoutOfPart(McuPart::Mpc563),
       [](Bytes& b) { b[0x7FFFF] ^= 1; },
       {{UnitKind::Block, 7, {{0x7FFFF, 0x80000}}}}},
      {"the serial EEPROM as one", LayoutOfSerialEeprom(4096),
       [](Bytes& b) {
         // The serial EEPROM is one Whole unit, so runs at both ends fall into unit 0.
         b[0] ^= 1;
         b[4095] ^= 1;
       },
       {{UnitKind::Whole, 0, {{0, 1}, {4095, 4096}}}}},
      {"no map: 4096-byte units", FallbackLayout(rtExternalFlash, 0x200000),
       [](Bytes& b) { b[0x5001] ^= 1; },
       {{UnitKind::Unit4096, 5, {{0x5001, 0x5002}}}}},
  };
  for (const auto& c : cases) {
    // Seed 21 makes A the same in every case. B starts as a copy, so only the change can differ.
    const Bytes a = RandomBytes(c.layout.size, 21);
    Bytes b = a;
    c.change(b);
    const MemoryDiff diff = DiffImages(a, b, c.layout);
    ASSERT_TRUE(diff.compared) << c.what;
    // The byte total is the sum of the expected range sizes; the runs of 1 and 2 bytes at 0x6000
    // and 0x6002, plus 1 byte at 0xFFFFF, give 4.
    EXPECT_EQ(diff.Differs(), !c.expected.empty()) << c.what;
    ASSERT_EQ(diff.units.size(), c.expected.size()) << c.what;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(diff.units[i].unit.kind, c.expected[i].kind) << c.what;
      EXPECT_EQ(diff.units[i].unit.index, c.expected[i].index) << c.what;
      EXPECT_EQ(diff.units[i].ranges, c.expected[i].ranges) << c.what;
      for (const ByteRange& range : c.expected[i].ranges) bytes += range.Size();
    }
    EXPECT_EQ(diff.bytes, bytes) << c.what;
    // ConfigDiffers is expected only in the configuration block case, where that block is the
    // first unit.
    EXPECT_EQ(diff.ConfigDiffers(), !c.expected.empty() && c.expected[0].kind == UnitKind::ConfigBlock) << c.what;
  }
}

// Sets the family number, external flash chip name and microcontroller name; the two names default
// to empty.
InfoFields Fields(const std::string& family, const std::string& chip = "", const std::string& mcu = "") {
  InfoFields fields;
  fields[info::FamilyNumber] = family;
  fields[info::ExternalFlash] = chip;
  fields[info::Microcontroller] = mcu;
  return fields;
}

// The 2 MB chips differ in their maps; only what the file says (or a part with one chip) tells
// which, else the image is cut into 4096-byte units.
TEST(MemoryLayout, AFileTellsItsChipOrPartOrTheFallbackIsUsed) {
  // An empty part means the fallback was chosen, and then the map counts as known only for the
  // serial EEPROM.
  const struct {
    const char* what;
    std::uint16_t type;
    InfoFields fields;
    std::uint32_t size;
    std::string part;  // empty: fallback
  } cases[] = {
      {"the chip's name in field 23", rtExternalFlash, Fields("65", "Am29BDD160G"), 0x200000, "Am29BDD160G"},
      {"an MPC561/2 family without the name: two chips fit", rtExternalFlash, Fields("65"), 0x200000, ""},
      {"an MPC563/4 family: one chip", rtExternalFlash, Fields("96"), 0x200000, "M58BW016DB"},
      {"an MPC555/6 family: one chip", rtExternalFlash, Fields("2"), 0x100000, "Am29BL802C"},
      {"a name whose size does not fit the image", rtExternalFlash, Fields("0", "Am29BL802C"), 0x200000, ""},
      {"neither name nor family", rtExternalFlash, Fields("0"), 0x100000, ""},
      {"the part's name in field 25", rtInternalFlash, Fields("0", "", "MPC563/4"), 0x81000, "MPC563/4"},
      {"the image's size alone", rtInternalFlash, Fields("0"), 0x71000, "MPC555/6"},
      {"an internal image of no known size", rtInternalFlash, Fields("2", "", "MPC555/6"), 0x70000, ""},
      {"the serial EEPROM needs no name", rtSerialEeprom, Fields("0"), 8192, ""},
  };
  for (const auto& c : cases) {
    const MemoryLayout layout = LayoutOfFile(c.type, c.fields, c.size);
    EXPECT_EQ(layout.partName, c.part) << c.what;
    EXPECT_EQ(layout.size, c.size) << c.what;
    EXPECT_EQ(layout.mapKnown, !c.part.empty() || c.type == rtSerialEeprom) << c.what;
    // The units lie in order inside the image without overlapping.
    std::uint32_t at = 0;
    for (const LayoutUnit& unit : layout.units) {
      // Each unit may start no earlier than the previous one ended and must end inside the image.
      EXPECT_GE(unit.range.start, at) << c.what;
      EXPECT_LE(unit.range.end, c.size) << c.what;
      at = unit.range.end;
    }
  }
  // Unit counts of the fixed maps: 46 for Am29BDD160G, 39 for M58BW016DB, and 15 for the MPC555.
  EXPECT_EQ(LayoutOfChip(FlashChipKind::Am29BDD160G).units.size(), 46u);
  EXPECT_EQ(LayoutOfChip(FlashChipKind::M58BW016DB).units.size(), 39u);
  EXPECT_EQ(LayoutOfPart(McuPart::Mpc555).units.size(), 15u);  // 14 blocks and the configuration block
}

// Pairs each record type with a copy of its bytes on one side of the comparison.
DiffSide Side(const InfoFields& fields, const std::vector<std::pair<std::uint16_t, const Bytes*>>& images) {
  DiffSide side;
  side.fields = fields;
  for (const auto& [type, bytes] : images) side.images.push_back({type, *bytes});
  return side;
}

TEST(ImageDiff, FilesOfOtherFamiliesOrChipsAreComparedAsFarAsTheyCanBe) {
  const Bytes ext = RandomBytes(0x200000, 5);
  Bytes extChanged = ext;
  extChanged[0x1F0000] ^= 1;
  const Bytes eeprom = RandomBytes(4096, 6);

  // Two families and two chips named: compared in 4096-byte units, the families told.
  const FileDiff diff = DiffEcuFiles(Side(Fields("65", "Am29BDD160G"), {{rtExternalFlash, &ext}, {rtSerialEeprom, &eeprom}}),
                                     Side(Fields("96", "M58BW016DB"), {{rtExternalFlash, &extChanged}}), {});
  // With two families and two differing chip names, neither map is used. The change at 0x1F0000 is
  // therefore reported in the 4096-byte unit 0x1F0000..0x1F1000. The EEPROM held only by A counts
  // as a difference, and the differing fields are listed in field order.
  EXPECT_TRUE(diff.OtherFamily());
  ASSERT_EQ(diff.memories.size(), 2u);
  EXPECT_EQ(diff.memories[0].layoutFrom, MemoryDiff::LayoutFrom::Disagree);
  EXPECT_FALSE(diff.memories[0].layout.mapKnown);
  ASSERT_EQ(diff.memories[0].units.size(), 1u);
  EXPECT_EQ(diff.memories[0].units[0].unit.range, (ByteRange{0x1F0000, 0x1F1000}));
  EXPECT_EQ(diff.memories[1].presence, MemoryDiff::Presence::OnlyA);
  EXPECT_TRUE(diff.memories[1].Differs());
  EXPECT_TRUE(diff.Differs());
  std::vector<std::size_t> fields;
  for (const FieldDiff& field : diff.fields) fields.push_back(field.field);
  EXPECT_EQ(fields, (std::vector<std::size_t>{info::FamilyNumber, info::ExternalFlash}));

  // One file names the chip: its map serves both; the memories chosen alone leave the fields out.
  DiffChoice onlyExt{true, false, false, false};
  // The choice compares the external flash alone. Only B names its chip, so B's map is used for
  // both sides.
  const FileDiff one = DiffEcuFiles(Side(Fields("65"), {{rtExternalFlash, &ext}}),
                                    Side(Fields("65", "Am29BDD160G"), {{rtExternalFlash, &extChanged}}), onlyExt);
  ASSERT_EQ(one.memories.size(), 1u);
  EXPECT_EQ(one.memories[0].layoutFrom, MemoryDiff::LayoutFrom::B);
  EXPECT_EQ(one.memories[0].units[0].unit.index, 38u) << "the first 8 KB boot sector at the top";
  EXPECT_FALSE(one.fieldsCompared);
  EXPECT_TRUE(one.fields.empty());

  // Images of different sizes: only the sizes are told.
  const Bytes small = RandomBytes(0x100000, 5);
  // Images of 0x100000 and 0x200000 bytes are not compared byte by byte. Both sizes are kept, and
  // the mismatch alone makes the files differ.
  const FileDiff sizes = DiffEcuFiles(Side(Fields("2"), {{rtExternalFlash, &small}}),
                                      Side(Fields("2"), {{rtExternalFlash, &ext}}), {});
  EXPECT_FALSE(sizes.memories[0].compared);
  EXPECT_EQ(sizes.memories[0].sizeA, 0x100000u);
  EXPECT_EQ(sizes.memories[0].sizeB, 0x200000u);
  EXPECT_TRUE(sizes.Differs());
}

}  // namespace
}  // namespace quorix
