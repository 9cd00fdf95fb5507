#include "ecufile/ByteRanges.h"

#include <algorithm>

namespace quorix {

RangeSet::RangeSet(std::initializer_list<ByteRange> ranges) {
  for (const ByteRange& range : ranges) Add(range);
}

void RangeSet::Add(ByteRange range) {
  if (range.Empty()) return;
  // The first range that ends at or after the new one's start: everything from there that
  // starts at or before the new one's end melts into it.
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), range.start,
                                [](const ByteRange& r, std::uint32_t start) { return r.end < start; });
  auto last = first;
  while (last != ranges_.end() && last->start <= range.end) {
    range.start = std::min(range.start, last->start);
    range.end = std::max(range.end, last->end);
    ++last;
  }
  first = ranges_.erase(first, last);
  ranges_.insert(first, range);
}

void RangeSet::Add(const RangeSet& other) {
  for (const ByteRange& range : other.ranges_) Add(range);
}

RangeSet RangeSet::Lacking(ByteRange range) const {
  RangeSet lacking;
  std::uint32_t at = range.start;
  for (const ByteRange& held : ranges_) {
    if (held.end <= at) continue;
    if (held.start >= range.end) break;
    if (held.start > at) lacking.ranges_.push_back({at, held.start});
    at = std::max(at, held.end);
    if (at >= range.end) break;
  }
  if (at < range.end) lacking.ranges_.push_back({at, range.end});
  return lacking;
}

bool RangeSet::Covers(ByteRange range) const { return range.Empty() || Lacking(range).Empty(); }

bool RangeSet::Intersects(ByteRange range) const {
  if (range.Empty()) return false;
  return Lacking(range).Bytes() < range.Size();
}

std::uint64_t RangeSet::Bytes() const {
  std::uint64_t bytes = 0;
  for (const ByteRange& range : ranges_) bytes += range.Size();
  return bytes;
}

}  // namespace quorix
