/*
 * Checks what the board wiring between microcontroller and flash chip does to addresses and data,
 * using ChipBoard but often going straight to its FlashBusWiring to see the raw bus value. On
 * plain boards a chip word passes unchanged, on EDC16 boards the data lines are permuted, and
 * mismatched port widths leave undriven lines high. The last tests check whole-image loading
 * through the microcontroller's view and which chip and wiring pairs can be built.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ChipBoard.h"

namespace quorix::sim::test {
namespace {

// The byte swap that ChipBoard::Unform applies before Edc16DecodeWord for 16-bit chips.
std::uint16_t Swap16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

TEST(FlashWiring, Edc16BoardShowsTheDeviceCodeInItsBusForm) {
  ChipBoard board("Am29BL802C", FlashDataLines::Edc16);
  board.AmdCommand(0x90);  // unlock cycles in the EDC16 bus form
  // Byte address 2 is chip word 1, where autoselect gives the device code; the bus shows it only
  // in its permuted form.
  EXPECT_EQ(board.Bus().Read(2, 2), Edc16CommandForm16(0x2281));
  EXPECT_NE(board.Bus().Read(2, 2), 0x2281u);
}

TEST(FlashWiring, PlainCommandsMeanNothingToAnEdc16Board) {
  ChipBoard board("Am29BL802C", FlashDataLines::Edc16);
  // Byte addresses 0xAAA and 0x554 are chip words 0x555 and 0x2AA, but the unpermuted data is not
  // an unlock on this board, so the chip stays in array mode and reads erased.
  board.Bus().Write(0xAAA, 0xAA, 2, BusDevice::kAllLanes);
  board.Bus().Write(0x554, 0x55, 2, BusDevice::kAllLanes);
  board.Bus().Write(0xAAA, 0x90, 2, BusDevice::kAllLanes);
  EXPECT_EQ(board.Bus().Read(2, 2), 0xFFFFu);
}

TEST(FlashWiring, Edc16PermutesTheSixteenDataLines) {
  ChipBoard board("Am29BL802C", FlashDataLines::Edc16);
  const std::uint16_t busValue = 0x1234;
  board.AmdCommand(0xA0);  // unlock cycles in the EDC16 bus form
  board.Bus().Write(0x10, busValue, 2, BusDevice::kAllLanes);
  board.Advance(1000);
  // The chip stores the decoded, permuted word, so it differs from what the bus carried while a
  // bus read returns the original value.
  const std::uint16_t chipWord = Edc16DecodeWord(Swap16(busValue));
  EXPECT_NE(chipWord, busValue);
  const auto contents = board.Chip().Contents();
  EXPECT_EQ(contents[0x10], chipWord & 0xFF) << "16-bit chips store the low byte first";
  EXPECT_EQ(contents[0x11], chipWord >> 8);
  EXPECT_EQ(board.Bus().Read(0x10, 2), busValue);
}

TEST(FlashWiring, Edc16PermutesTheThirtyTwoDataLines) {
  ChipBoard board("M58BW016DB", FlashDataLines::Edc16);
  const std::uint32_t busValue = 0x12345678;
  // The 0x40 cycle and the data word program the chip; after 1 ms the 0xFF cycle returns it to
  // array reads before the contents are checked.
  board.Bus().Write(0x20, Edc16ChipToBus32(0x40), 4, BusDevice::kAllLanes);
  board.Bus().Write(0x24, busValue, 4, BusDevice::kAllLanes);
  board.Advance(1000);
  board.Bus().Write(0, Edc16ChipToBus32(0xFF), 4, BusDevice::kAllLanes);
  const std::uint32_t chipWord = Edc16BusToChip32(busValue);
  const auto contents = board.Chip().Contents();
  EXPECT_EQ(contents[0x24], chipWord >> 24) << "32-bit chips store the high byte first";
  EXPECT_EQ(contents[0x27], chipWord & 0xFF);
  EXPECT_EQ(board.Bus().Read(0x24, 4), busValue);
}

TEST(FlashWiring, PlainBoardsCarryTheWordAsIs) {
  ChipBoard board16("Am29BL802C", FlashDataLines::Plain);
  board16.Chip().PokeWord(3, 0xBEEF);
  // Chip word 3 sits at byte 6 on a 16-bit chip and byte 12 on a 32-bit chip, and the two chips
  // store their bytes in opposite order.
  EXPECT_EQ(board16.Bus().Read(6, 2), 0xBEEFu);
  EXPECT_EQ(board16.Chip().Contents()[6], 0xEF);
  ChipBoard board32("Am29BDD160G", FlashDataLines::Plain);
  board32.Chip().PokeWord(3, 0xCAFEBABE);
  EXPECT_EQ(board32.Bus().Read(12, 4), 0xCAFEBABEu);
  EXPECT_EQ(board32.Chip().Contents()[12], 0xCA);
}

TEST(FlashWiring, PortSizeMismatchFloatsTheUndrivenLinesHigh) {
  ChipBoard board16("Am29BL802C", FlashDataLines::Plain);
  board16.Chip().PokeWord(2, 0x1234);
  // The chip word lands in the upper half of the 32-bit read, and the undriven lower half floats
  // to 0xFFFF.
  EXPECT_EQ(board16.Bus().Read(4, 4), 0x1234FFFFu) << "a 32-bit port on a 16-bit chip";
  EXPECT_EQ(board16.Bus().Read(5, 1), 0x12u) << "an 8-bit port sees DQ15..DQ8 only";

  ChipBoard board32("M58BW016DB", FlashDataLines::Plain);
  board32.Chip().PokeWord(1, 0xAABBCCDD);
  EXPECT_EQ(board32.Bus().Read(4, 2), 0xAABBu) << "a 16-bit port sees the upper half";
  EXPECT_EQ(board32.Bus().Read(6, 2), 0xAABBu) << "bus address bit 1 is not connected";
  // A 16-bit port cycle leaves DQ15..DQ0 floating high: the chip sees FF, read array.
  board32.Bus().Write(0, 0x90, 4, BusDevice::kAllLanes);
  // A full 32-bit cycle carries 0x90 to the chip, so the next read returns a code instead of the
  // array word 0xAABBCCDD.
  EXPECT_EQ(board32.Bus().Read(4, 4), 0x8835u);
  board32.Bus().Write(0, 0x0090, 2, BusDevice::kAllLanes);
  EXPECT_EQ(board32.Bus().Read(4, 4), 0xAABBCCDDu);
}

TEST(FlashWiring, AddressLinesAboveTheChipAreNotConnected) {
  ChipBoard board("Am29BL802C", FlashDataLines::Plain);
  board.Chip().PokeWord(0x40, 0x5A5A);
  // Byte address 0x80 plus the chip size wraps to byte 0x80, which is chip word 0x40.
  EXPECT_EQ(board.Bus().Read(0x80 + board.Chip().SizeBytes(), 2), 0x5A5Au);
}

TEST(FlashWiring, MicrocontrollerViewLoadsAndReadsBackThroughTheWiring) {
  struct Case {
    const char* chip;
    FlashDataLines lines;
  };
  const Case cases[] = {{"Am29BL802C", FlashDataLines::Plain},
                        {"Am29BL802C", FlashDataLines::Edc16},
                        {"Am29BDD160G", FlashDataLines::Plain},
                        {"M58BW016DB", FlashDataLines::Plain},
                        {"M58BW016DB", FlashDataLines::Edc16}};
  // A fixed seed keeps the random images, and so any failing address, the same on every run.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    ChipBoard board(c.chip, c.lines);
    std::vector<std::uint8_t> image(board.Chip().SizeBytes());
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    SCOPED_TRACE(c.chip);
    ASSERT_TRUE(board.Bus().LoadMicrocontrollerView(image));
    const unsigned w = board.Width();
    // Samples every 0x1F3-th word rather than every word; the expected bus word takes the image
    // bytes high byte first.
    for (std::uint32_t at = 0; at < image.size(); at += 0x1F3 * w) {
      std::uint32_t expected = 0;
      for (unsigned k = 0; k < w; ++k) expected = (expected << 8) | image[at + k];
      ASSERT_EQ(board.Bus().Read(at, w), expected) << at;
      // The chip's own word is the bus word seen through the board's copper.
      ASSERT_EQ(board.Chip().PeekWord(at / w), board.Unform(expected)) << at;
    }
    EXPECT_TRUE(board.Bus().MicrocontrollerView() == image);
    // An image whose size is not the chip's is refused.
    EXPECT_FALSE(board.Bus().LoadMicrocontrollerView(std::vector<std::uint8_t>(16)));
  }
}

TEST(FlashWiring, OnlyRealBoardsAreBuilt) {
  VirtualClock clock;
  const auto bdd = MakeFlashChip("Am29BDD160G", clock);
  // The 32-bit dual-bank chip has no EDC16 board, so that wiring comes back null, while the
  // M58BW016DB is built on it.
  EXPECT_EQ(MakeFlashWiring(*bdd, FlashDataLines::Edc16), nullptr);
  EXPECT_NE(MakeFlashWiring(*bdd, FlashDataLines::Plain), nullptr);
  const auto m58 = MakeFlashChip("M58BW016DB", clock);
  EXPECT_NE(MakeFlashWiring(*m58, FlashDataLines::Edc16), nullptr);
}

}  // namespace
}  // namespace quorix::sim::test
