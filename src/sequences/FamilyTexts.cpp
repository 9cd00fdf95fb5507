/*
 * Builds the family names shown by the main window and the selection list of a microcontroller
 * part's families. Both read the family table, and unreleased families get the "In development"
 * text.
 */
#include "sequences/FamilyTexts.h"

#include <cstdio>

#include "identification/FamilyTable.h"
#include "platform/TextUtil.h"

namespace quorix {

namespace {

bool Unreleased(std::uint32_t family) {
  // A number that is not in the table counts as released, so its name gets no suffix.
  const FamilyEntry* entry = FindFamily(family);
  return entry != nullptr && !entry->released;
}

}  // namespace

std::string FamilyDisplayName(std::uint32_t family, const Texts& texts) {
  std::string name = FamilyName(family);
  if (Unreleased(family)) name += " (" + texts.GetText(strings::InDevelopment) + ")";
  return name;
}

std::vector<FamilyChoice> FamilyChoiceItems(McuPart mcu, const Texts& texts) {
  std::vector<FamilyChoice> items;
  for (std::uint32_t number = 1; number <= 255; ++number) {
    // Number 128 is never listed.
    if (number == 128) continue;
    const FamilyEntry* entry = FindFamily(number);
    // Families of another part, and table names beginning with "-", are left out of the list.
    if (entry == nullptr || entry->mcu != mcu || entry->name.starts_with("-")) continue;
    char digits[8];
    // The number is shown as three zero-padded digits: 3 becomes "003". Numbers up to 255 fit the
    // buffer.
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(number));
    std::string item = std::string(digits) + "  " + std::string(entry->name);
    if (!entry->released) item += "  (" + texts.GetText(strings::InDevelopment) + ")";
    items.push_back({number, std::move(item)});
  }
  return items;
}

}  // namespace quorix
