/*
 * A fake USB serial bridge whose every call runs under one mutex. WriteBulk feeds each written
 * byte to the responder and queues its answers in the receive FIFO. When the FIFO is full,
 * ReceiveLocked waits on the condition variable for ReadBulk on the other thread to take bytes.
 * ReadBulk drains the FIFO as packets that each begin with two status bytes. Unplug makes every
 * later call fail, and FakeUsbBus::Open hands out forwarding wrappers so the test and the backend
 * share one bridge.
 */
#include "testkit/FakeUsbBridge.h"

#include <algorithm>
#include <chrono>

namespace quorix::testing {

namespace {

// What an FT232 sends ahead of every packet: modem status (CTS, DSR clear) and line status
// (transmitter empty).
constexpr std::uint8_t kModemStatus = 0x01;
constexpr std::uint8_t kLineStatus = 0x60;

// The backend owns what Open returns; the test keeps the bridge to look at it.
class SharedBridge final : public UsbBridge {
public:
  // Every override forwards to the shared bridge, so whatever the backend does through the handle
  // it owns shows in the object the test holds.
  explicit SharedBridge(std::shared_ptr<FakeUsbBridge> bridge) : bridge_(std::move(bridge)) {}
  bool Reset() override { return bridge_->Reset(); }
  bool SetLineProperty(std::uint8_t b, std::uint8_t s, std::uint8_t p) override {
    return bridge_->SetLineProperty(b, s, p);
  }
  bool SetFlowControl(std::uint16_t m, std::uint8_t on, std::uint8_t off) override {
    return bridge_->SetFlowControl(m, on, off);
  }
  bool SetBaudRate(int baud) override { return bridge_->SetBaudRate(baud); }
  bool SetLatencyTimer(std::uint8_t ms) override { return bridge_->SetLatencyTimer(ms); }
  bool PurgeReceive() override { return bridge_->PurgeReceive(); }
  bool PurgeTransmit() override { return bridge_->PurgeTransmit(); }
  int WriteBulk(const std::uint8_t* d, int n, int t) override { return bridge_->WriteBulk(d, n, t); }
  int ReadBulk(std::uint8_t* b, int c, int t) override { return bridge_->ReadBulk(b, c, t); }
  int PacketSize() const override { return bridge_->PacketSize(); }
  std::string ErrorText() const override { return bridge_->ErrorText(); }

private:
  std::shared_ptr<FakeUsbBridge> bridge_;
};

}  // namespace

FakeUsbBridge::FakeUsbBridge(SerialResponder responder, std::size_t receiveCapacity, int packetSize, int readerGraceMs)
    : responder_(std::move(responder)),
      capacity_(receiveCapacity),
      packetSize_(packetSize),
      readerGraceMs_(readerGraceMs) {}

bool FakeUsbBridge::Reset() {
  std::lock_guard lock(mutex_);
  fifo_.clear();
  return !unplugged_;
}

bool FakeUsbBridge::SetLineProperty(std::uint8_t, std::uint8_t, std::uint8_t) {
  std::lock_guard lock(mutex_);
  return !unplugged_;
}

bool FakeUsbBridge::SetFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) {
  std::lock_guard lock(mutex_);
  return !unplugged_;
}

bool FakeUsbBridge::SetBaudRate(int baud) {
  std::lock_guard lock(mutex_);
  baud_ = baud;
  return !unplugged_;
}

bool FakeUsbBridge::SetLatencyTimer(std::uint8_t milliseconds) {
  std::lock_guard lock(mutex_);
  // A latency of 0 becomes 1 ms, so ReadBulk's wait never shrinks to nothing.
  latencyMs_ = std::max<int>(milliseconds, 1);
  return !unplugged_;
}

bool FakeUsbBridge::PurgeReceive() {
  std::lock_guard lock(mutex_);
  fifo_.clear();
  // Wakes a serial side that is waiting in ReceiveLocked for room.
  changed_.notify_all();
  return !unplugged_;
}

bool FakeUsbBridge::PurgeTransmit() {
  std::lock_guard lock(mutex_);
  return !unplugged_;
}

void FakeUsbBridge::ReceiveLocked(std::unique_lock<std::mutex>& lock, std::uint8_t byte) {
  // wait_for releases the lock while it waits, which lets ReadBulk run and empty the FIFO. Once a
  // grace period has passed with no reader, starved_ is set and later bytes skip the wait until
  // ReadBulk clears the flag.
  if (fifo_.size() >= capacity_ && !starved_) {
    const bool taken = changed_.wait_for(lock, std::chrono::milliseconds(readerGraceMs_),
                                         [&] { return fifo_.size() < capacity_ || unplugged_; });
    if (!taken) starved_ = true;
  }
  // This is reached when the FIFO is still full after a timed-out wait, after Unplug, or while
  // starved_ is set.
  if (fifo_.size() >= capacity_) {
    ++dropped_;
    return;
  }
  fifo_.push_back(byte);
  changed_.notify_all();
}

int FakeUsbBridge::WriteBulk(const std::uint8_t* data, int count, int) {
  std::unique_lock lock(mutex_);
  if (unplugged_) return -1;
  for (int i = 0; i < count; ++i)
    for (const std::uint8_t answer : responder_(data[i])) ReceiveLocked(lock, answer);
  return count;
}

void FakeUsbBridge::Arrive(const std::vector<std::uint8_t>& bytes) {
  std::unique_lock lock(mutex_);
  for (const std::uint8_t byte : bytes) ReceiveLocked(lock, byte);
}

int FakeUsbBridge::ReadBulk(std::uint8_t* buffer, int capacity, int timeoutMs) {
  std::unique_lock lock(mutex_);
  if (unplugged_) return -1;
  // A transfer has come, so a full FIFO may wait for a reader again.
  starved_ = false;
  // The chip answers every latency period, with status bytes alone when it holds nothing.
  changed_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs, latencyMs_)),
                    [&] { return !fifo_.empty() || unplugged_; });
  if (unplugged_) return -1;
  int length = 0;
  // With packetSize 64 and 100 bytes queued, the first packet carries 2 status bytes and 62 data
  // bytes. The second carries 2 status bytes and the last 38 bytes, and since that is short the
  // loop stops, returning 104. An empty FIFO yields the 2 status bytes alone. A capacity below 2
  // returns 0.
  while (length + 2 <= capacity) {
    buffer[length++] = kModemStatus;
    buffer[length++] = kLineStatus;
    const int room = std::min(packetSize_ - 2, capacity - length);
    const int take = std::min(room, static_cast<int>(fifo_.size()));
    std::copy_n(fifo_.begin(), take, buffer + length);
    fifo_.erase(fifo_.begin(), fifo_.begin() + take);
    length += take;
    if (take < packetSize_ - 2 || fifo_.empty()) break;  // a short packet ends the transfer
  }
  // Freed room wakes a serial side that is waiting in ReceiveLocked.
  changed_.notify_all();
  return length;
}

std::size_t FakeUsbBridge::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

int FakeUsbBridge::BaudRate() const {
  std::lock_guard lock(mutex_);
  return baud_;
}

void FakeUsbBridge::Unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  changed_.notify_all();
}

bool FakeUsbBus::List(std::vector<UsbDeviceEntry>& devices, std::string&) {
  devices.clear();
  for (const FakeUsbDevice& device : devices_) devices.push_back(device.entry);
  return true;
}

std::unique_ptr<UsbBridge> FakeUsbBus::Open(std::size_t index, UsbOpenFailure& failure, std::string& why) {
  // at() throws for an index past the list. The device's failure and its line are reported even
  // when opening succeeds.
  const FakeUsbDevice& device = devices_.at(index);
  failure = device.failure;
  why = device.why;
  // Only a successful open is recorded in opened_.
  if (device.failure != UsbOpenFailure::None || !device.bridge) return nullptr;
  opened_.push_back(device.entry.place);
  return std::make_unique<SharedBridge>(device.bridge);
}

}  // namespace quorix::testing
