#pragma once
// The lines between the adapter board and the ECU's BDM connector, as the adapter's controller
// drives them (inferred from the line routines: port B bit 1 switches the ECU supply, port D
// bit 5 drives reset, port D bits 4/3/2 are the SPI's SCK/MOSI/MISO on DSCK/DSDI/DSDO).
// The virtual adapter calls these; the virtual ECU implements them.

#include <cstdint>

namespace quorix::sim {

class TargetConnector {
public:
  virtual ~TargetConnector() = default;
  virtual void SetSupply(bool on) = 0;
  virtual void SetReset(bool asserted) = 0;
  // Static DSCK/DSDI levels while the adapter's SPI is off (debug-mode entry).
  virtual void SetDsck(bool high) = 0;
  virtual void SetDsdi(bool high) = 0;
  // One SPI byte on the development port: 8 DSCK clocks, DSDI bits most significant first;
  // returns the 8 DSDO bits sampled on the same clocks.
  virtual std::uint8_t ShiftByte(std::uint8_t dsdi) = 0;
  // Five SPI bytes in a row, as the firmware shifts a whole frame: the same as five ShiftByte
  // calls (a target may take them at once).
  virtual void ShiftFrame(const std::uint8_t dsdi[5], std::uint8_t dsdo[5]) {
    for (int i = 0; i < 5; ++i) dsdo[i] = ShiftByte(dsdi[i]);
  }
};

}  // namespace quorix::sim
