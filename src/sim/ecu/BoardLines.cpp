/*
 * Maps each board wiring choice to a BoardLine and works out the level that line's input sees. An
 * unwired line gives its fixed level. Otherwise the level is the microcontroller's driven level,
 * or the pull when it does not drive the line, flipped when there is a transistor stage.
 */
#include "sim/ecu/BoardLines.h"

#include "sim/ecu/VirtualMpc5xx.h"

namespace quorix::sim {

namespace {

struct EpeeEntry {
  EpeeWiring wiring;
  BoardLine line;
};

constexpr EpeeEntry kEpeeLines[] = {
    {EpeeWiring::kTiedHigh, {PinPort::kPortQs, 0, false, false, true}},
    {EpeeWiring::kTiedLow, {PinPort::kPortQs, 0, false, false, false}},
    {EpeeWiring::kSgpioC1, {PinPort::kSgpioData2, 0x40000000, false, false, false}},
    {EpeeWiring::kSgpioD14, {PinPort::kSgpioData1, 0x00020000, false, false, false}},
    {EpeeWiring::kSgpioC2Inverted, {PinPort::kSgpioData2, 0x20000000, true, true, false}},
    {EpeeWiring::kSgpioC6, {PinPort::kSgpioData2, 0x02000000, false, false, false}},
    {EpeeWiring::kMpiosm11, {PinPort::kMpiosm, 0x0800, false, false, false}},
};

}  // namespace

BoardLine EpeeLine(EpeeWiring wiring) {
  for (const auto& entry : kEpeeLines)
    if (entry.wiring == wiring) return entry.line;
  // An unlisted wiring gets a default BoardLine: mask 0 and fixed level false, so it reads low.
  return BoardLine{};
}

BoardLine EepromSelectLine(const SerialEepromDescription& eeprom) {
  // Chip selects are active low and pulled up, so an undriven pin leaves the EEPROM deselected.
  if (eeprom.chipSelect == EepromChipSelect::kSgpioD16) return {PinPort::kSgpioData1, 0x00008000, true, false, true};
  return {PinPort::kPortQs, eeprom.pcsMask, true, false, true};
}

bool LineLevel(const BoardLine& line, const VirtualMpc5xx& mcu) {
  if (line.mask == 0) return line.fixedLevel;
  // The level starts at the pull, so a line that Drives does not set reads as pulled. Example,
  // kSgpioC2Inverted: as an input the pull gives true and the input sees false (EPEE low); driven
  // low it sees true.
  bool level = line.pulledUp;
  mcu.Drives(line.port, line.mask, level);
  return level != line.inverted;
}

}  // namespace quorix::sim
