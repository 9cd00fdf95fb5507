#pragma once
// Time and traffic on the adapter's USB link. Bytes cross the serial side of the USB bridge at
// the baud rate the host configured (10 bits a byte, 8N1); what the adapter sends reaches the host
// one latency-timer flush plus one USB frame after its last byte, so every read that has to wait
// for the adapter costs a turnaround. Writes never move the host's clock (FT_Write returns once
// the bytes are queued); reads move it to the moment their bytes are there, or to the time-out.
//
// The adapter runs on its own timeline (nanoseconds, never behind the host clock); TargetClock()
// shows that timeline to the virtual ECU, so the target sees the time at which each frame or
// line change really happens, even while the host's clock waits at the start of an exchange.

#include <cstdint>
#include <vector>

#include "platform/Clock.h"

namespace quorix::sim {

struct LinkCounters {
  std::uint64_t writes = 0;          // FT_Write calls
  std::uint64_t reads = 0;           // FT_Read calls
  std::uint64_t bytesToAdapter = 0;  // bytes the host wrote
  std::uint64_t bytesToHost = 0;     // bytes the host read
  std::uint64_t roundTrips = 0;      // reads that had to wait for the adapter
  std::uint64_t waitedMicros = 0;    // host time spent inside reads
  std::uint64_t droppedToHost = 0;   // reply bytes lost (receive buffer overflow, injected faults)
};

// What happens to the reply bytes of the exchange that is being written (injected faults).
enum class ReplyFault : std::uint8_t { kNone, kDrop, kCorruptLast, kLate };

class LinkModel {
public:
  // The adapter's own serial rate: the host must configure the bridge to match it.
  static constexpr std::uint32_t kAdapterBaud = 375000;
  static constexpr std::uint64_t kUsbFrameNs = 125000;
  // Bytes the bridge and its driver hold for the host before new ones are lost.
  static constexpr std::size_t kReceiveCapacity = 256 * 1024;

  explicit LinkModel(VirtualClock& clock);

  VirtualClock& HostClock() { return clock_; }
  Clock& TargetClock() { return targetClock_; }
  std::uint64_t HostNowNs() const { return clock_.MonotonicMicros() * 1000; }

  // Configuration from the D2XX calls.
  void SetBaud(std::uint32_t baud);
  std::uint32_t Baud() const { return baud_; }
  void SetLatencyTimerMs(std::uint8_t ms) { latencyNs_ = static_cast<std::uint64_t>(ms) * 1000000 + kUsbFrameNs; }
  std::uint64_t ByteNs() const { return byteNs_; }

  // Host to adapter: when the next byte written now is complete at the adapter's input.
  std::uint64_t NextInboundArrivalNs();

  // Adapter to host: one byte leaves the adapter at `atNs`.
  void EmitToHost(std::uint8_t byte, std::uint64_t atNs);

  // The adapter's current modelled time, for the target's clock.
  void SetAdapterNow(std::uint64_t ns) { adapterNowNs_ = ns; }
  std::uint64_t AdapterNowNs() const;

  // FT_Read: up to `count` bytes within `timeoutMs` (0: no time-out) of host time.
  std::uint32_t Read(std::uint8_t* destination, std::uint32_t count, std::uint32_t timeoutMs);
  // FT_Purge(RX): bytes that have reached the bridge are discarded; bytes still on the wire are not.
  void PurgeReceive();
  void ClearReceive();

  // Injected faults on the replies of one exchange (one host write).
  void BeginExchange(ReplyFault fault, std::uint64_t lateNs);
  void EndExchange();

  LinkCounters& Counters() { return counters_; }
  const LinkCounters& Counters() const { return counters_; }

private:
  class AdapterTimeClock final : public Clock {
  public:
    explicit AdapterTimeClock(LinkModel& link) : link_(link) {}
    std::uint32_t TickCount() override;
    std::uint64_t MonotonicMicros() override { return link_.AdapterNowNs() / 1000; }
    std::chrono::system_clock::time_point Now() override;
    void Sleep(std::uint32_t milliseconds) override { link_.clock_.Sleep(milliseconds); }

  private:
    LinkModel& link_;
  };

  void AdvanceHostTo(std::uint64_t ns);
  void Compact();

  VirtualClock& clock_;
  AdapterTimeClock targetClock_{*this};
  std::uint32_t baud_ = 9600;
  std::uint64_t byteNs_ = 0;
  std::uint64_t latencyNs_ = 16000000 + kUsbFrameNs;
  std::uint64_t inboundFreeNs_ = 0;
  std::uint64_t outboundFreeNs_ = 0;
  std::uint64_t adapterNowNs_ = 0;

  std::vector<std::uint8_t> rxBytes_;
  std::vector<std::uint64_t> rxArrivalNs_;
  std::size_t rxHead_ = 0;

  ReplyFault fault_ = ReplyFault::kNone;
  std::uint64_t lateNs_ = 0;
  bool exchangeEmitted_ = false;
  std::size_t exchangeLast_ = 0;

  LinkCounters counters_;
};

}  // namespace quorix::sim
