/*
 * Compares two ECU files memory by memory and field by field. For each chosen memory, DiffEcuFiles
 * decides whether it is held by one side, held at two sizes or comparable, and picks a layout from
 * the files' fields. DiffImages then walks each layout unit with DiffUnit to collect the byte
 * ranges that differ. Only units with differences are kept, and their byte counts are totalled per
 * memory.
 */
#include "sequences/ImageDiff.h"

#include <algorithm>
#include <cstring>

#include "ecufile/EcuRecords.h"
#include "platform/TextUtil.h"

namespace quorix {

namespace {

// Equal stretches are skipped a slice at a time; only a slice that differs is walked byte by byte.
constexpr std::size_t kSlice = 256;

UnitDiff DiffUnit(const std::uint8_t* a, const std::uint8_t* b, const LayoutUnit& unit) {
  UnitDiff diff;
  diff.unit = unit;
  std::uint32_t at = unit.range.start;
  std::uint32_t runStart = 0;
  bool inRun = false;
  while (at < unit.range.end) {
    const std::uint32_t slice = std::min<std::uint32_t>(kSlice, unit.range.end - at);
    if (!inRun && std::memcmp(a + at, b + at, slice) == 0) {
      at += slice;
      continue;
    }
    for (const std::uint32_t end = at + slice; at < end; ++at) {
      const bool differs = a[at] != b[at];
      if (differs && !inRun) {
        runStart = at;
        inRun = true;
      } else if (!differs && inRun) {
        diff.ranges.push_back({runStart, at});
        inRun = false;
      }
    }
  }
  // A run that reaches the unit's end is closed at the unit's end.
  if (inRun) diff.ranges.push_back({runStart, unit.range.end});
  for (const ByteRange& range : diff.ranges) diff.bytes += range.Size();
  return diff;
}

std::uint32_t FamilyOf(const InfoFields& fields) {
  const auto number = ParseDecimal(fields[info::FamilyNumber]);
  // Missing, zero, negative or beyond-32-bit family numbers all become 0.
  return number && *number > 0 && *number <= 0xFFFFFFFF ? static_cast<std::uint32_t>(*number) : 0;
}

const DiffSide::Image* ImageOf(const DiffSide& side, std::uint16_t type) {
  for (const DiffSide::Image& image : side.images)
    if (image.type == type) return &image;
  return nullptr;
}

// The layout for a memory both files hold at one size: the one both tell, or the one only one tells.
MemoryLayout ChooseLayout(std::uint16_t type, const DiffSide& a, const DiffSide& b, std::uint32_t size,
                          MemoryDiff::LayoutFrom& from) {
  const MemoryLayout la = LayoutOfFile(type, a.fields, size);
  const MemoryLayout lb = LayoutOfFile(type, b.fields, size);
  // When both sides know the map but name different parts, the result is Disagree with the
  // fallback layout, so neither file's sector map is imposed on the other.
  if (la.mapKnown && lb.mapKnown) {
    from = la.partName == lb.partName ? MemoryDiff::LayoutFrom::Both : MemoryDiff::LayoutFrom::Disagree;
    return from == MemoryDiff::LayoutFrom::Both ? la : FallbackLayout(type, size);
  }
  if (la.mapKnown) {
    from = MemoryDiff::LayoutFrom::A;
    return la;
  }
  // When neither side knows the map, B's layout is still returned, tagged Neither.
  from = lb.mapKnown ? MemoryDiff::LayoutFrom::B : MemoryDiff::LayoutFrom::Neither;
  return lb;
}

}  // namespace

bool MemoryDiff::HasConfigBlock() const {
  return std::any_of(layout.units.begin(), layout.units.end(),
                     [](const LayoutUnit& unit) { return unit.kind == UnitKind::ConfigBlock; });
}

bool MemoryDiff::ConfigDiffers() const {
  return std::any_of(units.begin(), units.end(),
                     [](const UnitDiff& diff) { return diff.unit.kind == UnitKind::ConfigBlock; });
}

MemoryDiff DiffImages(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, const MemoryLayout& layout) {
  MemoryDiff diff;
  diff.type = layout.type;
  diff.layout = layout;
  diff.sizeA = static_cast<std::uint32_t>(a.size());
  diff.sizeB = static_cast<std::uint32_t>(b.size());
  // A layout that does not fit both is no ground to compare on: only the sizes are told.
  if (a.size() != layout.size || b.size() != layout.size) return diff;
  diff.compared = true;
  for (const LayoutUnit& unit : layout.units) {
    UnitDiff unitDiff = DiffUnit(a.data(), b.data(), unit);
    if (unitDiff.ranges.empty()) continue;
    diff.bytes += unitDiff.bytes;
    diff.units.push_back(std::move(unitDiff));
  }
  return diff;
}

std::vector<FieldDiff> DiffInfoFields(const InfoFields& a, const InfoFields& b) {
  std::vector<FieldDiff> diffs;
  // Fields are matched by index, so each FieldDiff records which info field differs along with
  // both values.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) diffs.push_back({i, a[i], b[i]});
  return diffs;
}

bool FileDiff::Differs() const {
  return !fields.empty() || std::any_of(memories.begin(), memories.end(), [](const MemoryDiff& m) { return m.Differs(); });
}

FileDiff DiffEcuFiles(const DiffSide& a, const DiffSide& b, const DiffChoice& choice) {
  FileDiff result;
  result.familyA = FamilyOf(a.fields);
  result.familyB = FamilyOf(b.fields);
  const struct {
    std::uint16_t type;
    bool chosen;
  } memories[] = {
      {rtExternalFlash, choice.externalFlash},
      {rtInternalFlash, choice.internalFlash},
      {rtSerialEeprom, choice.serialEeprom},
  };
  for (const auto& memory : memories) {
    if (!memory.chosen) continue;
    const DiffSide::Image* ia = ImageOf(a, memory.type);
    const DiffSide::Image* ib = ImageOf(b, memory.type);
    // A memory held by neither file adds no entry.
    if (ia == nullptr && ib == nullptr) continue;
    if (ia == nullptr || ib == nullptr) {
      const DiffSide::Image& held = ia != nullptr ? *ia : *ib;
      const auto size = static_cast<std::uint32_t>(held.bytes.size());
      MemoryDiff diff;
      diff.type = memory.type;
      // The only holder's own fields choose the layout; no bytes are compared.
      diff.layout = LayoutOfFile(memory.type, (ia != nullptr ? a : b).fields, size);
      diff.presence = ia != nullptr ? MemoryDiff::Presence::OnlyA : MemoryDiff::Presence::OnlyB;
      diff.layoutFrom = ia != nullptr ? MemoryDiff::LayoutFrom::A : MemoryDiff::LayoutFrom::B;
      (ia != nullptr ? diff.sizeA : diff.sizeB) = size;
      result.memories.push_back(std::move(diff));
      continue;
    }
    if (ia->bytes.size() != ib->bytes.size()) {
      MemoryDiff diff;
      diff.type = memory.type;
      // With differing sizes, A's layout at A's size is recorded and DiffImages is not called, so
      // nothing is marked compared.
      diff.layout = LayoutOfFile(memory.type, a.fields, static_cast<std::uint32_t>(ia->bytes.size()));
      diff.layoutFrom = MemoryDiff::LayoutFrom::A;
      diff.sizeA = static_cast<std::uint32_t>(ia->bytes.size());
      diff.sizeB = static_cast<std::uint32_t>(ib->bytes.size());
      result.memories.push_back(std::move(diff));
      continue;
    }
    MemoryDiff::LayoutFrom from = MemoryDiff::LayoutFrom::Both;
    const MemoryLayout layout =
        ChooseLayout(memory.type, a, b, static_cast<std::uint32_t>(ia->bytes.size()), from);
    MemoryDiff diff = DiffImages(ia->bytes, ib->bytes, layout);
    diff.layoutFrom = from;
    result.memories.push_back(std::move(diff));
  }
  result.fieldsCompared = choice.fields;
  // Field differences are gathered only when chosen, and `fieldsCompared` lets the report tell
  // fields left unchosen from fields that are equal.
  if (choice.fields) result.fields = DiffInfoFields(a.fields, b.fields);
  return result;
}

}  // namespace quorix
