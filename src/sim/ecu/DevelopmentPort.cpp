/*
 * Bit-at-a-time path of the development port's shift register, for bytes that do not fit the fast
 * cases in ShiftByte. Each DSCK clock moves the frame phase on and shifts one bit in and one bit
 * out, most significant bit first.
 */
#include "sim/ecu/DevelopmentPort.h"

namespace quorix::sim {

std::uint8_t DevelopmentPort::ShiftBits(std::uint8_t dsdi) {
  std::uint8_t out = 0;
  for (int bit = 7; bit >= 0; --bit) {
    const bool in = (dsdi >> bit) & 1;
    // While the port is not listening, every bit shifts out high and the input bit is dropped.
    bool level = true;
    if (listening_) {
      switch (phase_) {
        case Phase::kIdle:
          level = false;  // ready
          if (in) {
            phase_ = Phase::kMode;
            // The output is captured at the start bit, so a LoadOutput during a frame only reaches
            // the next frame.
            txStatus_ = outStatus_;
            tx_ = outData_;
          }
          break;
        case Phase::kMode:
          mode_ = in;
          level = (txStatus_ & 2) != 0;
          phase_ = Phase::kControl;
          break;
        case Phase::kControl:
          control_ = in;
          level = (txStatus_ & 1) != 0;
          phase_ = Phase::kData;
          remaining_ = mode_ ? 7 : 32;
          rx_ = 0;
          break;
        case Phase::kData:
          level = (tx_ >> 31) != 0;
          tx_ <<= 1;
          rx_ = (rx_ << 1) | (in ? 1u : 0u);
          if (--remaining_ == 0) Complete();
          break;
      }
    }
    out = static_cast<std::uint8_t>((out << 1) | (level ? 1 : 0));
  }
  return out;
}

}  // namespace quorix::sim
