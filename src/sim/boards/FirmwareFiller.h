#pragma once
// Believable memory contents for the virtual ECUs: PowerPC code (functions with their stack frame
// set-up and return), calibration maps of big-endian 16-bit values with their axes, and erased
// gaps in the flashes; records with checksums in the serial EEPROM. Deterministic for a seed, so
// a profile always holds the same bytes.
//
// No code word starts with a byte '0' to '7', so a software number ("1037...") never appears in
// code by chance; tables can hold any bytes.

#include <cstdint>
#include <span>
#include <string_view>

namespace quorix::sim {

class FirmwareFiller {
public:
  explicit FirmwareFiller(std::string_view seed);

  // Fills a flash image (microcontroller byte order) in 2 KB units of code, tables or erased bytes.
  void FillFlash(std::span<std::uint8_t> bytes);
  void FillEeprom(std::span<std::uint8_t> bytes);

  static constexpr std::uint32_t kUnitBytes = 2048;

private:
  std::uint32_t Next();
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
  std::uint32_t Register();
  std::uint32_t Instruction();
  void Code(std::span<std::uint8_t> unit);
  void Tables(std::span<std::uint8_t> unit);

  std::uint64_t state_;
};

}  // namespace quorix::sim
