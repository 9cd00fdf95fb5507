/*
 * Lists USB devices through libusb and opens the chosen one as an FTDI bridge through libftdi1.
 * List takes a fresh device list, keeps a reference to each listed device in listed_ and its entry
 * in entries_ at the same index, and the caller passes that index to Open. Open probes the device
 * with libusb first so that a permission or busy failure can be told apart, then hands the device
 * to libftdi. The bridge it returns shares the bus's libusb context, configures the chip through
 * libftdi, reads bulk IN data straight through libusb, and keeps its last error text under a
 * mutex.
 */
#include "platform/FtdiUsbBus.h"

#include <ftdi.h>
#include <libusb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace quorix {

// One libusb context shared by the bus and every bridge opened on it: a device handle must not
// outlive the context its device was listed in.
struct UsbContext {
  // Filled by libusb_init in the bus constructor; the destructor exits it only when set, once the
  // last shared owner (bus or bridge) lets go.
  libusb_context* usb = nullptr;
  ~UsbContext() {
    if (usb) libusb_exit(usb);
  }
};

namespace {

// A place for messages, built from the bus number, the device address and the ids: bus 1, address
// 5, ids 0403:6001 give "bus 001 device 005 (0403:6001)".
std::string UsbPlace(libusb_device* dev, const libusb_device_descriptor& desc) {
  char text[64];
  std::snprintf(text, sizeof text, "bus %03u device %03u (%04x:%04x)", libusb_get_bus_number(dev),
                libusb_get_device_address(dev), desc.idVendor, desc.idProduct);
  return text;
}

// The device's folder under /sys/bus/usb/devices ("1-4.2"; "usb1" for a root hub).
std::filesystem::path SysfsFolder(libusb_device* dev) {
  std::uint8_t ports[8];
  // The port chain from the root hub down: bus 1 with ports {4, 2} gives depth 2 and the name
  // "1-4.2"; a depth of 0 or less falls back to the root hub's name, "usb" plus the bus number.
  const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
  std::string name;
  if (depth <= 0) {
    name = "usb" + std::to_string(libusb_get_bus_number(dev));
  } else {
    name = std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int i = 0; i < depth; ++i) name += (i ? "." : "") + std::to_string(ports[i]);
  }
  return std::filesystem::path("/sys/bus/usb/devices") / name;
}

// The serial number as the kernel read it at enumeration: readable by any user.
std::optional<std::string> SysfsSerial(libusb_device* dev) {
  // A missing file or one with no line gives nullopt, which List takes as the cue to ask the
  // device itself.
  std::ifstream in(SysfsFolder(dev) / "serial");
  std::string serial;
  if (!in || !std::getline(in, serial)) return std::nullopt;
  return serial;
}

// The kernel driver bound to the device's first interface ("ftdi_sio"), empty for none.
std::string BoundDriver(libusb_device* dev) {
  std::error_code ec;
  const std::filesystem::path folder = SysfsFolder(dev);
  const auto driver =
      std::filesystem::read_symlink(folder.parent_path() / (folder.filename().string() + ":1.0") / "driver", ec);
  return ec ? std::string() : driver.filename().string();
}

// A UsbBridge over one opened libftdi context, which it owns and frees; it holds a share of the
// libusb context so that the device handle inside ctx_ is closed while that context still exists.
class FtdiUsbBridge final : public UsbBridge {
public:
  FtdiUsbBridge(std::shared_ptr<UsbContext> usb, ftdi_context* ctx) : usb_(std::move(usb)), ctx_(ctx) {
    // libftdi names endpoints from the chip's side; the IN endpoint is the one with bit 0x80.
    readEndpoint_ = (ctx_->out_ep & 0x80) ? ctx_->out_ep : ctx_->in_ep;
    // A context that reports a packet size of 0 falls back to 64.
    packetSize_ = ctx_->max_packet_size ? static_cast<int>(ctx_->max_packet_size) : 64;
  }
  ~FtdiUsbBridge() override {
    // Runs before usb_ is released, since members are destroyed after the destructor's body, so
    // the handle closes while the libusb context is still alive.
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
  }

  // Each setter passes libftdi's return code to Check, so a negative code becomes false with the
  // library's error text kept for ErrorText.
  bool Reset() override { return Check(ftdi_usb_reset(ctx_)); }
  bool SetLineProperty(std::uint8_t bits, std::uint8_t stopBits, std::uint8_t parity) override {
    // D2XX's numbering of stop bits and parity is libftdi's.
    return Check(ftdi_set_line_property(ctx_, static_cast<ftdi_bits_type>(bits),
                                        static_cast<ftdi_stopbits_type>(stopBits),
                                        static_cast<ftdi_parity_type>(parity)));
  }
  bool SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) override {
    // XON/XOFF needs the two characters, which the plain setter has no room for; every other mode
    // is passed as it is.
    if (mode == SIO_XON_XOFF_HS) return Check(ftdi_setflowctrl_xonxoff(ctx_, xon, xoff));
    return Check(ftdi_setflowctrl(ctx_, mode));
  }
  bool SetBaudRate(int baud) override { return Check(ftdi_set_baudrate(ctx_, baud)); }
  bool SetLatencyTimer(std::uint8_t milliseconds) override { return Check(ftdi_set_latency_timer(ctx_, milliseconds)); }
  bool PurgeReceive() override { return Check(ftdi_tciflush(ctx_)); }
  bool PurgeTransmit() override { return Check(ftdi_tcoflush(ctx_)); }

  int WriteBulk(const std::uint8_t* data, int count, int timeoutMs) override {
    // The time-out lives on the context, so it is set before each write with the value the caller
    // passes for this call.
    ctx_->usb_write_timeout = timeoutMs;
    const int written = ftdi_write_data(ctx_, data, count);
    if (written < 0) SetError(ftdi_get_error_string(ctx_));
    // Any negative libftdi code is reported as -1 after its text is kept.
    return written < 0 ? -1 : written;
  }

  // Straight through libusb: libftdi's own read path keeps state the other thread also touches.
  int ReadBulk(std::uint8_t* buffer, int capacity, int timeoutMs) override {
    int transferred = 0;
    const int result = libusb_bulk_transfer(ctx_->usb_dev, static_cast<unsigned char>(readEndpoint_), buffer, capacity,
                                            &transferred, static_cast<unsigned>(timeoutMs));
    // A time-out is not an error: what arrived before it is returned, possibly 0 bytes, so a poll
    // with nothing to read succeeds empty.
    if (result == 0 || result == LIBUSB_ERROR_TIMEOUT) return transferred;
    SetError(std::string("USB read failed: ") + libusb_strerror(static_cast<libusb_error>(result)));
    return -1;
  }
  int PacketSize() const override { return packetSize_; }

  std::string ErrorText() const override {
    // Errors are set by whichever thread made the failing call and read by another, so both sides
    // take errorMutex_.
    std::lock_guard lock(errorMutex_);
    return error_;
  }

private:
  bool Check(int result) {
    if (result >= 0) return true;
    SetError(ftdi_get_error_string(ctx_));
    return false;
  }
  void SetError(std::string text) {
    std::lock_guard lock(errorMutex_);
    error_ = std::move(text);
  }

  std::shared_ptr<UsbContext> usb_;
  ftdi_context* ctx_;
  int readEndpoint_ = 0x81;
  int packetSize_ = 64;
  mutable std::mutex errorMutex_;
  std::string error_;
};

}  // namespace

FtdiUsbBus::FtdiUsbBus() {
  auto context = std::make_shared<UsbContext>();
  // On failure the bus stays without a context and keeps the reason; List then returns that
  // reason, and Open finds nothing listed.
  const int result = libusb_init(&context->usb);
  if (result == 0)
    usb_ = std::move(context);
  else
    startError_ =
        std::string("USB is not available on this system: ") + libusb_strerror(static_cast<libusb_error>(result));
}

FtdiUsbBus::~FtdiUsbBus() {
  // Drops the references List took, so the listed devices can be freed.
  ReleaseList();
}

void FtdiUsbBus::ReleaseList() {
  // Each pointer was referenced once by List, so each is unreferenced once here; entries_ is
  // cleared with it to keep the two vectors the same length.
  for (libusb_device* dev : listed_) libusb_unref_device(dev);
  listed_.clear();
  entries_.clear();
}

bool FtdiUsbBus::List(std::vector<UsbDeviceEntry>& devices, std::string& error) {
  // Every call starts from scratch: indexes from an earlier List no longer refer to the same
  // devices.
  ReleaseList();
  devices.clear();
  if (!usb_) {
    error = startError_;
    return false;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(usb_->usb, &list);
  if (count < 0) {
    error = "the USB devices cannot be listed";
    return false;
  }
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* dev = list[i];
    libusb_device_descriptor desc{};
    // A device whose descriptor cannot be read is left out of devices, listed_ and entries_ alike,
    // so the three stay aligned by index.
    if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
    UsbDeviceEntry entry;
    entry.vendor = desc.idVendor;
    entry.product = desc.idProduct;
    entry.bcdDevice = desc.bcdDevice;
    entry.place = UsbPlace(dev, desc);
    // Three outcomes: an empty string when the device declares no serial number, the text when
    // sysfs or the device gives it, and nullopt when neither can be read.
    if (desc.iSerialNumber == 0) {
      entry.serialNumber = std::string();
    } else {
      entry.serialNumber = SysfsSerial(dev);
      libusb_device_handle* probe = nullptr;
      if (!entry.serialNumber && libusb_open(dev, &probe) == 0) {
        unsigned char text[256] = {};
        // One byte is held back so the zeroed buffer stays terminated; a negative length leaves
        // the serial number unknown.
        const int length = libusb_get_string_descriptor_ascii(probe, desc.iSerialNumber, text, sizeof text - 1);
        if (length >= 0)
          entry.serialNumber = std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        libusb_close(probe);
      }
    }
    // The extra reference keeps the device alive after libusb_free_device_list below drops the
    // list's own references.
    listed_.push_back(libusb_ref_device(dev));
    entries_.push_back(entry);
    devices.push_back(std::move(entry));
  }
  libusb_free_device_list(list, 1);
  return true;
}

std::unique_ptr<UsbBridge> FtdiUsbBus::Open(std::size_t index, UsbOpenFailure& failure, std::string& why) {
  // Starts as Other so every early return reports a plain failure unless it sets a reason; only
  // success sets None.
  failure = UsbOpenFailure::Other;
  why.clear();
  if (index >= listed_.size()) {
    why = "no such USB device";
    return nullptr;
  }
  libusb_device* dev = listed_[index];
  const std::string& place = entries_[index].place;

  // libftdi says only that libusb_open failed; ask first, to tell a missing permission apart.
  libusb_device_handle* probe = nullptr;
  // LIBUSB_ERROR_ACCESS means this user lacks permission on the device node; any other error is
  // reported with libusb's text as Other.
  const int probed = libusb_open(dev, &probe);
  if (probed == LIBUSB_ERROR_ACCESS) {
    failure = UsbOpenFailure::Permission;
    why = "this user may not open the USB device at " + place;
    return nullptr;
  }
  if (probed != 0) {
    why = "the USB device at " + place + " cannot be opened: " + libusb_strerror(static_cast<libusb_error>(probed));
    return nullptr;
  }
  // Whether a kernel driver holds interface 0, used only to word a later Busy failure; the probe
  // handle is closed before libftdi opens the device itself.
  const bool driverBound = libusb_kernel_driver_active(probe, 0) == 1;
  libusb_close(probe);

  ftdi_context* ctx = ftdi_new();
  if (!ctx) {
    why = "libftdi could not start";
    return nullptr;
  }
  const int opened = ftdi_usb_open_dev(ctx, dev);
  if (opened < 0) {
    // -5: the interface could not be claimed; -8: the kernel driver could not be detached.
    if (opened == -5 || opened == -8) {
      failure = UsbOpenFailure::Busy;
      const std::string driver = BoundDriver(dev);
      // A bound driver or a failed detach is blamed on the kernel driver, named when sysfs shows
      // it; otherwise the claim failed because another program holds the interface.
      if (driverBound || opened == -8)
        why = "the USB device at " + place + " is held by the kernel driver " + (driver.empty() ? "" : driver + " ") +
              "and cannot be taken from it" + (opened == -8 ? " (no permission to detach it)" : "");
      else
        why = "the USB device at " + place + " is in use by another program";
    } else {
      why = "the USB device at " + place + " cannot be opened: " + ftdi_get_error_string(ctx);
    }
    // The context never reached a bridge, so it is freed here; on success the bridge owns and
    // frees it.
    ftdi_free(ctx);
    return nullptr;
  }
  failure = UsbOpenFailure::None;
  // The bridge gets its own share of the libusb context, so the bus may be destroyed before the
  // bridge.
  return std::make_unique<FtdiUsbBridge>(usb_, ctx);
}

}  // namespace quorix
