#pragma once
// How every model tells its part: the processor version register, then the part number in
// IMMR (communication/Mpc5xx.h holds the parts' facts).

#include "communication/Mpc5xx.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix {

// Reads PVR and, for an MPC500 part, IMMR; sets IsMpc500, ProcessorFamily, Pvr, Immr and, when
// the part number is `part`'s, Recognized, Part and ModelName. Returns Recognized.
bool IdentifyMcu(CMicrocontroller& mcu, McuPart part);

}  // namespace quorix
