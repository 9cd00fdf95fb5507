/*
 * Checks RecordScrambler and RandomLcg as pure functions of their seeds. Scramble followed by
 * Unscramble with the same two seeds restores every tested length, and two scramblers built alike
 * give identical bytes. Each seed changes the output, and the substitution table is a permutation
 * that fixes 255 and has a matching inverse. RandomLcg's Skip, UndoRandomBelow and pair calls land
 * on the same states as stepping one draw at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ecufile/RandomLcg.h"
#include "ecufile/RecordScrambler.h"

namespace quorix {
namespace {

// Repeatable test bytes without a random source: a 32-bit linear congruential sequence seeded from
// n, keeping the top eight bits of each state, so each length has its own fixed content.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  std::uint32_t s = static_cast<std::uint32_t>(n) * 2654435761u;
  for (auto& d : data) d = static_cast<std::uint8_t>((s = s * 69069u + 1u) >> 24);
  return data;
}

constexpr std::pair<std::uint32_t, std::uint32_t> kSeeds[] = {
    {0, 0}, {1, 0xFFFFFFFF}, {0xFFFFFFFF, 1}, {1000000, 1000010}, {0x8000000, 0x7FFFFFFF}};

TEST(Scramble, UnscrambleGivesBackAnyLengthWithAnySeeds) {
  // Lengths of one to three bytes, seven, and either side of 256 and 65536.
  for (const std::size_t n : {1u, 2u, 3u, 7u, 255u, 256u, 257u, 4096u, 65537u}) {
    for (const auto& [seed1, seed2] : kSeeds) {
      const auto original = Pattern(n);
      auto data = original;
      const RecordScrambler stuff(seed1);
      stuff.Scramble(data, seed2);
      auto again = original;
      // A second, temporary scrambler built from the same seed must agree byte for byte, so the
      // result depends only on the data and the two seeds.
      RecordScrambler(seed1).Scramble(again, seed2);
      EXPECT_EQ(again, data) << "same data and seeds, same bytes; n=" << n;
      stuff.Unscramble(data, seed2);
      EXPECT_EQ(data, original) << "n=" << n << " seeds " << seed1 << "," << seed2;
    }
  }
}

TEST(Scramble, SeedsChangeTheResult) {
  const auto original = Pattern(1000);
  auto a = original, b = original, c = original;
  RecordScrambler(1).Scramble(a, 2);
  RecordScrambler(1).Scramble(b, 3);
  RecordScrambler(4).Scramble(c, 2);
  EXPECT_NE(a, original);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
}

TEST(Scramble, TableIsAPermutationThatKeeps255) {
  for (const auto& [seed1, seed2] : kSeeds) {
    // The constructor takes one seed; XOR of the pair just gives a spread of seeds to build tables
    // from.
    const RecordScrambler stuff(seed1 ^ seed2);
    auto sorted = stuff.Substitution();
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(sorted[i], i);
    EXPECT_EQ(stuff.Substitution()[255], 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(stuff.Inverse()[stuff.Substitution()[i]], i);
  }
}

TEST(RandomLcg, SkipAndUndoAgreeWithStepping) {
  for (const std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
    RandomLcg stepped(seed);
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 1000; ++i) draws.push_back(stepped.RandomBelow(12345));
    // k = 0 must leave the state untouched; the reference advances with RandomBelow(1), so Skip
    // must match the state steps whatever the bound.
    for (const std::uint64_t k : {0ull, 1ull, 2ull, 999ull, 1000ull}) {
      RandomLcg skipped(seed), reference(seed);
      skipped.Skip(k);
      for (std::uint64_t i = 0; i < k; ++i) reference.RandomBelow(1);
      EXPECT_EQ(skipped.State(), reference.State()) << k;
    }
    // Undone newest first, the draws come back in reverse and the state ends exactly at the seed.
    for (int i = 999; i >= 0; --i) EXPECT_EQ(stepped.UndoRandomBelow(12345), draws[i]);
    EXPECT_EQ(stepped.State(), seed);

    RandomLcg paired(seed);
    std::uint32_t a, b;
    for (int i = 0; i < 1000; i += 2) {
      paired.RandomPairBelow(12345, a, b);
      EXPECT_EQ(a, draws[i]);
      EXPECT_EQ(b, draws[i + 1]);
    }
    for (int i = 998; i >= 0; i -= 2) {
      paired.UndoRandomPairBelow(12345, a, b);
      EXPECT_EQ(a, draws[i]);
      EXPECT_EQ(b, draws[i + 1]);
    }
    EXPECT_EQ(paired.State(), seed);
  }
}

}  // namespace
}  // namespace quorix
