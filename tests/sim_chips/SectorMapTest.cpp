/*
 * Checks MakeFlashChip for each named part: its size, word width and sector table must match,
 * SectorIndexOf must map each sector's last byte to that sector's index and the first byte past
 * the end to -1, and an unknown part name must give nullptr.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "sim/chips/FlashChips.h"

namespace quorix::sim {
namespace {

struct MapCase {
  const char* chip;
  std::uint32_t size;
  unsigned wordBytes;
  std::vector<FlashSector> sectors;
};

// Lays (count, size) runs end to end from offset 0; {{8, 0x2000}, {31, 0x10000}} gives eight
// sectors up to 0x10000 and then 31 sectors ending at 0x200000.
std::vector<FlashSector> Runs(std::initializer_list<std::pair<int, std::uint32_t>> runs) {
  std::vector<FlashSector> out;
  std::uint32_t at = 0;
  for (const auto& [count, size] : runs)
    for (int i = 0; i < count; ++i, at += size) out.push_back({at, size});
  return out;
}

TEST(FlashChipMaps, SizesWidthsAndSectors) {
  const MapCase cases[] = {
      {"Am29BL802C",
       0x100000,
       2,
       {{0, 0x4000},
        {0x4000, 0x2000},
        {0x6000, 0x2000},
        {0x8000, 0x18000},
        {0x20000, 0x20000},
        {0x40000, 0x20000},
        {0x60000, 0x20000},
        {0x80000, 0x40000},
        {0xC0000, 0x40000}}},
      {"Am29BDD160G", 0x200000, 4, Runs({{8, 0x2000}, {30, 0x10000}, {8, 0x2000}})},
      {"M58BW016DB", 0x200000, 4, Runs({{8, 0x2000}, {31, 0x10000}})},
  };
  VirtualClock clock;
  for (const auto& c : cases) {
    const auto chip = MakeFlashChip(c.chip, clock);
    ASSERT_NE(chip, nullptr);
    SCOPED_TRACE(c.chip);
    EXPECT_EQ(chip->Name(), c.chip);
    EXPECT_EQ(chip->SizeBytes(), c.size);
    EXPECT_EQ(chip->WordBytes(), c.wordBytes);
    ASSERT_EQ(chip->Sectors().size(), c.sectors.size());
    for (std::size_t i = 0; i < c.sectors.size(); ++i) {
      EXPECT_EQ(chip->Sectors()[i].offset, c.sectors[i].offset) << i;
      EXPECT_EQ(chip->Sectors()[i].size, c.sectors[i].size) << i;
      // Using each sector's last byte catches a boundary that is off by one between neighbouring
      // sectors.
      EXPECT_EQ(chip->SectorIndexOf(c.sectors[i].offset + c.sectors[i].size - 1), static_cast<int>(i));
    }
    EXPECT_EQ(chip->SectorIndexOf(c.size), -1);
  }
}

TEST(FlashChipMaps, UnknownPartHasNoChip) {
  VirtualClock clock;
  EXPECT_EQ(MakeFlashChip("Am29F400", clock), nullptr);
}

}  // namespace
}  // namespace quorix::sim
