#pragma once
// What the host knows of the MPC5xx parts and of the boards they sit on, each fact once: the
// parts and how IMMR tells them apart, the way identification goes on for each, the external
// flash chips each part's boards carry and where, how a chip's data lines reach the bus, and the
// SIU and memory-controller registers. Every table that differs by part or wiring keys on these
// enums; a part's ModelName is for display (and the ECU file's text) only.

#include <array>
#include <cstdint>
#include <span>

namespace quorix {

enum class McuPart : std::uint8_t { Mpc555, Mpc561, Mpc563 };

// How an external flash chip's data pins reach the microcontroller's data bus: in order, or in
// the fixed permuted order of EDC16 boards (externalflash/Edc16Wiring.h).
enum class DataLines : std::uint8_t { Plain, Edc16 };

enum class FlashChipKind : std::uint8_t { Am29BL802C, Am29BDD160G, M58BW016DB };

// A chip a part's boards carry, at the base address its driver is tried with.
struct ChipPlace {
  FlashChipKind chip;
  std::uint32_t base;
};

struct McuPartFacts {
  McuPart part;
  std::uint8_t partNumber;  // IMMR bits 31..24
  const char* modelName;
  // Identification: the part has an internal flash whose EPEE input is reported, and a target
  // without a recognised external flash cannot be used.
  bool reportsEpee;
  bool needsExternalFlash;
  std::span<const ChipPlace> chips;  // tried in this order
};

// The processor version register of every MPC500 part.
inline constexpr std::uint32_t kMpc500Pvr = 0x00020020;

namespace detail {
inline constexpr ChipPlace kMpc555Chips[] = {{FlashChipKind::Am29BL802C, 0x800000}};
inline constexpr ChipPlace kMpc561Chips[] = {{FlashChipKind::M58BW016DB, 0}, {FlashChipKind::Am29BDD160G, 0}};
inline constexpr ChipPlace kMpc563Chips[] = {{FlashChipKind::M58BW016DB, 0x800000}};
}  // namespace detail

// In the order identification tries the parts.
inline constexpr std::array<McuPartFacts, 3> kMcuParts = {{
    {McuPart::Mpc555, 0x30, "MPC555/6", true, false, detail::kMpc555Chips},
    {McuPart::Mpc561, 0x35, "MPC561/2", false, true, detail::kMpc561Chips},
    {McuPart::Mpc563, 0x36, "MPC563/4", true, true, detail::kMpc563Chips},
}};

constexpr const McuPartFacts& PartFacts(McuPart part) {
  for (const McuPartFacts& facts : kMcuParts)
    if (facts.part == part) return facts;
  return kMcuParts.front();  // not reached: every part has its row
}

// SIU registers (internal register space at 0).
namespace siu {
inline constexpr std::uint32_t Siumcr = 0x2FC000;
inline constexpr std::uint32_t Sypcr = 0x2FC004;
inline constexpr std::uint32_t Sgpiodt1 = 0x2FC024;
inline constexpr std::uint32_t Sgpiodt2 = 0x2FC028;
inline constexpr std::uint32_t Sgpiocr = 0x2FC02C;
}  // namespace siu

// Memory controller: base and option register of chip select n = 0..3.
namespace memctl {
inline constexpr std::uint32_t kChipSelects = 4;
constexpr std::uint32_t Br(std::uint32_t n) { return 0x2FC100 + 8 * n; }
constexpr std::uint32_t Or(std::uint32_t n) { return 0x2FC104 + 8 * n; }
}  // namespace memctl

}  // namespace quorix
