#include "identification/FamilyTable.h"

#include <algorithm>
#include <array>

namespace quorix {
namespace {

constexpr McuPart kMpc555 = McuPart::Mpc555;
constexpr McuPart kMpc561 = McuPart::Mpc561;
constexpr McuPart kMpc563 = McuPart::Mpc563;

constexpr FamilyEntry kFamilies[] = {
    {1, "EDC16 Alfa Romeo - Fiat - Lancia", kMpc555, true},
    {2, "EDC16 Audi VW", kMpc555, true},
    {3, "EDC16 Bmw", kMpc555, true},
    {4, "EDC16 Mercedes", kMpc555, true},
    {5, "EDC16 PSA", kMpc555, true},
    {6, "EDC16 Renault - Nissan", kMpc555, true},
    {7, "EDC16 Opel - Saab", kMpc555, true},
    {8, "Marelli Fiat MJD6JF", kMpc555, true},
    {9, "Marelli Suzuki UZ13DT", kMpc555, true},
    {10, "Marelli Opel MJD", kMpc555, true},
    {11, "EDC16 Ford - Mazda", kMpc555, true},
    {12, "EDC16 Honda", kMpc555, true},
    {13, "EDC16 Toyota", kMpc555, true},
    {20, "Delphi Ford - Jaguar", kMpc555, true},
    {22, "Delphi Ssangyong", kMpc555, true},
    {32, "Siemens SID 803 5WS40xxx Ford - PSA - Volvo", kMpc555, true},
    {64, "BOSCH VAG MED9.5 FSI - MED9.1 TFSI", kMpc561, true},
    {65, "EDC16+ Bmw - Mini (MPC562)", kMpc561, true},
    {66, "EDC16+ Ford - PSA (MPC562)", kMpc561, true},
    {67, "EDC16+ VAG (MPC562)", kMpc561, true},
    {68, "EDC16+ Volvo (MPC562)", kMpc561, true},
    {69, "Bmw (Moto)", kMpc561, false},
    {70, "EDC16+ FAL (MPC562)", kMpc561, true},
    {71, "EDC16+ Mercedes (MPC562)", kMpc561, true},
    {72, "EDC16+ Kia (MPC562)", kMpc561, true},
    {73, "BOSCH ME9 Volvo", kMpc561, false},
    {96, "EDC16+ VAG (MPC564)", kMpc563, true},
    {97, "EDC16+ Mercedes (MPC564)", kMpc563, false},
    {98, "Siemens SID 201 5WS40xxx Land Rover", kMpc563, true},
    {99, "EDC16+ Smart - Mitsubishi (MPC564)", kMpc563, true},
    {100, "EDC16+ Bmw (MPC564)", kMpc563, false},
    {101, "Marelli Fiat MJD6F3", kMpc563, false},
    {129, "BOSCH EDC7C1-C2 Iveco Tector - New Holland", kMpc555, true},
    {130, "BOSCH EDC16 Iveco Daily", kMpc555, true},
    {131, "MOTOROLA SCANIA HPI DC12,DT12 - PDE DC9,DC11,DC16", kMpc555, true},
    {132, "MERCURY MARINE Motorola ECM555", kMpc555, false},
    {133, "EDC16 Renault Mascott", kMpc555, true},
    {134, "BOSCH EDC7C-C1 Daf Cummins", kMpc555, true},
    {135, "BOSCH EDC7C3 Man", kMpc555, true},
};

constexpr std::string_view kUnknownFamily = "-Unknown-";

// One row per group of families; the row without families is the class's default.
struct SerialRow {
  McuPart mcu;
  std::array<std::uint32_t, 12> families;  // 0-terminated
  SerialParameters parameters;
};

// `present` false: the family has no serial EEPROM (when found by signature).
constexpr SerialRow kSerialRows[] = {
    {McuPart::Mpc555, {1, 2, 3, 4, 5, 6, 7, 12, 13, 130, 132, 133}, {8, 4096, true}},
    {McuPart::Mpc555, {8, 9, 10, 32}, {16, 4096, true}},
    {McuPart::Mpc555, {20, 22}, {64, 4096, true}},
    {McuPart::Mpc555, {131}, {0, 32768, true}},
    {McuPart::Mpc555, {}, {8, 8192, true}},
    {McuPart::Mpc561, {64, 67, 68}, {8, 4096, true}},
    {McuPart::Mpc561, {73}, {8, 2048, true}},
    {McuPart::Mpc561, {69, 71}, {8, 8192, false}},
    {McuPart::Mpc561, {}, {8, 8192, true}},
    {McuPart::Mpc563, {96}, {8, 4096, true}},
    {McuPart::Mpc563, {97, 100}, {8, 8192, true}},
    {McuPart::Mpc563, {98}, {64, 4096, true}},
    {McuPart::Mpc563, {99}, {8, 4096, false}},
    {McuPart::Mpc563, {}, {16, 4096, true}},
};

bool ListsFamily(const SerialRow& row, std::uint32_t family) {
  for (std::uint32_t f : row.families) {
    if (f == 0) return false;
    if (f == family) return true;
  }
  return false;
}

}  // namespace

std::span<const FamilyEntry> Families() {
  return kFamilies;
}

const FamilyEntry* FindFamily(std::uint32_t number) {
  const auto it = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                               [number](const FamilyEntry& f) { return f.number == number; });
  return it == std::end(kFamilies) ? nullptr : &*it;
}

std::string FamilyName(std::uint32_t number) {
  const FamilyEntry* entry = FindFamily(number);
  return std::string(entry != nullptr ? entry->name : kUnknownFamily);
}

SerialParameters SerialParametersFor(McuPart mcu, std::uint32_t family, bool foundBySignature) {
  const SerialRow* fallback = nullptr;
  const SerialRow* match = nullptr;
  for (const SerialRow& row : kSerialRows) {
    if (row.mcu != mcu) continue;
    if (row.families[0] == 0) fallback = &row;
    if (family != 0 && ListsFamily(row, family)) match = &row;
  }
  SerialParameters result = (match != nullptr ? match : fallback)->parameters;
  if (!foundBySignature) result.present = true;
  return result;
}

}  // namespace quorix
