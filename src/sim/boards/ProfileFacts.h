#pragma once
// The virtual ECU profiles: for each one the board (microcontroller, external chip and its bus
// wiring, serial EEPROM, EPEE line) and the texts planted in its memories, kept as data so that
// tests on the host side can compare what the host reports with what the board really holds.
//
// Planted texts are placed in the memories as the microcontroller reads them: internal flash
// addresses from 0, external flash offsets from the chip's base in the microcontroller's view of
// its data lines (what a block read through the chip select returns), serial EEPROM addresses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chips/FlashBusWiring.h"
#include "sim/ecu/EcuDescription.h"

namespace quorix::sim {

enum class Memory : std::uint8_t { kInternal, kExternal, kEeprom };

struct Plant {
  Memory memory = Memory::kInternal;
  std::uint32_t address = 0;
  std::string_view bytes;    // laid down as they are (binary allowed)
  std::uint32_t repeat = 1;  // laid down this many times in a row (erased record areas)
  // For texts that readers find by searching: the window searched; the planted copy must be the
  // first occurrence in it. Both 0 when the text sits at a fixed place.
  std::uint32_t searchFirst = 0;
  std::uint32_t searchLast = 0;
  bool signature = false;  // the text that names the family
};

// The identification values as the information report shows them (empty: not reported).
struct PlantedInfo {
  std::string_view hardwareNumber{};
  std::string_view softwareNumber{};
  std::string_view vin{};
  std::string_view upgradeSoftware{};
  std::string_view sparePart{};
  std::string_view system{};
  std::string_view engine{};
};

struct ProfileFacts {
  std::string_view name;     // "family-3", "mpc555-unknown", ...
  std::string_view title;    // the family's display name, or what the failure profile shows
  std::uint32_t family = 0;  // what identification must conclude; 0 = not identified

  McuModel mcu = McuModel::kMpc555;
  std::optional<std::uint32_t> pvr;        // default: the MPC500 value
  std::optional<std::uint8_t> partNumber;  // default: the model's
  std::uint8_t maskRevision = 0x20;
  EpeeWiring epee = EpeeWiring::kTiedHigh;

  // External chip: a FlashChips name ("Am29BL802C", "Am29BDD160G", "Am29BDD160G-B", "M58BW016DB";
  // the -B part is the bottom-boot Am29BDD160G), empty for none.
  std::string_view chip;
  FlashDataLines wiring = FlashDataLines::Plain;
  std::uint32_t chipBase = 0;
  unsigned chipSelect = 0;
  // 32-bit chips: the window the board's boot code left set up; false: base and port size are
  // set but the valid bit is not (the host must enable the chip select itself).
  bool chipSelectValid = true;

  // Serial EEPROM parameters the family table gives for this family.
  std::uint32_t serialSize = 0;
  std::uint16_t serialChipSelect = 0;  // PORTQS bit; 0: the general-purpose pin SGPIOD16
  bool serialPresent = true;
  bool eepromFitted = true;  // false: no EEPROM on this board

  std::span<const Plant> plants;
  PlantedInfo info;                      // what the live information report shows
  std::optional<PlantedInfo> imageInfo;  // what the rules give from images, where it differs
};

// Every profile, the family-N ones first in family order.
std::span<const ProfileFacts> Profiles();
const ProfileFacts* FindProfile(std::string_view name);
const PlantedInfo& ImageInfo(const ProfileFacts& facts);

struct ProfileSummary {
  std::string name;
  std::string description;  // one line: the board, then the family's name
};
std::vector<ProfileSummary> ProfileNames();

}  // namespace quorix::sim
