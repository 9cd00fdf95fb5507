#pragma once
// What a virtual ECU is made of: the microcontroller, how its board wires the flash's EPEE input,
// the external flash on the bus, the serial EEPROM on the port pins, and the initial memories.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/chips/BusDevice.h"

namespace quorix::sim {

enum class McuModel : std::uint8_t {
  kMpc555,  // CMF internal flash: 14 x 32 KB in two modules, 256-byte shadow rows
  kMpc561,  // no internal flash
  kMpc563,  // UC3F internal flash: 8 x 64 KB, 512-byte shadow row
};

// How the board brings the internal flash's EPEE input (program/erase enable) to a level.
enum class EpeeWiring : std::uint8_t {
  kTiedHigh,         // pulled up: programming always allowed
  kTiedLow,          // pulled down and never switched: programming impossible
  kSgpioC1,          // MPC555: IRQ1/SGPIOC1 drives EPEE (SGPIODT2 0x40000000, SGPIOCR 0x40000000,
                     // pin is SGPIOC1 only with SIUMCR MLRC = 0b10); pulled low when not driven
  kSgpioD14,         // MPC555: data pin SGPIOD14 drives EPEE (SGPIODT1 0x00020000, group
                     // direction GDDR1 = SGPIOCR 0x00004000); pulled low when not driven
  kSgpioC2Inverted,  // MPC555: SGPIOC2 (SGPIODT2/SGPIOCR 0x20000000, MLRC = 0b10) switches a
                     // transistor that pulls EPEE up while the pin is driven low; the pin's pull-up
                     // keeps EPEE low while it is an input
  kSgpioC6,          // MPC563: FRZ/PTR/SGPIOC6 (SGPIODT2/SGPIOCR 0x02000000, SIUMCR GPC = 0b01)
  kMpiosm11,         // MPC563: MIOS14 MPIO32B11 (data 0x306100, direction 0x306102, bit 0x0800)
};

// What selects the serial EEPROM.
enum class EepromChipSelect : std::uint8_t {
  kPortQsPcs,  // a QSMCM PCS pin used as a plain output (`pcsMask` of PORTQS)
  kSgpioD16,   // SGPIOD16 (SGPIODT1 0x00008000, output while SGPIOCR 0x00002000 is set)
};

struct ExternalChip {
  std::shared_ptr<BusDevice> device;
  unsigned chipSelect = 0;  // CS0..CS3
};

struct SerialEepromDescription {
  std::uint32_t sizeBytes = 0;  // 0: no serial EEPROM on the board; else 2 KB .. 32 KB
  std::uint32_t pageBytes = 32;
  EepromChipSelect chipSelect = EepromChipSelect::kPortQsPcs;
  std::uint16_t pcsMask = 0x0008;  // PCS0; 0x0010 PCS1, 0x0020 PCS2, 0x0040 PCS3
};

struct EcuDescription {
  McuModel model = McuModel::kMpc555;
  // Identity overrides for parts that must not be recognised (failure profiles).
  std::optional<std::uint32_t> pvr;        // default 0x00020020
  std::optional<std::uint8_t> partNumber;  // IMMR bits 31..24; default per model
  std::uint8_t maskRevision = 0x20;        // IMMR bits 23..16
  // IMMR bits 15..0 after reset, as the reset configuration word leaves them (ISB, FLEN).
  // Default: internal space at 0, internal flash enabled where the part has one.
  std::optional<std::uint16_t> immrResetLow;
  std::uint32_t siumcrReset = 0;
  // System clock after reset; the watchdog and the CMF pulse lengths count it.
  std::uint32_t systemClockHz = 20'000'000;
  EpeeWiring epee = EpeeWiring::kTiedHigh;

  std::vector<ExternalChip> external;
  // BR0..3/OR0..3 after reset, as the boot code of the board would have left them (only CS0's
  // reset value comes from the reset configuration on the real part; the debug-mode entry stops
  // the core before any code runs, so a board profile states what a host will find).
  std::array<std::uint32_t, 4> brReset{};
  std::array<std::uint32_t, 4> orReset{};

  SerialEepromDescription eeprom;

  // Initial contents; empty: erased (all 0xFF). The internal flash image is the flash alone or
  // the flash followed by the 4096-byte configuration area whose first bytes are the shadow row.
  std::vector<std::uint8_t> internalFlashImage;
  std::vector<std::uint8_t> eepromImage;
};

}  // namespace quorix::sim
