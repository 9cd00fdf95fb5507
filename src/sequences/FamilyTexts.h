#pragma once
// Family names as the main window shows them: with "(In development)" for unreleased families,
// and the items of the family selection list for an unknown family.

#include <cstdint>
#include <string>
#include <vector>

#include "communication/Mpc5xx.h"
#include "languages/Texts.h"

namespace quorix {

// "EDC16 Bmw", or "name (In development)" for a family that is not released.
std::string FamilyDisplayName(std::uint32_t family, const Texts& texts);

// One item of the family selection list: the family's number and the text the list shows.
struct FamilyChoice {
  std::uint32_t number = 0;
  std::string text;  // "003  EDC16 Bmw"
};

// The families of the microcontroller part `mcu`, numbers 1 to 255 without 128, shown as
// "003  EDC16 Bmw", unreleased ones followed by "  (In development)".
std::vector<FamilyChoice> FamilyChoiceItems(McuPart mcu, const Texts& texts);

}  // namespace quorix
