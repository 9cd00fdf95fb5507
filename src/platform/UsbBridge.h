#pragma once
// The USB side of an FTDI-style serial bridge chip, as the libftdi backend of the D2XX API sees it:
// the devices on the bus (UsbBus) and one opened bridge (UsbBridge). FtdiUsbBus is the real one on
// libusb and libftdi1; tests put a fake bridge chip in its place.
//
// Threads: a bridge is driven by two threads at once, the reader thread in ReadBulk and the
// program's thread in every other call, as libusb allows for one device handle. A bus is used by
// one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorix {

// One USB device as the bus lists it.
struct UsbDeviceEntry {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t bcdDevice = 0;
  // The serial number string; empty when the device has none, nullopt when it cannot be read
  // without opening the device and this user may not open it.
  std::optional<std::string> serialNumber;
  std::string place;  // "bus 001 device 004 (0403:6001)", for messages
};

// Why a device could not be opened.
enum class UsbOpenFailure {
  None,
  Permission,  // this user may not open it (no udev rule)
  Busy,        // a kernel driver or another program holds its interface
  Other,
};

class UsbBridge {
public:
  virtual ~UsbBridge() = default;

  // Vendor requests of the chip; each returns false with ErrorText() on failure.
  virtual bool Reset() = 0;
  virtual bool SetLineProperty(std::uint8_t bits, std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual bool SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) = 0;
  virtual bool SetBaudRate(int baud) = 0;
  virtual bool SetLatencyTimer(std::uint8_t milliseconds) = 0;
  // Empty the chip's own receive (from the serial line) or transmit FIFO.
  virtual bool PurgeReceive() = 0;
  virtual bool PurgeTransmit() = 0;

  // Bulk OUT: blocks until the chip has taken the bytes or `timeoutMs` passed; the count taken,
  // or -1 on an error.
  virtual int WriteBulk(const std::uint8_t* data, int count, int timeoutMs) = 0;
  // One bulk IN transfer of up to `capacity` bytes, as the chip sends them: packets of
  // PacketSize() bytes (the last may be short), each starting with the chip's two modem status
  // bytes. 0 when nothing came within `timeoutMs`, -1 on an error (the device is gone...).
  virtual int ReadBulk(std::uint8_t* buffer, int capacity, int timeoutMs) = 0;
  virtual int PacketSize() const = 0;

  virtual std::string ErrorText() const = 0;
};

class UsbBus {
public:
  virtual ~UsbBus() = default;

  // Every device on the bus. False with `error` when the bus cannot be listed.
  virtual bool List(std::vector<UsbDeviceEntry>& devices, std::string& error) = 0;
  // Opens entry `index` of the last List() as a bridge. Null on failure, with its kind and a
  // line that says why.
  virtual std::unique_ptr<UsbBridge> Open(std::size_t index, UsbOpenFailure& failure, std::string& why) = 0;
};

}  // namespace quorix
