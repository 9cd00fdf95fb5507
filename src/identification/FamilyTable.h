#pragma once
// The ECU families: display name, the microcontroller part the family runs on, whether it is
// released, and the serial EEPROM each family carries.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "communication/Mpc5xx.h"

namespace quorix {

struct FamilyEntry {
  std::uint32_t number;
  std::string_view name;
  McuPart mcu;
  bool released;
};

// Every known family, in the order of their numbers. Family 0 means "not identified".
std::span<const FamilyEntry> Families();
// nullptr for a number that is not in the table.
const FamilyEntry* FindFamily(std::uint32_t number);
// "-Unknown-" for a number that is not in the table (0 included).
std::string FamilyName(std::uint32_t number);

struct SerialParameters {
  std::uint16_t chipSelect;
  std::uint32_t size;  // bytes
  bool present;
};

// What the serial EEPROM looks like for a family on a microcontroller part. Some families have
// none; that is only believed when the family was found by its signature (a family the user
// chose keeps the EEPROM present).
SerialParameters SerialParametersFor(McuPart mcu, std::uint32_t family, bool foundBySignature);

// In force for the one serial test of the MPC555 list without external flash.
inline constexpr SerialParameters kSerialForSignatureTest{8, 8192, true};

}  // namespace quorix
