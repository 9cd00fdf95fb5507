#pragma once
// The real USB bus under the libftdi backend: devices listed through libusb (serial numbers from
// sysfs, which any user may read, else from the device itself), bridges opened and configured
// through libftdi1, bulk IN transfers read straight through libusb so that the reader thread and
// the program's thread never share libftdi's read buffer.

#include <memory>
#include <string>
#include <vector>

#include "platform/UsbBridge.h"

struct libusb_device;

namespace quorix {

struct UsbContext;

class FtdiUsbBus final : public UsbBus {
public:
  FtdiUsbBus();
  ~FtdiUsbBus() override;
  FtdiUsbBus(const FtdiUsbBus&) = delete;
  FtdiUsbBus& operator=(const FtdiUsbBus&) = delete;

  bool List(std::vector<UsbDeviceEntry>& devices, std::string& error) override;
  std::unique_ptr<UsbBridge> Open(std::size_t index, UsbOpenFailure& failure, std::string& why) override;

private:
  void ReleaseList();

  std::shared_ptr<UsbContext> usb_;  // null when libusb could not start
  std::string startError_;
  std::vector<libusb_device*> listed_;  // referenced until the next List
  std::vector<UsbDeviceEntry> entries_;
};

}  // namespace quorix
