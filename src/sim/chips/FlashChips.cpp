/*
 * Builds a chip model by exact part name on the given clock; the two Am29BDD160G names differ only
 * in boot-block position, and any other name yields nullptr.
 */
#include "sim/chips/FlashChips.h"

#include "sim/chips/Am29BDD160G.h"
#include "sim/chips/Am29BL802C.h"
#include "sim/chips/M58BW016DB.h"

namespace quorix::sim {

std::unique_ptr<FlashChip> MakeFlashChip(std::string_view name, Clock& clock) {
  if (name == "Am29BL802C") return std::make_unique<Am29BL802C>(clock);
  if (name == "Am29BDD160G") return std::make_unique<Am29BDD160G>(clock, Am29BDD160G::Boot::Top);
  if (name == "Am29BDD160G-B") return std::make_unique<Am29BDD160G>(clock, Am29BDD160G::Boot::Bottom);
  if (name == "M58BW016DB") return std::make_unique<M58BW016DB>(clock);
  return nullptr;
}

}  // namespace quorix::sim
