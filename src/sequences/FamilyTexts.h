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

// The families of the microcontroller part `mcu`, numbers 1 to 255 without 128, as
// "003  EDC16 Bmw", unreleased ones followed by "  (In development)".
std::vector<std::string> FamilyChoiceItems(McuPart mcu, const Texts& texts);

// The number in the first three characters of a chosen item; 0 when there is none.
std::uint32_t FamilyFromChoice(const std::string& item);

}  // namespace quorix
