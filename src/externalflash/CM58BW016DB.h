#pragma once
// ST M58BW016DB: 2 MB on a 32-bit port, 8 parameter blocks of 8 KB then 31 main blocks of
// 64 KB; Intel-style commands. On EDC16 boards its 32 data pins reach the bus permuted
// (kEdc16Lines32); the driver detects that wiring and then writes every command, and reads the
// device code and the ready bit, in the bus form of that wiring. The chip answers with status
// or signature data until it is told to read the array again.

#include "externalflash/CFlashChip.h"
#include "externalflash/Edc16Transform.h"

namespace quorix {

// Commands and answers of the chip, as one wiring puts them on the microcontroller's bus.
struct M58BusForms {
  std::uint32_t readArray;
  std::uint32_t clearStatus;
  std::uint32_t readSignature;
  std::uint32_t blockErase;
  std::uint32_t confirm;
  std::uint32_t readStatus;
  std::uint32_t program;
  std::uint32_t deviceCode;  // signature word at word address 1
  std::uint32_t ready;       // status bit: program/erase controller ready
};

// What the chip sees on DQ31..DQ0.
inline constexpr M58BusForms kM58ChipForms{0xFFFFFFFF, 0xFFFFFF50, 0xFFFFFF90, 0x20, 0xD0, 0x70, 0x40, 0x8835, 0x80};

constexpr M58BusForms M58Edc16Forms() {
  const M58BusForms& c = kM58ChipForms;
  return {Edc16ChipToBus32(c.readArray),  Edc16ChipToBus32(c.clearStatus), Edc16ChipToBus32(c.readSignature),
          Edc16ChipToBus32(c.blockErase), Edc16ChipToBus32(c.confirm),     Edc16ChipToBus32(c.readStatus),
          Edc16ChipToBus32(c.program),    Edc16ChipToBus32(c.deviceCode),  Edc16ChipToBus32(c.ready)};
}

inline constexpr M58BusForms kM58Edc16Forms = M58Edc16Forms();

constexpr const M58BusForms& M58FormsFor(DataLines wiring) {
  return wiring == DataLines::Edc16 ? kM58Edc16Forms : kM58ChipForms;
}

class CM58BW016DB final : public CFlashChip {
public:
  CM58BW016DB(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress);

  bool ReadChunk(std::uint32_t offset, std::uint8_t* buffer4096) override;
  bool EraseSector(std::uint32_t index) override;
  bool ProgramSector(std::uint32_t index, const std::uint8_t* data) override;
  bool RestoreReadMode() override;

private:
  const M58BusForms& Forms() const { return M58FormsFor(Wiring); }
  bool SignatureMatches(const M58BusForms& forms);
  bool OpenBus();

  bool busOpened_ = false;  // the chip answered only once the bus was opened
};

}  // namespace quorix
