#pragma once
// Writes the serial EEPROM from Data in 32-byte pages, each page's port writes sent as one batch,
// then reads it all back and compares.

#include "workers/TWorker.h"

namespace quorix {

// The status after WREN must show the write enable latch alone: no block protection, not busy.
bool SerialStatusAllowsWriting(std::uint8_t status);

class TProgramSerial final : public TWorker {
public:
  using TWorker::TWorker;

protected:
  void Execute() override;

private:
  // r3..r7 loaded with the port values of the fast sequences (r2 on the port already), the chip
  // deselected.
  bool LoadPortRegisters();
  bool WritePages();
  bool Verify();
  // The whole EEPROM read ("Keeping the replaced data at" every 256 bytes) and kept as it was.
  bool KeepWhole();
  // Port stores of the fast sequences (values preloaded in r3..r7).
  bool Store(std::uint32_t instruction) { return Adapter.BdmExec(instruction); }
  void SendByte(std::uint8_t value);
  // Chip select; on the general-purpose pin as well where the family has one.
  bool Select(bool select);

  bool generalPurposeSelect_ = false;
  std::uint32_t gpData_ = 0;
};

}  // namespace quorix
