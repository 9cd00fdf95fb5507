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
    if (phase_ == Phase::kIdle && (dsdi & 0xFC) == 0x04) {
      // Five idle bits, the start bit, mode and control: ready, then the two status bits.
      txStatus_ = outStatus_;
      tx_ = outData_;
      mode_ = (dsdi & 0x02) != 0;
      control_ = (dsdi & 0x01) != 0;
      phase_ = Phase::kData;
      remaining_ = mode_ ? 7 : 32;
      rx_ = 0;
      return static_cast<std::uint8_t>(txStatus_ & 0x03);
    }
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

  // Five bytes in a row: a header byte (idle bits, start, mode, control) and four data bytes take
  // the 32-bit frame in one go; anything else goes byte by byte. Same as five ShiftByte calls.
  void ShiftFrame(const std::uint8_t dsdi[5], std::uint8_t dsdo[5]) {
    if (!listening_ || phase_ != Phase::kIdle || (dsdi[0] & 0xFE) != 0x04) {
      for (int i = 0; i < 5; ++i) dsdo[i] = ShiftByte(dsdi[i]);
      return;
    }
    control_ = (dsdi[0] & 0x01) != 0;
    mode_ = false;
    dsdo[0] = static_cast<std::uint8_t>(outStatus_ & 0x03);
    txStatus_ = outStatus_;
    const std::uint32_t out = outData_;
    for (int i = 0; i < 4; ++i) dsdo[1 + i] = static_cast<std::uint8_t>(out >> (24 - 8 * i));
    rx_ = (std::uint32_t{dsdi[1]} << 24) | (std::uint32_t{dsdi[2]} << 16) | (std::uint32_t{dsdi[3]} << 8) | dsdi[4];
    tx_ = 0;
    remaining_ = 0;
    Complete();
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
