#pragma once
// Record scrambling of the ECU file: a byte substitution table drawn from seed1, then 2n random
// exchanges of byte positions drawn from seed2. It hides the images from casual viewing; it is
// not encryption (both seeds are stored beside the data).

#include <array>
#include <cstdint>
#include <span>

namespace quorix {

class RecordScrambler {
public:
  using Table = std::array<std::uint8_t, 256>;

  explicit RecordScrambler(std::uint32_t seed1);

  const Table& Substitution() const { return table_; }
  const Table& Inverse() const { return inverse_; }

  void Scramble(std::span<std::uint8_t> data, std::uint32_t seed2) const;
  void Unscramble(std::span<std::uint8_t> data, std::uint32_t seed2) const;

private:
  Table table_;
  Table inverse_;
};

}  // namespace quorix
