#pragma once
// The SPI serial EEPROM as the host reaches it: through the microcontroller's port QS pins,
// one 16-bit port write per clock edge, and the 25xx command set. Shared by the adapter
// driver's access operations and the serial EEPROM workers.

#include <cstdint>

#include "communication/Mpc5xx.h"

namespace quorix::serial {

// Port QS data register (16-bit) and its pin assignment / data direction pair, written as one
// 16-bit value: all pins general-purpose, the bits set in the idle state become outputs.
inline constexpr std::uint32_t kPortQs = 0x305014;
inline constexpr std::uint32_t kPortQsPinsDirection = 0x305016;
inline constexpr std::uint16_t kMiso = 0x0001;
inline constexpr std::uint16_t kMosi = 0x0002;
inline constexpr std::uint16_t kSck = 0x0004;

// Family 131 selects its EEPROM with a general-purpose pin: SGPIOD16 in the data register,
// made an output by its group bit in the control register. Active low.
inline constexpr std::uint32_t kGeneralPurposeFamily = 131;
inline constexpr std::uint32_t kGpData = siu::Sgpiodt1;
inline constexpr std::uint32_t kGpControl = siu::Sgpiocr;
inline constexpr std::uint32_t kGpChipSelect = 0x8000;
inline constexpr std::uint32_t kGpOutput = 0x2000;

// 25xx instructions.
inline constexpr std::uint8_t kWrite = 0x02;
inline constexpr std::uint8_t kRead = 0x03;
inline constexpr std::uint8_t kWriteDisable = 0x04;
inline constexpr std::uint8_t kReadStatus = 0x05;
inline constexpr std::uint8_t kWriteEnable = 0x06;
inline constexpr std::uint32_t kPageBytes = 32;
// Status after WREN on a part that may be written: write enable latch alone.
inline constexpr std::uint8_t kStatusWritable = 0x02;

// Port values preloaded in r3..r7 for the fast sequences (r7 adds the chip select bits), and
// the single stores that put them on the port through r2.
inline constexpr std::uint16_t kR3SckLow = 0x0000;
inline constexpr std::uint16_t kR4SckHigh = kSck;
inline constexpr std::uint16_t kR5SckLowMosi = kMosi;
inline constexpr std::uint16_t kR6SckHighMosi = kSck | kMosi;
inline constexpr std::uint32_t kSthR3 = 0xB0620000;
inline constexpr std::uint32_t kSthR4 = 0xB0820000;
inline constexpr std::uint32_t kSthR5 = 0xB0A20000;
inline constexpr std::uint32_t kSthR6 = 0xB0C20000;
inline constexpr std::uint32_t kSthR7 = 0xB0E20000;

// One byte clocked in by the adapter's read routine; the host waits this long for it.
inline constexpr std::uint32_t kByteTimeoutMs = 1000;

}  // namespace quorix::serial
