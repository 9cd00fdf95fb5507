#pragma once
// A flash chip soldered to one chip select of the microcontroller's external bus.
//
// Data lines: the bus has D0..D31, D0 most significant (a 32-bit port read returns D0 in bit
// 31). Plain boards connect a 16-bit chip's DQ15..DQ0 to D0..D15 and a 32-bit chip's DQ31..DQ0
// to D0..D31. EDC16 boards permute them as the copper tables of Edc16Wiring.h say: kEdc16Table
// for the 16-bit chip, kEdc16Lines32 for the 32-bit chip.
//
// Address lines: the chip's A0 is bus address bit 1 (16-bit chip) or bit 2 (32-bit chip);
// address lines above the chip's size are not connected, so the chip repeats in a larger window.
//
// Cycles: the memory controller hands over cycles of the chip select's port size (width 1, 2 or
// 4 bytes = an 8-, 16- or 32-bit port), which use D0..D7, D0..D15 or D0..D31. The chip has one
// write enable, strobed by every write cycle of its chip select whatever lanes the store
// addresses: a store narrower than the port reaches the chip with its data repeated on all
// lanes, as the microcontroller drives them. When the port size does not match the chip, lines
// the chip does not drive float high on reads (a 32-bit cycle to a 16-bit chip reads 0xFFFF in
// its low half) and lines the microcontroller does not drive float high at the chip on writes.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/chips/BusDevice.h"
#include "sim/chips/FlashChip.h"

namespace quorix::sim {

enum class FlashDataLines { Plain, Edc16 };

class FlashBusWiring final : public BusDevice {
 public:
  // The chip must outlive the wiring.
  FlashBusWiring(FlashChip& chip, FlashDataLines lines);

  std::uint32_t Read(std::uint32_t offset, unsigned width) override;
  void Write(std::uint32_t offset, std::uint32_t value, unsigned width, std::uint32_t strobed) override;

  FlashChip& Chip() { return chip_; }
  FlashDataLines Lines() const { return lines_; }

  // A chip data word as the 32 bus lines carry it (lines the chip does not drive read 0 here),
  // and back.
  std::uint32_t ChipToBus(std::uint32_t chipWord) const;
  std::uint32_t BusToChip(std::uint32_t busWord) const;

  // The microcontroller's view of the chip: the bytes a read of the whole window gives on a port
  // of the chip's own width, in the order of the microcontroller's (big-endian) addresses.
  // Loading writes the array directly through the data-line order, not through commands; the
  // image must be exactly the chip's size.
  bool LoadMicrocontrollerView(std::span<const std::uint8_t> image);
  std::vector<std::uint8_t> MicrocontrollerView();

 private:
  using ByteTables = std::array<std::array<std::uint32_t, 256>, 4>;
  static std::uint32_t Translate(const ByteTables& tables, std::uint32_t word) {
    return tables[0][word & 0xFF] | tables[1][(word >> 8) & 0xFF] | tables[2][(word >> 16) & 0xFF] |
           tables[3][word >> 24];
  }

  FlashChip& chip_;
  FlashDataLines lines_;
  unsigned addressShift_;
  std::uint32_t undriven_;  // bus lines no chip pin drives
  ByteTables toBus_{};
  ByteTables toChip_{};
};

// The wiring a board really has for this chip, or nullptr when no board wires it that way
// (the Am29BDD160G only sits on plain boards).
std::unique_ptr<FlashBusWiring> MakeFlashWiring(FlashChip& chip, FlashDataLines lines);

}  // namespace quorix::sim
