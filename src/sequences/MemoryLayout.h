#pragma once
// A memory image cut into the units a write rewrites: the external flash chip's sectors, the
// internal flash blocks and the configuration block, the serial EEPROM as one (it is rewritten
// whole). Built from a chip or part (a live ECU) or from what an ECU file says of itself, so that
// diff, compare and the window's memory map group differences alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "communication/Mpc5xx.h"
#include "ecufile/ByteRanges.h"
#include "ecufile/InfoText.h"

namespace quorix {

enum class UnitKind : std::uint8_t {
  Sector,       // of the external flash chip
  Block,        // of the internal flash
  ConfigBlock,  // the configuration block (shadow row)
  Unit4096,     // 4096 bytes, where the sector map cannot be told
  Whole,        // the whole memory (the serial EEPROM)
};

struct LayoutUnit {
  UnitKind kind = UnitKind::Sector;
  std::uint32_t index = 0;  // sector or block number
  ByteRange range;
};

struct MemoryLayout {
  std::uint16_t type = 0;    // rtExternalFlash, rtInternalFlash, rtSerialEeprom
  std::uint32_t size = 0;    // of the image
  std::string partName;      // "Am29BL802C", "MPC555/6"; empty when not known
  bool mapKnown = true;      // false: cut into 4096-byte units for want of a chip or part
  // In image order. Bytes of the image outside every unit are never written (the rest of the
  // 4096 bytes read with the configuration block mapped) and are not compared.
  std::vector<LayoutUnit> units;
};

constexpr std::uint32_t kFallbackUnit = 4096;

MemoryLayout LayoutOfChip(FlashChipKind chip);
MemoryLayout LayoutOfPart(McuPart part);  // the MPC561/2, whose flash is not supported: no units
MemoryLayout LayoutOfSerialEeprom(std::uint32_t size);
// An image of `size` bytes in 4096-byte units (the last one shorter when the size is no multiple).
MemoryLayout FallbackLayout(std::uint16_t type, std::uint32_t size);

// What an ECU file says of the chip or part behind one of its images, in this order: the
// information record's name of it (field 23 or 25), then the family's microcontroller (which
// carries one chip only on some parts), then, for the internal flash, the image's size. Nullopt
// when none of them tells; a chip or part whose image size differs from `imageSize` does not count.
std::optional<FlashChipKind> ChipOfFile(const InfoFields& fields, std::uint32_t imageSize);
std::optional<McuPart> PartOfFile(const InfoFields& fields, std::uint32_t imageSize);

// The layout of an image of `type` and `size` as the file tells it (see above), else the
// fallback. The serial EEPROM's needs no telling.
MemoryLayout LayoutOfFile(std::uint16_t type, const InfoFields& fields, std::uint32_t size);

}  // namespace quorix
