#pragma once
// The three chips' rows, each once: name and sector map. The drivers walk them, and so do the
// tools that group an image by its chip's sectors without a chip at hand (diff, the memory map).

#include <array>
#include <cstdint>
#include <string_view>

#include "externalflash/CFlashChip.h"

namespace quorix {

inline constexpr std::array<SectorRun, 5> kAm29BL802CSectors = {{
    {1, 0x4000}, {2, 0x2000}, {1, 0x18000}, {3, 0x20000}, {2, 0x40000},
}};
// Boot sectors at both ends.
inline constexpr std::array<SectorRun, 3> kAm29BDD160GSectors = {{{8, 0x2000}, {30, 0x10000}, {8, 0x2000}}};
// Boot sectors at the bottom only.
inline constexpr std::array<SectorRun, 2> kM58BW016DBSectors = {{{8, 0x2000}, {31, 0x10000}}};

inline constexpr ChipTraits kAm29BL802CTraits{FlashChipKind::Am29BL802C, "Am29BL802C", kAm29BL802CSectors};
inline constexpr ChipTraits kAm29BDD160GTraits{FlashChipKind::Am29BDD160G, "Am29BDD160G", kAm29BDD160GSectors};
inline constexpr ChipTraits kM58BW016DBTraits{FlashChipKind::M58BW016DB, "M58BW016DB", kM58BW016DBSectors};

static_assert(MapSizeOf(kAm29BL802CSectors) == 0x100000 && SectorCountOf(kAm29BL802CSectors) == 9);
static_assert(MapSizeOf(kAm29BDD160GSectors) == 0x200000 && SectorCountOf(kAm29BDD160GSectors) == 46);
static_assert(MapSizeOf(kM58BW016DBSectors) == 0x200000 && SectorCountOf(kM58BW016DBSectors) == 39);

inline constexpr std::array<const ChipTraits*, 3> kChipRows = {&kAm29BL802CTraits, &kAm29BDD160GTraits,
                                                               &kM58BW016DBTraits};

constexpr const ChipTraits& ChipRow(FlashChipKind kind) {
  for (const ChipTraits* row : kChipRows)
    if (row->kind == kind) return *row;
  return *kChipRows.front();  // not reached: every chip has its row
}

// The chip a driver's Name names (as an ECU file's field 23 holds it), or nullptr.
constexpr const ChipTraits* FindChipRow(std::string_view name) {
  for (const ChipTraits* row : kChipRows)
    if (name == row->name) return row;
  return nullptr;
}

}  // namespace quorix
