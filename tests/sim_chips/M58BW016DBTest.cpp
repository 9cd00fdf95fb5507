/*
 * Drives the simulated M58BW016DB flash through a ChipBoard under both data-line wirings, using
 * bus writes (Put), bus reads (Get) and simulated time (Advance). The fixture helpers turn a block
 * index into a word address from the chip's sector table, issue the two-cycle erase and program
 * sequences, and check every byte of a block. The tests cover signature and status reads,
 * programming that only clears bits, sequence errors, erase suspend, injected stuck-erase and
 * weak-bit faults, and write and reset protection per block.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ChipBoard.h"
#include "sim/chips/M58BW016DB.h"

namespace quorix::sim::test {
namespace {

constexpr std::uint64_t kLongEnoughForProgram = 1000;
constexpr std::uint64_t kLongEnoughForErase = 5'000'000;
// Status bit 7; the tests compare whole status words against it combined with error bits such as
// 0x30, 0x22, 0x12 or 0x40.
constexpr std::uint32_t kReady = 0x80;

class M58Chip : public ::testing::TestWithParam<FlashDataLines> {
 protected:
  M58Chip() : board("M58BW016DB", GetParam()) {}

  M58BW016DB& Chip() { return static_cast<M58BW016DB&>(board.Chip()); }
  // Sector offsets are in bytes and the board is addressed in 32-bit words, so a block at byte
  // offset 0x10000 starts at word 0x4000.
  std::uint32_t BlockWord(int block) { return board.Chip().Sectors()[static_cast<std::size_t>(block)].offset / 4; }
  void Erase(int block) {
    // Setup 0x20 and confirm 0xD0 both go to a word inside the block, three words past its start.
    board.Put(BlockWord(block) + 3, 0x20);
    board.Put(BlockWord(block) + 3, 0xD0);
  }
  void Program(std::uint32_t word, std::uint32_t data, std::uint32_t command = 0x40) {
    // For word 0 the setup cycle also goes to word 0, which keeps the unsigned subtraction from
    // wrapping to 0xFFFFFFFF.
    board.Put(word > 0 ? word - 1 : 0, command);  // the setup cycle's address does not matter
    board.Put(word, data);
  }
  bool BlockIs(int block, std::uint8_t value) {
    const auto& s = board.Chip().Sectors()[static_cast<std::size_t>(block)];
    const auto c = board.Chip().Contents();
    // Compares the bytes in [offset, offset + size) of the chip contents, so bytes outside the
    // block are not checked.
    return std::all_of(c.begin() + s.offset, c.begin() + s.offset + s.size, [&](auto b) { return b == value; });
  }

  ChipBoard board;
};

TEST_P(M58Chip, SignatureThenStatusUntilReadArray) {
  board.Chip().PokeWord(0, 0x11223344);
  board.Chip().PokeWord(1, 0x55667788);
  board.Put(0, 0xFFFFFF90);  // commands are decoded on DQ7..DQ0 only
  EXPECT_EQ(board.Get(0), 0x20u);
  // The words poked at 0 and 1 stay hidden while signature reads continue, until 0xFF returns to
  // array reads.
  EXPECT_EQ(board.Get(1), 0x8835u);
  EXPECT_EQ(board.Get(1), 0x8835u) << "signature reads go on";
  board.Put(0, 0x70);
  EXPECT_EQ(board.Get(0), kReady);
  // After 0x70 the status comes back at any address, here 0x1234 as well as 0.
  EXPECT_EQ(board.Get(0x1234), kReady);
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(0), 0x11223344u);
  EXPECT_EQ(board.Get(1), 0x55667788u);
}

TEST_P(M58Chip, ProgramReportsBusyThenReadyAndOnlyClearsBits) {
  Program(0x100, 0xF0F0A5A5);
  // While the program runs, reads return status with bit 7 clear instead of array data.
  EXPECT_EQ(board.Get(0x100), 0u) << "status, not ready";
  board.Put(0x100, 0xFF);  // ignored while busy
  EXPECT_EQ(board.Get(0x100) & kReady, 0u);
  board.Advance(kLongEnoughForProgram);
  EXPECT_EQ(board.Get(0x100), kReady) << "status until read array";
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(0x100), 0xF0F0A5A5u);
  // The alternate setup code 0x10 also programs, and only clears bits: 0xF0F0A5A5 & 0x0FFF5AFF =
  // 0x00F000A5.
  Program(0x100, 0x0FFF5AFF, 0x10);
  board.Advance(kLongEnoughForProgram);
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(0x100), 0x00F000A5u);
}

TEST_P(M58Chip, DataWithoutTheProgramCommandIsNoProgram) {
  board.Put(0x200, 0x12345600);  // an unassigned command code
  board.Put(0x201, 0x00000000);
  board.Put(0x202, 0xD0);  // resume with nothing suspended
  board.Advance(kLongEnoughForErase);
  board.Put(0, 0xFF);
  // None of the three writes started an operation, so every byte of the array is still 0xFF.
  EXPECT_EQ(board.Snapshot(), std::vector<std::uint8_t>(board.Chip().SizeBytes(), 0xFF));
}

TEST_P(M58Chip, BlockEraseRestoresExactlyTheBlock) {
  const auto& blocks = board.Chip().Sectors();
  // Each block in turn is erased from an all-zero array; the whole snapshot must differ from zero
  // only inside that block.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    board.Fill(0);
    Erase(static_cast<int>(i));
    EXPECT_EQ(board.Get(0) & kReady, 0u);
    board.Advance(kLongEnoughForErase);
    EXPECT_EQ(board.Get(0), kReady);
    std::vector<std::uint8_t> expected(board.Chip().SizeBytes(), 0);
    std::fill_n(expected.begin() + blocks[i].offset, blocks[i].size, 0xFF);
    SCOPED_TRACE(i);
    EXPECT_TRUE(board.Snapshot() == expected);
  }
}

TEST_P(M58Chip, EraseWithoutConfirmIsASequenceErrorUntilCleared) {
  board.Fill(0);
  board.Put(BlockWord(9), 0x20);
  // 0xFF where the 0xD0 confirm belongs aborts the erase: the status shows bits 0x30 with ready,
  // the block keeps its zeros, and 0x50 clears the error bits.
  board.Put(BlockWord(9), 0xFF);
  board.Advance(kLongEnoughForErase);
  EXPECT_EQ(board.Get(0), kReady | 0x30);
  EXPECT_TRUE(BlockIs(9, 0));
  board.Put(0, 0x50);
  EXPECT_EQ(board.Get(0), kReady);
}

TEST_P(M58Chip, EraseSuspendLetsOtherBlocksBeReadAndProgrammed) {
  board.Fill(0xFF);
  // The zero word gives the erase of block 12 something to restore; 0xB0 suspends it after 100,000
  // ticks.
  board.Chip().PokeWord(BlockWord(12), 0);
  Erase(12);
  board.Advance(100'000);
  board.Put(0, 0xB0);
  EXPECT_EQ(board.Get(0), kReady | 0x40);
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(5), 0xFFFFFFFFu);
  Program(BlockWord(20), 0x0000ABCD);
  board.Advance(kLongEnoughForProgram);
  // A program in block 20 completes during the suspend and the chip returns to suspended status;
  // 0xD0 then resumes and finishes the erase.
  EXPECT_EQ(board.Get(0), kReady | 0x40) << "back in erase suspend after the program";
  board.Put(0, 0xD0);
  EXPECT_EQ(board.Get(0) & kReady, 0u);
  board.Advance(kLongEnoughForErase);
  EXPECT_EQ(board.Get(0), kReady);
  EXPECT_TRUE(BlockIs(12, 0xFF));
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(BlockWord(20)), 0x0000ABCDu);
}

TEST_P(M58Chip, StuckEraseNeverBecomesReady) {
  Chip().SetEraseStuck(true);
  board.Fill(0);
  Erase(3);
  // Even after 100,000,000 ticks and a 0xFF command, bit 7 stays clear and block 3 keeps its
  // zeros.
  board.Advance(100'000'000);
  EXPECT_EQ(board.Get(0) & kReady, 0u);
  board.Put(0, 0xFF);
  EXPECT_EQ(board.Get(0) & kReady, 0u);
  EXPECT_TRUE(BlockIs(3, 0));
}

TEST_P(M58Chip, WeakBitsLeaveSomeBitsAtOne) {
  Chip().SetWeakBits(true);
  // Each of the 256 programs to zero reports ready; afterwards at least one word, but fewer than
  // 16, must still have bits set.
  for (std::uint32_t i = 0; i < 256; ++i) {
    Program(0x1000 + i, 0);
    board.Advance(kLongEnoughForProgram);
    EXPECT_EQ(board.Get(0), kReady) << "the chip does not notice";
  }
  board.Put(0, 0xFF);
  int weakWords = 0;
  for (std::uint32_t i = 0; i < 256; ++i)
    if (board.Get(0x1000 + i) != 0) ++weakWords;
  EXPECT_GT(weakWords, 0);
  EXPECT_LT(weakWords, 16);
}

INSTANTIATE_TEST_SUITE_P(Wirings, M58Chip, ::testing::Values(FlashDataLines::Plain, FlashDataLines::Edc16),
                         [](const auto& info) { return info.param == FlashDataLines::Plain ? "Plain" : "Edc16"; });

struct ProtectionCase {
  bool wpLow;
  bool rpLow;
  int block;
  bool isProtected;
};

TEST(M58BW016DB, WriteAndResetProtection) {
  // With WP low, blocks 0, 3, 8 and 38 are protected while 4 and 7 are not; with RP low, blocks 5
  // and 20 are protected; with both high, 0 and 38 are open.
  const ProtectionCase cases[] = {
      {false, false, 0, false}, {true, false, 0, true},    {true, false, 3, true},  {true, false, 4, false},
      {true, false, 7, false},  {true, false, 8, true},    {true, false, 38, true}, {false, true, 5, true},
      {false, true, 20, true},  {false, false, 38, false},
  };
  for (const auto& c : cases) {
    // A fresh board for each case keeps line settings and status bits from carrying over.
    ChipBoard board("M58BW016DB", FlashDataLines::Plain);
    auto& chip = static_cast<M58BW016DB&>(board.Chip());
    chip.SetWriteProtectLow(c.wpLow);
    chip.SetResetProtectLow(c.rpLow);
    board.Fill(0);
    const std::uint32_t word = chip.Sectors()[static_cast<std::size_t>(c.block)].offset / 4;
    board.Put(word, 0x20);
    board.Put(word, 0xD0);
    board.Advance(kLongEnoughForErase);
    SCOPED_TRACE(c.block);
    EXPECT_EQ(board.Get(0), c.isProtected ? kReady | 0x22 : kReady);
    // 0x50 clears the erase's error bits before the program attempt, so 0x12 in the next status
    // can only come from the program.
    board.Put(0, 0x50);
    board.Put(0, 0x40);
    board.Put(word + 1, 0x0F);
    board.Advance(kLongEnoughForProgram);
    EXPECT_EQ(board.Get(0), c.isProtected ? kReady | 0x12 : kReady);
    board.Put(0, 0xFF);
    EXPECT_EQ(board.Get(word), c.isProtected ? 0u : 0xFFFFFFFFu);
    EXPECT_EQ(board.Get(word + 1), c.isProtected ? 0u : 0x0Fu);
  }
}

}  // namespace
}  // namespace quorix::sim::test
