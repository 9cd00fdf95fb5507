/*
 * Builds the unit maps of memory images: a chip's sector map, a part's blocks plus its
 * configuration block, the serial EEPROM as one unit, or 4096-byte units when no map is known. For
 * an ECU file, ChipOfFile and PartOfFile work out the chip or part from the information fields and
 * the image size, and LayoutOfFile uses the fallback when they find none.
 */
#include "sequences/MemoryLayout.h"

#include "ecufile/EcuRecords.h"
#include "externalflash/ChipTable.h"
#include "identification/FamilyTable.h"
#include "microcontroller/PartGeometry.h"
#include "platform/TextUtil.h"

namespace quorix {

namespace {

// The 4096 bytes read with the configuration block mapped follow the flash in the image.
constexpr std::uint32_t kConfigReadBytes = 4096;

std::uint32_t InternalImageBytes(const InternalFlashGeometry& geometry) {
  // A flash of N bytes makes an image of N + 4096 bytes; PartFits needs this exact size.
  return geometry.FlashSize + kConfigReadBytes;
}

const FamilyEntry* FamilyOfFile(const InfoFields& fields) {
  const auto number = ParseDecimal(fields[info::FamilyNumber]);
  // A field that is not a decimal number, or is 0, finds no family.
  return number && *number > 0 ? FindFamily(static_cast<std::uint32_t>(*number)) : nullptr;
}

bool PartFits(McuPart part, std::uint32_t imageSize) {
  const InternalFlashGeometry* geometry = GeometryOf(part);
  return geometry != nullptr && InternalImageBytes(*geometry) == imageSize;
}

}  // namespace

MemoryLayout LayoutOfChip(FlashChipKind chip) {
  const ChipTraits& row = ChipRow(chip);
  MemoryLayout layout;
  layout.type = rtExternalFlash;
  layout.size = MapSizeOf(row.sectors);
  layout.partName = row.name;
  for (std::uint32_t s = 0; s < SectorCountOf(row.sectors); ++s) {
    const SectorPlace place = FindSector(row.sectors, s);
    // Each sector covers [offset, offset + size) of the chip's map.
    layout.units.push_back({UnitKind::Sector, s, {place.offset, place.offset + place.size}});
  }
  return layout;
}

MemoryLayout LayoutOfPart(McuPart part) {
  const InternalFlashGeometry* geometry = GeometryOf(part);
  // No geometry: a fallback of size 0, which has no units.
  if (geometry == nullptr) return FallbackLayout(rtInternalFlash, 0);
  MemoryLayout layout;
  layout.type = rtInternalFlash;
  layout.size = InternalImageBytes(*geometry);
  layout.partName = PartFacts(part).modelName;
  for (std::uint32_t b = 0; b < geometry->BlockCount; ++b)
    layout.units.push_back({UnitKind::Block, b, {b * geometry->BlockSize, (b + 1) * geometry->BlockSize}});
  // The configuration block starts right after the flash; the rest of the 4096 bytes read with it
  // lies in no unit.
  layout.units.push_back(
      {UnitKind::ConfigBlock, 0, {geometry->FlashSize, geometry->FlashSize + geometry->ConfigBlockSize}});
  return layout;
}

MemoryLayout LayoutOfSerialEeprom(std::uint32_t size) {
  MemoryLayout layout;
  layout.type = rtSerialEeprom;
  layout.size = size;
  layout.units.push_back({UnitKind::Whole, 0, {0, size}});
  return layout;
}

MemoryLayout FallbackLayout(std::uint16_t type, std::uint32_t size) {
  MemoryLayout layout;
  layout.type = type;
  layout.size = size;
  layout.mapKnown = false;
  for (std::uint32_t at = 0, i = 0; at < size; at += kFallbackUnit, ++i)
    layout.units.push_back({UnitKind::Unit4096, i, {at, size - at < kFallbackUnit ? size : at + kFallbackUnit}});
  return layout;
}

std::optional<FlashChipKind> ChipOfFile(const InfoFields& fields, std::uint32_t imageSize) {
  const ChipTraits* named = FindChipRow(Trim(fields[info::ExternalFlash]));
  if (named != nullptr && MapSizeOf(named->sectors) == imageSize) return named->kind;
  // A part whose boards carry one chip of that size tells it; the MPC561/2's boards carry
  // either of two 2 MB chips with different maps, which only the file's own field tells.
  const FamilyEntry* family = FamilyOfFile(fields);
  if (family == nullptr) return std::nullopt;
  std::optional<FlashChipKind> found;
  for (const ChipPlace& place : PartFacts(family->mcu).chips) {
    if (MapSizeOf(ChipRow(place.chip).sectors) != imageSize) continue;
    // Two different chips of that size leave it open; the same chip listed twice still counts as
    // one.
    if (found && *found != place.chip) return std::nullopt;
    found = place.chip;
  }
  return found;
}

std::optional<McuPart> PartOfFile(const InfoFields& fields, std::uint32_t imageSize) {
  const std::string named = Trim(fields[info::Microcontroller]);
  // The named part must also fit the image size, or the search goes on.
  for (const McuPartFacts& facts : kMcuParts)
    if (named == facts.modelName && PartFits(facts.part, imageSize)) return facts.part;
  // Tried second: the family's part, again only if its image size matches.
  if (const FamilyEntry* family = FamilyOfFile(fields); family != nullptr && PartFits(family->mcu, imageSize))
    return family->mcu;
  // The two parts with a flash differ in its size.
  for (const McuPartFacts& facts : kMcuParts)
    if (PartFits(facts.part, imageSize)) return facts.part;
  return std::nullopt;
}

MemoryLayout LayoutOfFile(std::uint16_t type, const InfoFields& fields, std::uint32_t size) {
  // The EEPROM's layout ignores the fields; other types with no chip or part found, and unknown
  // types, get the fallback.
  if (type == rtSerialEeprom) return LayoutOfSerialEeprom(size);
  if (type == rtExternalFlash) {
    if (const auto chip = ChipOfFile(fields, size)) return LayoutOfChip(*chip);
  } else if (type == rtInternalFlash) {
    if (const auto part = PartOfFile(fields, size)) return LayoutOfPart(*part);
  }
  return FallbackLayout(type, size);
}

}  // namespace quorix
