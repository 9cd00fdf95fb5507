#pragma once
// The per-family rules that take the ECU's identity texts (hardware, software and update
// software numbers, VIN, spare part, system, engine) out of its memories, and the small
// interpreter that runs them. Rules run in the order written; several may append to the same
// field. A few rules differ between the live target and stored images.

#include <cstdint>
#include <span>

#include "identification/EcuInfo.h"
#include "identification/LiveSource.h"
#include "identification/MemorySource.h"

namespace quorix {

enum class InfoMode : std::uint8_t { Live, Images };

struct EcuInfoResult {
  quorix::EcuInfo values;
  EcuInfoFound found{};  // [0] anything found, [i] field i found
  // [i]: a byte field i's rules looked at could not be read, so its value (found or not) is not
  // known to be the ECU's; [0]: any field.
  EcuInfoFound unread{};
};

// Runs the family's rules on `memory`. Families without rules yield nothing.
EcuInfoResult ApplyInfoRules(std::uint32_t family, MemorySource& memory, InfoMode mode);

struct SerialRange {
  std::uint32_t address = 0;
  std::uint32_t length = 0;  // 0: the family's rules use no serial EEPROM
};
// The serial EEPROM bytes a family's live rules use, read in one go before the rules run.
SerialRange InfoSerialRange(std::uint32_t family);

// The live target: reads the family's serial range, then the 4096-byte blocks the rules name.
EcuInfoResult ReadLiveEcuInfo(std::uint32_t family, const LiveReads& reads);
// Stored images (each may be empty or short: what lies beyond an image's end is not found).
EcuInfoResult ExtractImageEcuInfo(std::uint32_t family, std::span<const std::uint8_t> ext,
                                  std::span<const std::uint8_t> intFlash, std::span<const std::uint8_t> ser);

}  // namespace quorix
