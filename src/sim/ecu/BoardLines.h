#pragma once
// The copper around the microcontroller on our virtual boards: which pin drives EPEE and the
// serial EEPROM's chip select, and what a line does when the microcontroller leaves it undriven.

#include <cstdint>

#include "sim/ecu/EcuDescription.h"
#include "sim/ecu/McuBoard.h"

namespace quorix::sim {

class VirtualMpc5xx;

struct BoardLine {
  PinPort port = PinPort::kPortQs;
  std::uint32_t mask = 0;   // 0: not wired to any pin
  bool pulledUp = false;    // level of the line while the pin is not an output
  bool inverted = false;    // the input sees the opposite of the line (a transistor stage)
  bool fixedLevel = false;  // for unwired lines: the level they are tied to
};

BoardLine EpeeLine(EpeeWiring wiring);
BoardLine EepromSelectLine(const SerialEepromDescription& eeprom);

// The level the line's input sees now.
bool LineLevel(const BoardLine& line, const VirtualMpc5xx& mcu);

}  // namespace quorix::sim
