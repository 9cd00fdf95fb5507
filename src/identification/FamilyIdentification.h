#pragma once
// Deciding the ECU family: on the live target from the microcontroller part and the external
// flash found on its bus, or from stored images of the three memories.

#include <cstdint>
#include <span>

#include "identification/FamilyTable.h"
#include "identification/LiveSource.h"
#include "identification/SignatureLists.h"

namespace quorix {

struct ExternalFlashState {
  bool found = false;
  DataLines wiring = DataLines::Plain;
};

// The list that decides the family for this hardware; empty when none applies (then the family
// stays 0). The MPC555 list without external flash reads the serial EEPROM once: the caller
// puts kSerialForSignatureTest in force for it.
std::span<const SignatureRow> LiveSignatureList(McuPart mcu, ExternalFlashState extFlash);

// Runs that list on the target through `reads`; 0 when no row holds.
std::uint32_t IdentifyLiveFamily(McuPart mcu, ExternalFlashState extFlash, const LiveReads& reads);

struct ImageIdentification {
  std::uint32_t family = 0;
  bool isEdc16 = false;
  bool isMpc56x = false;
  bool transformable = true;
  bool isSiemens = false;
};

// Judges stored images (each may be empty) by their sizes, then by the image order of the lists.
ImageIdentification IdentifyImages(std::span<const std::uint8_t> ext, std::span<const std::uint8_t> intFlash,
                                   std::span<const std::uint8_t> ser);

}  // namespace quorix
