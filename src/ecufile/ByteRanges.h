#pragma once
// Ranges of bytes of one memory image, [start, end), and sets of them kept sorted and merged:
// what a backup holds, what it lacks, where two images differ.

#include <cstdint>
#include <utility>
#include <initializer_list>
#include <vector>

namespace quorix {

struct ByteRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // one past the last byte

  std::uint32_t Size() const { return end > start ? end - start : 0; }
  bool Empty() const { return end <= start; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Sorted ranges that neither overlap nor touch: adding [0, 4) and [4, 8) keeps [0, 8).
class RangeSet {
public:
  RangeSet() = default;
  RangeSet(std::initializer_list<ByteRange> ranges);

  void Add(ByteRange range);
  void Add(const RangeSet& other);
  // The parts of `range` this set does not hold.
  RangeSet Lacking(ByteRange range) const;
  bool Covers(ByteRange range) const;
  bool Intersects(ByteRange range) const;

  const std::vector<ByteRange>& Ranges() const& { return ranges_; }
  // Of a temporary set, a copy: `for (r : set.Lacking(x).Ranges())` must not walk a dead set.
  std::vector<ByteRange> Ranges() && { return std::move(ranges_); }
  bool Empty() const { return ranges_.empty(); }
  std::uint64_t Bytes() const;
  friend bool operator==(const RangeSet&, const RangeSet&) = default;

private:
  std::vector<ByteRange> ranges_;
};

}  // namespace quorix
