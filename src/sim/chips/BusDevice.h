#pragma once
// What sits on one chip select of the microcontroller's external bus, seen from the bus side.
// The memory controller runs every access as cycles of the chip select's port size (BRx.PS: 8,
// 16 or 32 bits, `width` 1, 2 or 4 bytes) and hands each cycle here. `offset` is the byte address
// the access drives within the chip-select window; the cycle covers the port's lanes, the `width`
// bytes from `offset` rounded down to a multiple of `width`. Values are right-justified, the
// lowest address in the most significant byte.
//
// A store narrower than the port still drives every data line of it: its data repeats on all
// byte lanes (a halfword as OP0 OP1 OP0 OP1, a byte on every lane), and only the write enables
// (WEx) of the lanes it addresses are asserted. `strobed` has the bits of `value` on those lanes.

#include <cstdint>

namespace quorix::sim {

class BusDevice {
public:
  static constexpr std::uint32_t kAllLanes = 0xFFFFFFFF;

  virtual ~BusDevice() = default;
  virtual std::uint32_t Read(std::uint32_t offset, unsigned width) = 0;
  virtual void Write(std::uint32_t offset, std::uint32_t value, unsigned width, std::uint32_t strobed) = 0;
};

}  // namespace quorix::sim
