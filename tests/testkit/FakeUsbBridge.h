#pragma once
// A fake USB serial bridge chip and the bus it sits on, standing in for libusb and libftdi under
// the libftdi D2XX backend.
//
// The chip: bytes written over bulk OUT go out on the serial line to a responder (the far side,
// for example an adapter answering BDM frames), whose answers come back into the chip's receive
// FIFO. The FIFO holds `receiveCapacity` bytes and, as on the real chip (the serial line has no
// flow control), drops what arrives while it is full. It is emptied only by bulk IN transfers,
// which return it in packets of `packetSize` bytes, each starting with two modem status bytes.
//
// Time: USB is much faster than the serial line, so a host that keeps a bulk IN transfer pending
// empties the FIFO long before it fills. The fake models that without wall-clock margins: when a
// byte finds the FIFO full, the serial side waits (up to `readerGraceMs` of real time) for a
// pending transfer to take bytes, and drops only when no transfer comes. A host that reads only
// after its write has ended loses the overflow (after one grace period; later bytes are dropped
// at once until a transfer comes).
//
// Safe for the two threads of the backend (one in ReadBulk, one in everything else).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UsbBridge.h"

namespace quorix::testing {

// The far side of the serial line: given the next byte the chip sends, the bytes it answers.
using SerialResponder = std::function<std::vector<std::uint8_t>(std::uint8_t)>;

class FakeUsbBridge final : public UsbBridge {
public:
  explicit FakeUsbBridge(SerialResponder responder, std::size_t receiveCapacity = 256, int packetSize = 64,
                         int readerGraceMs = 2000);

  bool Reset() override;
  bool SetLineProperty(std::uint8_t bits, std::uint8_t stopBits, std::uint8_t parity) override;
  bool SetFlowControl(std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) override;
  bool SetBaudRate(int baud) override;
  bool SetLatencyTimer(std::uint8_t milliseconds) override;
  bool PurgeReceive() override;
  bool PurgeTransmit() override;
  int WriteBulk(const std::uint8_t* data, int count, int timeoutMs) override;
  int ReadBulk(std::uint8_t* buffer, int capacity, int timeoutMs) override;
  int PacketSize() const override { return packetSize_; }
  std::string ErrorText() const override { return "fake bridge error"; }

  // Bytes from the far side that the full FIFO dropped.
  std::size_t Dropped() const;
  // Bytes the far side sends on its own (not in answer to anything), as if they came now.
  void Arrive(const std::vector<std::uint8_t>& bytes);
  int BaudRate() const;
  // The device goes away: every later call fails.
  void Unplug();

private:
  void ReceiveLocked(std::unique_lock<std::mutex>& lock, std::uint8_t byte);

  SerialResponder responder_;
  std::size_t capacity_;
  int packetSize_;
  int readerGraceMs_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint8_t> fifo_;
  std::size_t dropped_ = 0;
  bool starved_ = false;  // a full FIFO waited in vain; drop without waiting until a transfer comes
  bool unplugged_ = false;
  int baud_ = 9600;
  int latencyMs_ = 16;
};

// One device on the fake bus: what listing shows, and what opening does.
struct FakeUsbDevice {
  UsbDeviceEntry entry;
  UsbOpenFailure failure = UsbOpenFailure::None;  // opening fails this way
  std::string why;                                // with this line
  std::shared_ptr<FakeUsbBridge> bridge;          // opening gives it (shared with the test)
};

class FakeUsbBus final : public UsbBus {
public:
  void Add(FakeUsbDevice device) { devices_.push_back(std::move(device)); }
  bool List(std::vector<UsbDeviceEntry>& devices, std::string& error) override;
  std::unique_ptr<UsbBridge> Open(std::size_t index, UsbOpenFailure& failure, std::string& why) override;
  // Entry places opened so far, in order.
  const std::vector<std::string>& Opened() const { return opened_; }

private:
  std::vector<FakeUsbDevice> devices_;
  std::vector<std::string> opened_;
};

}  // namespace quorix::testing
