#pragma once
// A device on the microcontroller's SPI pins (MISO/MOSI/SCK and a chip select), driven by the
// host as general-purpose pins. The board calls UpdatePins whenever any line changes.

namespace quorix::sim {

class SpiPinDevice {
public:
  virtual ~SpiPinDevice() = default;
  // chipSelect is the pin level (active low); returns the level the device drives on MISO.
  virtual bool UpdatePins(bool chipSelect, bool sck, bool mosi) = 0;
  virtual bool Miso() const = 0;
};

}  // namespace quorix::sim
