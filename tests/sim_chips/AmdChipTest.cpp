/*
 * Runs the command state machine of the simulated AMD-style flash chips through a ChipBoard, once
 * for each case in kAmdCases: a 16-bit chip on plain and EDC16 wiring and a 32-bit dual-bank chip
 * in its top- and bottom-boot forms. Every cycle goes through the board's wiring, so the EDC16
 * case also proves that commands survive the data-line permutation. Time moves only when a test
 * calls Advance, which lets each test look at the status bits while an operation is still running.
 * Each test starts on a freshly built chip, whose array reads as all ones.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ChipBoard.h"

namespace quorix::sim::test {
namespace {

// One parameter set: the test name suffix, the chip name passed to MakeFlashChip, the wiring and
// the device code that autoselect must report.
struct AmdCase {
  const char* label;
  const char* chip;
  FlashDataLines lines;
  std::uint32_t deviceId;
};

const AmdCase kAmdCases[] = {
    {"BL802C_Plain", "Am29BL802C", FlashDataLines::Plain, 0x2281},
    {"BL802C_Edc16", "Am29BL802C", FlashDataLines::Edc16, 0x2281},
    {"BDD160G_TopBoot", "Am29BDD160G", FlashDataLines::Plain, 0x7E0800},
    {"BDD160G_BottomBoot", "Am29BDD160G-B", FlashDataLines::Plain, 0x7E0801},
};

// Advance takes microseconds, so these are 1 ms, 10 s and 120 s, each longer than the matching
// operation of every chip in the table.
constexpr std::uint64_t kLongEnoughForProgram = 1000;
constexpr std::uint64_t kLongEnoughForSectorErase = 10'000'000;
constexpr std::uint64_t kLongEnoughForChipErase = 120'000'000;

// Index of the first differing byte, or -1.
long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Unequal sizes count as a difference at index 0, so a size mismatch never passes as -1.
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

class AmdChip : public ::testing::TestWithParam<AmdCase> {
 protected:
  AmdChip() : board(GetParam().chip, GetParam().lines) {}

  std::uint32_t Ones() const { return board.Width() == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
  // The word index of a sector's middle, so the address lies inside the sector whatever its size;
  // for example offset 0x4000 and size 0x2000 on a 16-bit chip give (0x4000 + 0x1000) / 2 =
  // 0x2800.
  std::uint32_t WordOf(const FlashSector& s) const { return (s.offset + s.size / 2) / board.Width(); }
  std::uint32_t DeviceId() {
    if (board.Width() == 2) return board.Get(1);
    // On 32-bit chips the device code is spread over three autoselect words, at 0x01, 0x0E and
    // 0x0F, and is packed here into one value.
    return (board.Get(0x01) << 16) | (board.Get(0x0E) << 8) | board.Get(0x0F);
  }
  void ExpectUnchanged(const std::vector<std::uint8_t>& before) {
    EXPECT_EQ(FirstDifference(board.Snapshot(), before), -1);
  }

  ChipBoard board;
};

TEST_P(AmdChip, AutoselectIdentifiesTheChipUntilReset) {
  board.Chip().PokeWord(0, 0x1234);
  board.Chip().PokeWord(1, 0x5678);
  board.AmdCommand(0x90);
  // Word 0 in autoselect gives the manufacturer code 0x0001 instead of the poked 0x1234.
  EXPECT_EQ(board.Get(0), 0x0001u);
  EXPECT_EQ(DeviceId(), GetParam().deviceId);
  EXPECT_EQ(DeviceId(), GetParam().deviceId) << "autoselect lasts until reset";
  board.Put(0, 0xF0);
  EXPECT_EQ(board.Get(0), 0x1234u);
  EXPECT_EQ(board.Get(1), 0x5678u);
}

TEST_P(AmdChip, AStrayWriteAlsoLeavesAutoselect) {
  board.AmdCommand(0x90);
  // Any write that is not a command also returns the chip to array reads, which here show the
  // erased all-ones contents.
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(0), Ones());
  EXPECT_EQ(board.Get(1), Ones());
}

TEST_P(AmdChip, ProgramsAWordAndOnlyClearsBits) {
  // On a 16-bit chip these are 0xF00F and 0xFF00, so the second program can only give 0xF00F &
  // 0xFF00 = 0xF000.
  const std::uint32_t first = 0xA5A5F00Fu & Ones();
  const std::uint32_t second = 0x5A5AFF00u & Ones();
  board.AmdProgram(0x100, first);
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x100), first);
  board.AmdProgram(0x100, second);
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x100), first & second) << "a 0 bit never becomes 1 by programming";
  // The neighbouring word stays erased: programming touches only the addressed word.
  EXPECT_EQ(board.Get(0x101), Ones());
}

TEST_P(AmdChip, IllegalSequencesChangeNothing) {
  constexpr std::uint32_t w = 0x140;
  // Each sequence breaks one rule: a bare write, a program without unlock, swapped or wrong unlock
  // addresses, a wrong unlock datum, a reset inside the sequence, erase cycles with the wrong
  // datum or a missing unlock, and a chip erase sent to the wrong address.
  const std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sequences = {
      {{w, 0}},
      {{0x555, 0xA0}, {w, 0}},
      {{0x2AA, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {w, 0}},
      {{0x555, 0xAA}, {0x555, 0x55}, {0x555, 0xA0}, {w, 0}},
      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x2AA, 0xA0}, {w, 0}},
      {{0x555, 0xAA}, {0x2AA, 0x54}, {0x555, 0xA0}, {w, 0}},
      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xF0}, {0x555, 0xA0}, {w, 0}},
      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {w, 0x31}},
      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x2AA, 0x55}, {w, 0x30}},
      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {0x2AA, 0x10}},
  };
  board.Fill(0xFF);
  // Word w + 1 is zeroed so that an erase would visibly set it, while the 0 written to the filled
  // w would show any program.
  board.Chip().PokeWord(w + 1, 0);  // something an erase would change
  const auto before = board.Snapshot();
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    // The sequences run back to back without a reset in between, so each one must also leave the
    // chip in array-read mode for the next.
    for (const auto& [word, data] : sequences[i]) board.Put(word, data);
    board.Advance(kLongEnoughForSectorErase);
    SCOPED_TRACE(i);
    ExpectUnchanged(before);
    EXPECT_EQ(board.Get(w), Ones()) << "the chip reads its array again";
  }
}

TEST_P(AmdChip, UnlockAddressesIgnoreHighAddressBits) {
  // Address bits 0x800 and 0x1000 are set on the unlock cycles, yet the program still happens
  // because only the low address bits are decoded.
  board.Put(0x555 | 0x800, 0xAA);
  board.Put(0x2AA | 0x1000, 0x55);
  board.Put(0x555 | 0x800, 0xA0);
  board.Put(0x20, 0);
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x20), 0u);
}

TEST_P(AmdChip, ProgramStatusPollsUntilDone) {
  board.AmdProgram(0x200, 0x12);  // bit 7 clear: DQ7 reads 1 while busy
  const std::uint32_t a = board.Get(0x200);
  const std::uint32_t b = board.Get(0x3000);  // any address of the bank gives status
  EXPECT_EQ(a & 0x80, 0x80u);
  EXPECT_EQ((a ^ b) & 0x40, 0x40u) << "DQ6 toggles on every read";
  // DQ5 stays low: the program has not run past its time limit.
  EXPECT_EQ(a & 0x20, 0u);
  board.AmdProgram(0x300, 0);  // ignored: the chip is busy
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x200), 0x12u);
  EXPECT_EQ(board.Get(0x200), 0x12u) << "no more toggling once done";
  EXPECT_EQ(board.Get(0x300), Ones());

  board.AmdProgram(0x201, 0x92);  // bit 7 set: DQ7 reads 0 while busy
  EXPECT_EQ(board.Get(0x201) & 0x80, 0u);
}

TEST_P(AmdChip, EraseStatusShowsTimeOutToggleAndSector) {
  const auto& sectors = board.Chip().Sectors();
  const std::uint32_t inside = WordOf(sectors[3]);
  // Sector 4 is in the same bank as sector 3 but is not being erased, so its reads show bank
  // status, not its array.
  const std::uint32_t outside = WordOf(sectors[4]);  // same bank, not erasing
  board.Fill(0);
  board.AmdSectorErase(inside);
  std::uint32_t s1 = board.Get(inside);
  std::uint32_t s2 = board.Get(inside);
  // DQ7 reads 0 while erasing, because erased data has bit 7 set and the chip shows its
  // complement.
  EXPECT_EQ(s1 & 0x80, 0u);
  EXPECT_EQ(s1 & 0x08, 0u) << "DQ3 low: still inside the sector erase time-out";
  EXPECT_EQ((s1 ^ s2) & 0x44, 0x44u) << "DQ6 and DQ2 toggle inside the erasing sector";
  board.Advance(100);
  s1 = board.Get(outside);
  s2 = board.Get(outside);
  // After 100 us the time-out in which more sectors could join is over and DQ3 goes high; the
  // erase itself is now running.
  EXPECT_EQ(s1 & 0x08, 0x08u);
  EXPECT_EQ((s1 ^ s2) & 0x44, 0x40u) << "DQ2 does not toggle outside the erasing sector";
  board.Advance(kLongEnoughForSectorErase);
  EXPECT_EQ(board.Get(inside), Ones());
  // Only the chosen sector is erased; the other sector of the bank still holds the zero fill.
  EXPECT_EQ(board.Get(outside), 0u);
}

TEST_P(AmdChip, SectorEraseRestoresExactlyTheSector) {
  const auto& sectors = board.Chip().Sectors();
  // Each sector in turn, from a zero fill, must erase exactly its own bytes, which catches a wrong
  // sector table as well as a wrong erase.
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    board.Fill(0);
    board.AmdSectorErase(WordOf(sectors[i]));
    board.Advance(kLongEnoughForSectorErase);
    std::vector<std::uint8_t> expected(board.Chip().SizeBytes(), 0);
    std::fill_n(expected.begin() + sectors[i].offset, sectors[i].size, 0xFF);
    SCOPED_TRACE(i);
    EXPECT_EQ(FirstDifference(board.Snapshot(), expected), -1);
  }
}

TEST_P(AmdChip, MoreSectorsJoinWithinTheEraseTimeOut) {
  const auto& sectors = board.Chip().Sectors();
  board.Fill(0);
  board.AmdSectorErase(WordOf(sectors[1]));
  // 30 us is still inside the time-out, which has ended by 100 us in the test above, so one more
  // 0x30 cycle adds sector 5 to the same erase.
  board.Advance(30);
  board.Put(WordOf(sectors[5]), 0x30);
  board.Advance(kLongEnoughForSectorErase);
  std::vector<std::uint8_t> expected(board.Chip().SizeBytes(), 0);
  for (int i : {1, 5}) std::fill_n(expected.begin() + sectors[i].offset, sectors[i].size, 0xFF);
  EXPECT_EQ(FirstDifference(board.Snapshot(), expected), -1);
}

TEST_P(AmdChip, AnotherCommandInTheTimeOutAbandonsTheErase) {
  board.Fill(0);
  const auto before = board.Snapshot();
  board.AmdSectorErase(WordOf(board.Chip().Sectors()[2]));
  // A reset inside the time-out drops the erase before it starts, so the sector reads its zeros at
  // once and stays zero.
  board.Put(0, 0xF0);
  EXPECT_EQ(board.Get(WordOf(board.Chip().Sectors()[2])), 0u);
  board.Advance(kLongEnoughForSectorErase);
  ExpectUnchanged(before);
}

TEST_P(AmdChip, ChipEraseClearsEverySector) {
  board.Fill(0x3C);
  board.AmdCommand(0x80);
  board.AmdCommand(0x10);
  // DQ7 reads 0 while the chip erase runs, since the erased value has bit 7 set.
  EXPECT_EQ(board.Get(0) & 0x80, 0u);
  board.Advance(kLongEnoughForChipErase);
  EXPECT_EQ(FirstDifference(board.Snapshot(), std::vector<std::uint8_t>(board.Chip().SizeBytes(), 0xFF)), -1);
}

TEST_P(AmdChip, UnlockBypassProgramsWithTwoCyclesUntilItsReset) {
  // 0x20 enters unlock bypass, after which a program needs only the 0xA0 cycle and the data cycle.
  board.AmdCommand(0x20);
  for (std::uint32_t i = 0; i < 4; ++i) {
    board.Put(0x7000 + i, 0xA0);  // the A0 cycle's address does not matter
    // Words 0x400 to 0x403 receive 0x1111, 0x2222, 0x3333 and 0x4444.
    board.Put(0x400 + i, 0x1111 * (i + 1));
    board.Advance(kLongEnoughForProgram);
  }
  board.Put(0, 0xF0);  // not a bypass command: ignored, still in bypass
  board.Put(0, 0xA0);
  board.Put(0x404, 0x0F);
  board.Advance(kLongEnoughForProgram);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(board.Get(0x400 + i), 0x1111 * (i + 1));
  EXPECT_EQ(board.Get(0x404), 0x0Fu);

  // Cycles 0x90 then 0x00 are the bypass reset; afterwards the bare 0xA0 and data cycles are
  // ignored and word 0x405 stays erased.
  board.Put(0, 0x90);
  board.Put(0, 0x00);
  board.Put(0, 0xA0);
  board.Put(0x405, 0);
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x405), Ones()) << "after the bypass reset A0 alone no longer programs";
}

TEST_P(AmdChip, HardwareResetLeavesBypassAndAutoselect) {
  board.AmdCommand(0x20);
  // A hardware reset ends bypass, so the bare 0xA0 that follows is not a program, and it also ends
  // the autoselect entered after it.
  board.Chip().HardwareReset();
  board.Put(0, 0xA0);
  board.Put(0x10, 0);
  board.AmdCommand(0x90);
  board.Chip().HardwareReset();
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x10), Ones());
  EXPECT_EQ(board.Get(0), Ones());
}

TEST_P(AmdChip, StuckEraseStaysBusyThenShowsDq5AndResetsToTheOldArray) {
  // With the stuck fault the erase never completes, so after 10 s the status still shows busy,
  // with DQ7 and DQ5 both 0 under the 0xA0 mask.
  board.Chip().SetEraseStuck(true);
  board.Fill(0);
  const std::uint32_t word = WordOf(board.Chip().Sectors()[0]);
  board.AmdSectorErase(word);
  board.Advance(kLongEnoughForSectorErase);
  EXPECT_EQ(board.Get(word) & 0xA0, 0u) << "DQ7 never flips";
  board.Put(0, 0xF0);  // ignored while the operation is still within its limit
  EXPECT_EQ(board.Get(word) & 0x80, 0u);
  // Another 60 s pushes the operation past its time limit, and only then is DQ5 set and does a
  // reset take effect.
  board.Advance(60'000'000);
  EXPECT_EQ(board.Get(word) & 0xA0, 0x20u) << "DQ5: exceeded time limit";
  board.Put(0, 0xF0);
  EXPECT_EQ(board.Get(word), 0u);
  // The abandoned erase changed nothing: the whole array still holds the zero fill.
  EXPECT_EQ(board.Snapshot(), std::vector<std::uint8_t>(board.Chip().SizeBytes(), 0));
}

TEST_P(AmdChip, WeakBitsLeaveSomeBitsProgrammedAtOne) {
  // The same run without and with weak bits; the hardware reset first leaves any bypass from the
  // previous round.
  for (bool weak : {false, true}) {
    board.Chip().HardwareReset();
    board.Fill(0xFF);
    board.Chip().SetWeakBits(weak);
    board.AmdCommand(0x20);
    for (std::uint32_t i = 0; i < 256; ++i) {
      board.Put(0, 0xA0);
      // In bypass each word needs only the 0xA0 cycle and its data, so the 256 words 0 to 255 are
      // programmed to 0.
      board.Put(i, 0);
      board.Advance(kLongEnoughForProgram);
    }
    int weakWords = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t v = board.Get(i);
      if (v == 0) continue;
      ++weakWords;
      // v & (v - 1) is 0 only when v has exactly one bit set, so each word left nonzero has kept a
      // single 1 bit.
      EXPECT_EQ(v & (v - 1), 0u) << "one bit stays at 1, word " << i;
    }
    if (weak) {
      EXPECT_GT(weakWords, 0);
      // With weak bits at least one and at most 15 of the 256 words keep a bit at 1; without them
      // none do.
      EXPECT_LT(weakWords, 16);
    } else {
      EXPECT_EQ(weakWords, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, AmdChip, ::testing::ValuesIn(kAmdCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Am29BDD160G, ReadsTheOtherBankWhileOneIsBusy) {
  for (const char* chip : {"Am29BDD160G", "Am29BDD160G-B"}) {
    ChipBoard board(chip, FlashDataLines::Plain);
    const auto& sectors = board.Chip().Sectors();
    // Byte offsets are divided by 4 because both chips in this loop are 32 bits wide.
    const std::uint32_t first = sectors.front().offset / 4;
    const std::uint32_t last = sectors.back().offset / 4;
    board.Fill(0);
    // Erasing the first sector keeps its bank busy, while the last sector, in the other bank,
    // keeps reading its array.
    board.AmdSectorErase(first);
    SCOPED_TRACE(chip);
    EXPECT_EQ(board.Get(last), 0u) << "the boot sectors at the two ends lie in different banks";
    EXPECT_EQ(board.Get(first) & 0x80, 0u);
    board.Put(0, 0xF0);
    board.AmdCommand(0x90);
    // Autoselect entered after the reset applies only to the bank that holds address 0, so the
    // last sector still reads its zeros.
    EXPECT_EQ(board.Get(last), 0u) << "autoselect only in the bank of the command";
  }
}

}  // namespace
}  // namespace quorix::sim::test
