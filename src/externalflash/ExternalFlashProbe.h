#pragma once
// The external flash on the bus of an identified part: the identification sequence asks for the
// chip of the part it found and gets the first driver that found its chip.

#include <cstdint>
#include <memory>

#include "communication/Mpc5xx.h"
#include "externalflash/CExternalFlash.h"

namespace quorix {

// Tries the chips `part`'s boards carry, in their order and at their bases (McuPartFacts::chips)
// and returns the first driver whose chip answered, else the last one tried (Found false).
// nullptr for a part that carries no known external flash.
std::unique_ptr<CExternalFlash> ProbeExternalFlash(McuPart part, const AdapterLink& link, FtHandle handle);

}  // namespace quorix
