#pragma once
// AMD Am29BDD160G in x32 mode: 2 MB as 512K words of 32 bits (word address = byte offset / 4),
// sectors 8 x 8 KB, 30 x 64 KB, 8 x 8 KB. Autoselect: manufacturer 0x01 at word 0; the device
// id is read over words 0x01, 0x0E and 0x0F: 0x7E, 0x08, then 0x00 (top boot) or 0x01 (bottom
// boot), upper data lines 0.
//
// Two banks for simultaneous read/write: autoselect and busy status appear only in the bank the
// command addressed, the other bank keeps reading its array. The split (the 512 KB bank at the
// boot end, the 1.5 MB bank at the other) is our best recollection of the datasheet.

#include "sim/chips/AmdFlashChip.h"

namespace quorix::sim {

class Am29BDD160G final : public AmdFlashChip {
 public:
  enum class Boot { Top, Bottom };

  static constexpr std::uint32_t kManufacturer = 0x01;
  static constexpr std::uint32_t kDeviceId1 = 0x7E;
  static constexpr std::uint32_t kDeviceId2 = 0x08;
  // Typical figures: 18 us per 32-bit word, about 0.9 s per 64 KB sector, 0.4 s for 8 KB.
  static constexpr AmdTiming kTiming = {18, 900000, 400000, 50, 15000000};

  explicit Am29BDD160G(Clock& clock, Boot boot = Boot::Top);

  std::string_view Name() const override { return "Am29BDD160G"; }
  bool HasEdc16Board() const override { return false; }
};

}  // namespace quorix::sim
