#pragma once
// The external flash chips a virtual ECU can carry, chosen by their part names.

#include <memory>
#include <string_view>

#include "sim/chips/FlashChip.h"

namespace quorix::sim {

// "Am29BL802C", "Am29BDD160G" (top boot), "Am29BDD160G-B" (bottom boot) or "M58BW016DB";
// nullptr for any other name.
std::unique_ptr<FlashChip> MakeFlashChip(std::string_view name, Clock& clock);

}  // namespace quorix::sim
