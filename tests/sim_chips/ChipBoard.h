#pragma once
// A virtual clock, one flash chip and its board wiring, driven the way the microcontroller
// drives them: cycles of the chip's own width at byte offsets in the chip-select window.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "externalflash/Edc16Transform.h"
#include "platform/Clock.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChips.h"

namespace quorix::sim::test {

class ChipBoard {
 public:
  ChipBoard(const std::string& chipName, FlashDataLines lines)
      : chip_(MakeFlashChip(chipName, clock_)), lines_(lines), bus_(*chip_, lines) {}

  FlashChip& Chip() { return *chip_; }
  FlashBusWiring& Bus() { return bus_; }
  void Advance(std::uint64_t micros) { clock_.AdvanceMicros(micros); }
  unsigned Width() const { return chip_->WordBytes(); }

  // What the microcontroller must put on the bus so that the chip sees `chipWord`, taken from
  // the board's wiring constant.
  std::uint32_t Form(std::uint32_t chipWord) const {
    if (lines_ == FlashDataLines::Plain) return chipWord;
    if (Width() == 2) return Edc16CommandForm16(static_cast<std::uint16_t>(chipWord));
    return Edc16ChipToBus32(chipWord);
  }
  std::uint32_t Unform(std::uint32_t busValue) const {
    if (lines_ == FlashDataLines::Plain) return busValue;
    if (Width() == 2) {
      const auto h = static_cast<std::uint16_t>(busValue);
      return Edc16DecodeWord(static_cast<std::uint16_t>((h >> 8) | (h << 8)));
    }
    return Edc16BusToChip32(busValue);
  }

  // A cycle at chip word address `word` carrying chip data `chipWord`.
  void Put(std::uint32_t word, std::uint32_t chipWord) {
    bus_.Write(word * Width(), Form(chipWord), Width(), BusDevice::kAllLanes);
  }
  std::uint32_t Get(std::uint32_t word) { return Unform(bus_.Read(word * Width(), Width())); }

  // AMD unlock cycles at word addresses 0x555/0x2AA followed by a command at 0x555.
  void AmdCommand(std::uint8_t command) {
    Put(0x555, 0xAA);
    Put(0x2AA, 0x55);
    Put(0x555, command);
  }
  void AmdProgram(std::uint32_t word, std::uint32_t data) {
    AmdCommand(0xA0);
    Put(word, data);
  }
  void AmdSectorErase(std::uint32_t sectorWord) {
    AmdCommand(0x80);
    Put(0x555, 0xAA);
    Put(0x2AA, 0x55);
    Put(sectorWord, 0x30);
  }

  std::vector<std::uint8_t> Snapshot() {
    const auto c = chip_->Contents();
    return {c.begin(), c.end()};
  }
  void Fill(std::uint8_t value) {
    const auto c = chip_->Contents();
    std::fill(c.begin(), c.end(), value);
  }

 private:
  VirtualClock clock_;
  std::unique_ptr<FlashChip> chip_;
  FlashDataLines lines_;
  FlashBusWiring bus_;
};

}  // namespace quorix::sim::test
