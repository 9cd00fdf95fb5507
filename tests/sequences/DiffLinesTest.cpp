/*
 * Checks the lines that DiffImages and then MemoryDiffLines give for one memory. Each case starts
 * from a random image, flips chosen bytes in a copy, and compares the whole list of lines, in
 * order. Language 1 cases expect English text and language 2 cases expect Italian. The point is
 * the count words: a count of 1 takes the singular, and 2 takes the plural. In Italian "byte" has
 * the same form in both, so only "diverso" against "diversi" shows the plural there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sequences/FileDiff.h"
#include "sequences/MemoryLayout.h"
#include "testkit/RandomBytes.h"

namespace quorix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The lines diff, compare and the memory map say of one memory, in each language: a count of
// one takes the singular, every other count the plural.
TEST(DiffLines, CountsOfOneAreSingularInEveryLanguage) {
  // One case: the language number passed to Texts, the memory's layout, the bytes to flip, and the
  // full expected output.
  const struct {
    const char* what;
    int language;
    MemoryLayout layout;
    std::function<void(Bytes&)> change;
    std::vector<std::string> lines;  // all of them, in order
  } cases[] = {
      {"one byte of a sector", 1, LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) { b[0x8010] ^= 1; },
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 1 byte", "  Sector 3 at 0x00008000 (98304 bytes): 1 byte differs",
        "    0x00008010..0x00008010 (1 byte)"}},
      {"two bytes of a sector", 1, LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) {
         // Two adjacent bytes merge into one run, 0x8010..0x8011. So the sector line and the run
         // line both count 2.
         b[0x8010] ^= 1;
         b[0x8011] ^= 1;
       },
       {"External Flash (Am29BL802C): 1 of 9 sectors differ, 2 bytes", "  Sector 3 at 0x00008000 (98304 bytes): 2 bytes differ",
        "    0x00008010..0x00008011 (2 bytes)"}},
      {"one byte of the serial EEPROM", 1, LayoutOfSerialEeprom(4096),
       [](Bytes& b) { b[0xFFF] ^= 1; }, {"Serial EEPROM: 1 byte differs", "  0x00000FFF..0x00000FFF (1 byte)"}},
      {"two runs of one byte", 1, LayoutOfSerialEeprom(4096),
       [](Bytes& b) {
         // 0x10 and 0x20 are not adjacent, so they make two runs of 1 byte each. The memory's
         // headline still totals 2 bytes.
         b[0x10] ^= 1;
         b[0x20] ^= 1;
       },
       {"Serial EEPROM: 2 bytes differ", "  0x00000010..0x00000010 (1 byte)", "  0x00000020..0x00000020 (1 byte)"}},
      {"one byte of a sector in Italian", 2, LayoutOfChip(FlashChipKind::Am29BL802C),
       [](Bytes& b) { b[0x8010] ^= 1; },
       {"Flash esterna (Am29BL802C): 1 di 9 settori diversi, 1 byte", "  Settore 3 a 0x00008000 (98304 byte): 1 byte diverso",
        "    0x00008010..0x00008010 (1 byte)"}},
      {"two bytes of the serial EEPROM in Italian", 2, LayoutOfSerialEeprom(4096),
       [](Bytes& b) {
         b[0x10] ^= 1;
         b[0x11] ^= 1;
       },
       {"Serial EEPROM: 2 byte diversi", "  0x00000010..0x00000011 (2 byte)"}},
  };
  for (const auto& c : cases) {
    // Texts come from the languages folder of the source tree, so these expected strings follow
    // those files.
    const Texts texts(std::filesystem::path(QUORIX_SOURCE_DIR) / "languages", c.language);
    // Both images come from seed 7, so the only differences are the bytes the case flips.
    const Bytes a = testing::RandomBytes(c.layout.size, 7);
    Bytes b = a;
    // Each change XORs with 1, so every byte it touches really differs from the original.
    c.change(b);
    const MemoryDiff diff = DiffImages(a, b, c.layout);
    EXPECT_EQ(MemoryDiffLines(diff, texts), c.lines) << c.what;
  }
}

}  // namespace
}  // namespace quorix
