#pragma once
// The general-purpose pins of the virtual MPC5xx that boards wire things to, and the board side
// of them. A pin is named by its data register (port) and its bit in that register.

#include <cstdint>

namespace quorix::sim {

enum class PinPort : std::uint8_t {
  kPortQs,      // QSMCM PORTQS (0x305014): MISO 0x0001, MOSI 0x0002, SCK 0x0004, PCS0-3 0x0008..0x0040
  kSgpioData1,  // USIU SGPIODT1 (0x2FC024): SGPIOD0..31, the data-bus pins
  kSgpioData2,  // USIU SGPIODT2 (0x2FC028): SGPIOC0..7 in the top byte, SGPIOA8..31 below
  kMpiosm,      // MIOS14 MPIOSM data register (0x306100), 16 pins
};

// What the board around the microcontroller does to its pins. Called on the thread that drives
// the target; the board must not call back into the microcontroller's register writes.
class McuBoard {
public:
  virtual ~McuBoard() = default;
  // Levels the board puts on every pin of `port` (pull-ups, pull-downs, other chips' outputs);
  // the microcontroller reads them on the pins it does not drive itself.
  virtual std::uint32_t InputLevels(PinPort port) = 0;
  // A GPIO data, direction or pin-function register was written: outputs may have moved.
  virtual void PinsChanged() = 0;
  // The level of the internal flash's EPEE input (and of B0EPEE where the part has one).
  virtual bool EpeeLevel() = 0;
};

}  // namespace quorix::sim
