#include "sim/chips/FlashBusWiring.h"

#include <bit>

#include "externalflash/Edc16Wiring.h"

namespace quorix::sim {

namespace {

// Bus word bit (bit 31 = D0) that carries data pin DQj.
unsigned BusBitOf(unsigned wordBytes, FlashDataLines lines, unsigned j) {
  if (wordBytes == 2) {
    if (lines == FlashDataLines::Plain) return 16 + j;  // DQj on D(15-j)
    // The EDC16 copper names, for DQj, a bit of the 16-bit word formed by the chip word's two
    // bytes in address order, the first byte as the low half. The first byte travels on D0..D7,
    // the upper half of the halfword on the bus: the halfword bit is that bit with the bytes swapped.
    const auto wordBit = static_cast<unsigned>(std::countr_zero(kEdc16Table[j]));
    return 16 + (wordBit ^ 8u);
  }
  if (lines == FlashDataLines::Plain) return j;  // DQj on D(31-j)
  return kEdc16Lines32[j];  // the bit of the 32-bit bus word that carries DQj
}

}  // namespace

FlashBusWiring::FlashBusWiring(FlashChip& chip, FlashDataLines lines)
    : chip_(chip),
      lines_(lines),
      addressShift_(chip.WordBytes() == 2 ? 1 : 2),
      undriven_(chip.WordBytes() == 2 ? 0x0000FFFFu : 0u) {
  const unsigned pins = chip.WordBytes() * 8;
  for (unsigned j = 0; j < pins; ++j) {
    const unsigned bus = BusBitOf(chip.WordBytes(), lines, j);
    for (unsigned b = 0; b < 256; ++b) {
      if (b & (1u << (j % 8))) toBus_[j / 8][b] |= 1u << bus;
      if (b & (1u << (bus % 8))) toChip_[bus / 8][b] |= 1u << j;
    }
  }
}

std::uint32_t FlashBusWiring::ChipToBus(std::uint32_t chipWord) const {
  return Translate(toBus_, chipWord);
}

std::uint32_t FlashBusWiring::BusToChip(std::uint32_t busWord) const {
  return Translate(toChip_, busWord);
}

std::uint32_t FlashBusWiring::Read(std::uint32_t offset, unsigned width) {
  const unsigned idle = 32 - 8 * std::min(width, 4u);
  const std::uint32_t bus = Translate(toBus_, chip_.Read(offset >> addressShift_)) | undriven_;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(bus) >> idle);
}

void FlashBusWiring::Write(std::uint32_t offset, std::uint32_t value, unsigned width, std::uint32_t strobed) {
  (void)strobed;  // the chip's write enable does not see byte lanes
  const unsigned idle = 32 - 8 * std::min(width, 4u);
  const std::uint64_t floating = (1ull << idle) - 1;
  const auto bus = static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) << idle) | floating);
  chip_.Write(offset >> addressShift_, Translate(toChip_, bus));
}

bool FlashBusWiring::LoadMicrocontrollerView(std::span<const std::uint8_t> image) {
  if (image.size() != chip_.SizeBytes()) return false;
  chip_.Contents();
  const unsigned bytes = chip_.WordBytes();
  for (std::size_t at = 0; at < image.size(); at += bytes) {
    std::uint32_t bus = 0;
    for (unsigned k = 0; k < bytes; ++k) bus = (bus << 8) | image[at + k];
    chip_.PokeWord(static_cast<std::uint32_t>(at / bytes), BusToChip(bus << (32 - 8 * bytes)));
  }
  return true;
}

std::vector<std::uint8_t> FlashBusWiring::MicrocontrollerView() {
  chip_.Contents();
  const unsigned bytes = chip_.WordBytes();
  std::vector<std::uint8_t> image(chip_.SizeBytes());
  for (std::size_t at = 0; at < image.size(); at += bytes) {
    const std::uint32_t bus = ChipToBus(chip_.PeekWord(static_cast<std::uint32_t>(at / bytes))) >> (32 - 8 * bytes);
    for (unsigned k = 0; k < bytes; ++k) image[at + k] = static_cast<std::uint8_t>(bus >> (8 * (bytes - 1 - k)));
  }
  return image;
}

std::unique_ptr<FlashBusWiring> MakeFlashWiring(FlashChip& chip, FlashDataLines lines) {
  if (lines == FlashDataLines::Edc16 && !chip.HasEdc16Board()) return nullptr;
  return std::make_unique<FlashBusWiring>(chip, lines);
}

}  // namespace quorix::sim
