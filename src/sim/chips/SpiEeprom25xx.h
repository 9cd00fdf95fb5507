#pragma once
// A 25xx SPI serial EEPROM (25xx160 .. 25xx256: 2 KB to 32 KB, 16-bit addresses) on its pins.
// Modes 0 and 3: MOSI is sampled on the rising SCK edge, MISO changes on the falling edge.
// Instructions: WREN 0x06, WRDI 0x04, RDSR 0x05, WRSR 0x01, READ 0x03, WRITE 0x02.
// Status: WPEN 0x80, BP1 0x08, BP0 0x04 (protect the upper quarter, half or all), WEL 0x02,
// WIP 0x01. WREN and WRDI act only if chip select rises right after their eighth bit; a write
// cycle starts only if chip select rises right after the last bit of a data byte, with WEL set
// and the page outside the protected area; data past the page end wraps to the page start. During
// the write cycle (about 5 ms on the clock) only RDSR is answered; WEL clears when it ends.
// READ runs on through the array and wraps from the top to 0. The WP pin is wired high unless
// the board ties it low; then WPEN set makes the status register read-only.

#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "sim/chips/SpiPinDevice.h"

namespace quorix::sim {

class SpiEeprom25xx final : public SpiPinDevice {
public:
  static constexpr std::uint8_t kStatusWpen = 0x80;
  static constexpr std::uint8_t kStatusBp1 = 0x08;
  static constexpr std::uint8_t kStatusBp0 = 0x04;
  static constexpr std::uint8_t kStatusWel = 0x02;
  static constexpr std::uint8_t kStatusWip = 0x01;
  static constexpr std::uint64_t kWriteCycleMicros = 5000;

  // `sizeBytes` a power of two; the array starts erased (0xFF), the status register at 0.
  SpiEeprom25xx(Clock& clock, std::uint32_t sizeBytes, std::uint32_t pageBytes);

  bool UpdatePins(bool chipSelect, bool sck, bool mosi) override;
  bool Miso() const override { return miso_; }

  // Supply off and on again: the write latch and any command in progress are lost.
  void PowerCycle();
  // The WP pin tied low (hardware write protection of the status register while WPEN is set).
  void SetWriteProtectPin(bool low) { wpLow_ = low; }
  // Non-volatile status bits (WPEN, BP1, BP0), as a programmed part would hold them.
  void SetProtection(std::uint8_t statusBits) { status_ = statusBits & (kStatusWpen | kStatusBp1 | kStatusBp0); }

  std::vector<std::uint8_t>& Contents() { return array_; }
  const std::vector<std::uint8_t>& Contents() const { return array_; }
  std::uint8_t Status();
  std::uint32_t PageBytes() const { return pageBytes_; }

private:
  enum class Phase : std::uint8_t { kDeselected, kCommand, kAddress, kData, kIgnore };
  void ChipSelectFalls();
  void ChipSelectRises();
  void RisingEdge(bool mosi);
  void FallingEdge();
  void ByteIn(std::uint8_t value);
  bool Busy();
  bool Protected(std::uint32_t address) const;

  Clock& clock_;
  std::vector<std::uint8_t> array_;
  std::uint32_t pageBytes_;
  std::uint8_t status_ = 0;  // WPEN, BP1, BP0, WEL; WIP comes from the clock
  bool wpLow_ = false;
  std::uint64_t busyUntil_ = 0;
  bool busy_ = false;

  bool selected_ = false;
  bool sck_ = false;
  bool miso_ = true;  // high impedance reads as the pull-up
  Phase phase_ = Phase::kDeselected;
  std::uint8_t opcode_ = 0;
  unsigned bits_ = 0;   // bits of the current byte
  unsigned bytes_ = 0;  // bytes since chip select fell
  std::uint8_t shiftIn_ = 0;
  std::uint32_t address_ = 0;
  std::uint8_t shiftOut_ = 0xFF;
  std::uint8_t statusIn_ = 0;  // WRSR's data byte
  bool outputting_ = false;
  std::vector<std::uint8_t> page_;
  std::vector<bool> pageWritten_;
};

}  // namespace quorix::sim
