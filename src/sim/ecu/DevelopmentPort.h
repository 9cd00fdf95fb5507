#pragma once
// The MPC5xx development port in its synchronous (DSCK-clocked) mode, at the level of its pins.
//
// In on DSDI, most significant bit first: idle 0s, a start bit 1, the mode and control bits, then
// 32 data bits (mode 0: CPU instruction or data) or 7 bits (mode 1: trap enable or port command).
// Out on DSDO on the same clocks: the ready level (0) up to and including the start bit, the two
// status bits while mode and control go in, then data. The port shifts in and out at once through
// one register, so what a frame shifts out is what the processing of the frame before it loaded.
// While the port is not listening (no supply, reset, a CPU frame waiting for a running core) DSDO
// stays high and DSDI is ignored.

#include <cstdint>

namespace quorix::sim {

class DevelopmentPort {
public:
  enum Status : std::uint8_t { kValid = 0, kSequencingError = 1, kInterrupt = 2, kNull = 3 };

  struct Frame {
    bool mode = false;
    bool control = false;
    std::uint32_t data = 0;  // 32 bits, or the 7-bit value for mode 1
  };

  // Gets each complete frame, once, after its last bit. It may reload the output and stop the
  // port listening from inside the call.
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void OnFrame(const Frame& frame) = 0;
  };

  explicit DevelopmentPort(Sink& sink) : sink_(sink) {}

  // Drops a frame in progress and waits for a start bit.
  void Reset() { phase_ = Phase::kIdle; }
  void SetListening(bool on) { listening_ = on; }
  bool Listening() const { return listening_; }
  // What the next frame shifts out. For a 7-bit frame the top 7 data bits come out.
  void LoadOutput(Status status, std::uint32_t data) {
    outStatus_ = status;
    outData_ = data;
  }

  // Eight DSCK clocks. The adapter's frames start on a byte's bit 2 and run in whole bytes, so
  // the common cases are handled a byte at a time; anything else goes bit by bit.
  std::uint8_t ShiftByte(std::uint8_t dsdi) {
    if (!listening_) return 0xFF;
    if (phase_ == Phase::kIdle && dsdi == 0) return 0x00;
    if (phase_ == Phase::kData && remaining_ >= 8) {
      const auto out = static_cast<std::uint8_t>(tx_ >> 24);
      tx_ <<= 8;
      rx_ = (rx_ << 8) | dsdi;
      remaining_ -= 8;
      if (remaining_ == 0) Complete();
      return out;
    }
    return ShiftBits(dsdi);
  }

private:
  enum class Phase : std::uint8_t { kIdle, kMode, kControl, kData };

  std::uint8_t ShiftBits(std::uint8_t dsdi);
  void Complete() {
    phase_ = Phase::kIdle;
    sink_.OnFrame(Frame{mode_, control_, rx_});
  }

  Sink& sink_;
  bool listening_ = false;
  Phase phase_ = Phase::kIdle;
  bool mode_ = false;
  bool control_ = false;
  unsigned remaining_ = 0;  // data bits still to come
  std::uint32_t rx_ = 0;
  std::uint32_t tx_ = 0;
  Status txStatus_ = kNull;
  Status outStatus_ = kNull;
  std::uint32_t outData_ = 0xFFFFFFFF;
};

}  // namespace quorix::sim
