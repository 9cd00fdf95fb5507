/*
 * Models byte timing on the USB link in nanoseconds, measured against the host's virtual clock.
 * Bytes written to the adapter are lined up one after another through inboundFreeNs_. Reply bytes
 * wait in rxBytes_, with their arrival times in rxArrivalNs_, both read from rxHead_. Read hands a
 * reply byte over only after it has arrived and one latency flush has passed, and moves the host
 * clock to that moment. BeginExchange and EndExchange wrap one host write, so EmitToHost can drop,
 * delay or corrupt that write's replies.
 */
#include "sim/adapter/LinkModel.h"

#include <algorithm>
#include <cstring>

namespace quorix::sim {

LinkModel::LinkModel(VirtualClock& clock) : clock_(clock) {
  // SetBaud fills byteNs_, which is zero until this call.
  SetBaud(baud_);
}

void LinkModel::SetBaud(std::uint32_t baud) {
  baud_ = baud == 0 ? 1 : baud;
  // Ten bit times per byte, rounded to the nearest nanosecond: at 375000 baud, (10000000000 +
  // 187500) / 375000 gives 26667 ns. A baud of 0 becomes 1 so the division cannot fail.
  byteNs_ = (10ull * 1000000000ull + baud_ / 2) / baud_;
}

std::uint64_t LinkModel::NextInboundArrivalNs() {
  // A byte starts when the previous one has finished or now, whichever is later. The result is the
  // time its last bit reaches the adapter.
  inboundFreeNs_ = std::max(inboundFreeNs_, HostNowNs()) + byteNs_;
  return inboundFreeNs_;
}

void LinkModel::EmitToHost(std::uint8_t byte, std::uint64_t atNs) {
  if (fault_ == ReplyFault::kDrop) {
    ++counters_.droppedToHost;
    return;
  }
  if (fault_ == ReplyFault::kLate) atNs += lateNs_;
  // The capacity limit counts only unread bytes, not the consumed prefix still held in the vector.
  if (rxBytes_.size() - rxHead_ >= kReceiveCapacity) {
    ++counters_.droppedToHost;
    return;
  }
  // Replies are lined up too: a byte emitted while the wire is busy arrives one byte time after
  // the previous one.
  outboundFreeNs_ = std::max(outboundFreeNs_, atNs) + byteNs_;
  rxBytes_.push_back(byte);
  rxArrivalNs_.push_back(outboundFreeNs_);
  exchangeEmitted_ = true;
  // The index of this exchange's latest byte, so EndExchange can invert it.
  exchangeLast_ = rxBytes_.size() - 1;
}

std::uint64_t LinkModel::AdapterNowNs() const {
  return std::max(adapterNowNs_, HostNowNs());
}

void LinkModel::AdvanceHostTo(std::uint64_t ns) {
  const std::uint64_t now = HostNowNs();
  if (ns <= now) return;
  // Rounded up to whole microseconds, so the clock ends at or after ns; 1500 ns ahead moves it 2
  // µs.
  const std::uint64_t micros = (ns - now + 999) / 1000;
  clock_.AdvanceMicros(micros);
  counters_.waitedMicros += micros;
}

std::uint32_t LinkModel::Read(std::uint8_t* destination, std::uint32_t count, std::uint32_t timeoutMs) {
  ++counters_.reads;
  if (count == 0) return 0;
  const std::uint64_t now = HostNowNs();
  const std::size_t queued = rxBytes_.size() - rxHead_;
  // When the host may read byte i: a flush of the bridge after it arrived.
  auto readyAt = [&](std::size_t i) { return rxArrivalNs_[rxHead_ + i] + latencyNs_; };

  std::uint64_t deadline;
  if (timeoutMs != 0) {
    deadline = now + static_cast<std::uint64_t>(timeoutMs) * 1000000;
  } else {
    // No time-out: a real read would block until the bytes come. Everything the adapter will
    // ever send for what it has been given is already queued, so wait for the last of it.
    deadline = queued ? std::max(now, readyAt(queued - 1)) : now;
  }

  std::uint32_t n;
  std::uint64_t done;
  // The first count bytes are all ready by the deadline, so the clock moves only to when the last
  // of them is ready. It does not move at all if that time has already passed.
  if (queued >= count && readyAt(count - 1) <= deadline) {
    n = count;
    done = std::max(now, readyAt(count - 1));
  } else {
    // Time-out: whatever had come by then.
    std::size_t k = 0;
    while (k < queued && k < count && readyAt(k) <= deadline) ++k;
    n = static_cast<std::uint32_t>(k);
    done = deadline;
  }
  // Only a complete read that had to wait counts as a round trip.
  if (done > now && n == count) ++counters_.roundTrips;
  AdvanceHostTo(done);
  if (n > 0) std::memcpy(destination, rxBytes_.data() + rxHead_, n);
  rxHead_ += n;
  counters_.bytesToHost += n;
  Compact();
  return n;
}

void LinkModel::PurgeReceive() {
  const std::uint64_t now = HostNowNs();
  while (rxHead_ < rxBytes_.size() && rxArrivalNs_[rxHead_] <= now) ++rxHead_;
  Compact();
}

void LinkModel::ClearReceive() {
  rxBytes_.clear();
  rxArrivalNs_.clear();
  rxHead_ = 0;
}

void LinkModel::Compact() {
  if (rxHead_ == rxBytes_.size()) {
    ClearReceive();
  } else if (rxHead_ > 64 * 1024) {
    rxBytes_.erase(rxBytes_.begin(), rxBytes_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
    rxArrivalNs_.erase(rxArrivalNs_.begin(), rxArrivalNs_.begin() + static_cast<std::ptrdiff_t>(rxHead_));
    rxHead_ = 0;
  }
}

void LinkModel::BeginExchange(ReplyFault fault, std::uint64_t lateNs) {
  fault_ = fault;
  lateNs_ = lateNs;
  exchangeEmitted_ = false;
}

void LinkModel::EndExchange() {
  // The bounds skip a byte the host has already read or that was cleared.
  if (fault_ == ReplyFault::kCorruptLast && exchangeEmitted_ && exchangeLast_ >= rxHead_ &&
      exchangeLast_ < rxBytes_.size()) {
    rxBytes_[exchangeLast_] = static_cast<std::uint8_t>(~rxBytes_[exchangeLast_]);
  }
  fault_ = ReplyFault::kNone;
  lateNs_ = 0;
}

std::uint32_t LinkModel::AdapterTimeClock::TickCount() {
  // Same tick base as the host's clock: both count from one start.
  const std::uint64_t host = link_.clock_.MonotonicMicros() / 1000;
  const std::uint64_t mine = MonotonicMicros() / 1000;
  // Adds how many whole milliseconds the adapter's timeline is ahead of the host's to the host's
  // tick count.
  return link_.clock_.TickCount() + static_cast<std::uint32_t>(mine > host ? mine - host : 0);
}

std::chrono::system_clock::time_point LinkModel::AdapterTimeClock::Now() {
  const std::uint64_t host = link_.clock_.MonotonicMicros();
  const std::uint64_t mine = MonotonicMicros();
  const std::uint64_t ahead = mine > host ? mine - host : 0;
  return link_.clock_.Now() + std::chrono::microseconds(ahead);
}

}  // namespace quorix::sim
