#include "platform/BridgeReceiver.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quorix {

namespace {

// A transfer ends at the latest after this; it bounds how long stopping the thread takes, since
// a real chip answers every latency period anyway.
constexpr int kTransferTimeoutMs = 100;
// A purge waits at most this long for the transfer under way to end.
constexpr int kPurgeWaitMs = 1000;

}  // namespace

BridgeReceiver::BridgeReceiver(UsbBridge& bridge, std::uint32_t transferSize)
    : bridge_(bridge),
      transferSize_(std::max<std::uint32_t>(transferSize, 64)),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

BridgeReceiver::~BridgeReceiver() {
  thread_.request_stop();
  thread_.join();
}

void BridgeReceiver::SetTransferSize(std::uint32_t bytes) {
  std::lock_guard lock(mutex_);
  transferSize_ = std::max<std::uint32_t>(bytes, 64);
}

void BridgeReceiver::Run(std::stop_token stop) {
  std::vector<std::uint8_t> transfer;
  while (!stop.stop_requested()) {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      generation = generation_;
      armed_ = generation;
      transfer.resize(transferSize_);
    }
    changed_.notify_all();
    const int length = bridge_.ReadBulk(transfer.data(), static_cast<int>(transfer.size()), kTransferTimeoutMs);
    std::lock_guard lock(mutex_);
    if (length < 0) {
      failed_ = true;
      error_ = bridge_.ErrorText();
      changed_.notify_all();
      return;
    }
    if (generation != generation_) continue;  // begun before a purge
    // Every packet of the chip starts with its two modem status bytes.
    const int packet = std::max(bridge_.PacketSize(), 3);
    for (int at = 0; at < length; at += packet) {
      const int end = std::min(length, at + packet);
      if (end - at > 2) received_.insert(received_.end(), transfer.begin() + at + 2, transfer.begin() + end);
    }
    changed_.notify_all();
  }
}

std::uint32_t BridgeReceiver::Take(std::uint8_t* dest, std::uint32_t count, std::uint32_t timeoutMs, bool& failed) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= count || failed_; });
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, received_.size()));
  std::copy_n(received_.begin(), n, dest);
  received_.erase(received_.begin(), received_.begin() + n);
  failed = failed_ && n < count;
  return n;
}

bool BridgeReceiver::Purge(const std::function<bool()>& purgeChip) {
  // The chip first: a transfer under way may still bring bytes from before the purge, so it is
  // discarded; the host writes nothing until the next transfer has been armed, which therefore
  // brings only what came after.
  const bool ok = purgeChip();
  std::unique_lock lock(mutex_);
  const std::uint64_t generation = ++generation_;
  received_.clear();
  changed_.wait_for(lock, std::chrono::milliseconds(kPurgeWaitMs), [&] { return armed_ == generation || failed_; });
  return ok;
}

std::string BridgeReceiver::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace quorix
