#pragma once
// Keeps a bridge chip's bulk IN endpoint drained into a buffer from construction to destruction,
// as the vendor's D2XX driver does. The chip holds only a few hundred received bytes and the
// adapter's serial line has no flow control: replies that come while a long write is still going
// out would otherwise overflow the chip and be lost.
//
// One thread reads transfers for the whole life of the object; Take and Purge are called from
// one other thread (the backend's user).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/UsbBridge.h"

namespace quorix {

class BridgeReceiver {
public:
  // `bridge` must outlive the receiver. `transferSize`: bytes asked per bulk IN transfer.
  BridgeReceiver(UsbBridge& bridge, std::uint32_t transferSize);
  ~BridgeReceiver();  // stops the reading thread
  BridgeReceiver(const BridgeReceiver&) = delete;
  BridgeReceiver& operator=(const BridgeReceiver&) = delete;

  void SetTransferSize(std::uint32_t bytes);

  // Moves up to `count` received bytes into `dest`: returns when `count` are there or `timeoutMs`
  // has passed (0: only what is there now). `failed`: the bridge stopped delivering (the device
  // went away) and fewer than `count` bytes were there.
  std::uint32_t Take(std::uint8_t* dest, std::uint32_t count, std::uint32_t timeoutMs, bool& failed);

  // Drops every byte received so far, including those of a transfer still under way, after
  // `purgeChip` has emptied the chip's own FIFO; what arrives after the call is kept. The result
  // is purgeChip's.
  bool Purge(const std::function<bool()>& purgeChip);

  // Why the bridge stopped delivering; empty while it works.
  std::string Error() const;

private:
  void Run(std::stop_token stop);

  UsbBridge& bridge_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint8_t> received_;
  std::uint32_t transferSize_;
  // Each purge starts a generation; a transfer begun before it is discarded when it ends.
  std::uint64_t generation_ = 0;
  std::uint64_t armed_ = 0;  // generation of the transfer about to start or under way
  bool failed_ = false;
  std::string error_;
  std::jthread thread_;  // last: started when everything above exists
};

}  // namespace quorix
