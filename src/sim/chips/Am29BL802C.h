#pragma once
// AMD Am29BL802C: 1 MB, word-only on 16 data lines, one bank. Autoselect gives manufacturer
// 0x0001 at word 0 and device 0x2281 at word 1. Sectors 16/8/8/96/128/128/128/256/256 KB.

#include "sim/chips/AmdFlashChip.h"

namespace quorix::sim {

class Am29BL802C final : public AmdFlashChip {
 public:
  static constexpr std::uint32_t kManufacturer = 0x0001;
  static constexpr std::uint32_t kDevice = 0x2281;
  // Typical datasheet figures: 9 us per word, about 0.7 s per 64 KB of sector.
  static constexpr AmdTiming kTiming = {9, 700000, 700000, 50, 15000000};

  explicit Am29BL802C(Clock& clock);

  std::string_view Name() const override { return "Am29BL802C"; }
  bool HasEdc16Board() const override { return true; }
};

}  // namespace quorix::sim
