#pragma once
// The parallel flash chip on the ECU board, reached over the microcontroller's external bus.
// Each driver identifies its chip in its constructor (Found, Name, Size, SectorCount, Wiring),
// knows the sector map, and erases and programs sectors with the chip's command sequences.
// Offsets are relative to BaseAddress. Kind tells the chip; Name is for display.

#include <cstdint>
#include <string>

#include "communication/CCommunication.h"
#include "communication/Mpc5xx.h"

namespace quorix {

class CExternalFlash : public CCommunication {
public:
  CExternalFlash(const AdapterLink& link, FtHandle handle, FlashChipKind kind, std::uint32_t baseAddress)
      : CCommunication(link, handle), Kind(kind), BaseAddress(baseAddress) {}

  // 0 for an index outside the map.
  virtual std::uint32_t SectorSize(std::uint32_t index) = 0;
  virtual std::uint32_t SectorOffset(std::uint32_t index) = 0;
  virtual bool ReadChunk(std::uint32_t offset, std::uint8_t* buffer4096) = 0;
  virtual bool EraseSector(std::uint32_t index) = 0;
  // `data` holds the whole sector.
  virtual bool ProgramSector(std::uint32_t index, const std::uint8_t* data) = 0;
  // After a failed exchange (once the link is recovered): the bus window identification opened,
  // and the chip out of any command mode it may be in (unlock bypass, autoselect, status), back to
  // reading its array. True when no chip was found.
  virtual bool RestoreReadMode() { return true; }

  // The chip this driver is for: whether or not it was found.
  const FlashChipKind Kind;
  bool Found = false;
  std::string Name;
  std::uint32_t BaseAddress = 0;
  std::uint32_t Size = 0;
  std::uint32_t SectorCount = 0;
  DataLines Wiring = DataLines::Plain;
};

}  // namespace quorix
