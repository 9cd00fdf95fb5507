#pragma once
// Plain RAM on a chip select (tests, scratch memory on a board). Big-endian byte order: the
// byte at the cycle's first lane is the most significant byte of the cycle. Writes change only
// the strobed lanes, as the byte-enable inputs of a RAM do.

#include <cstdint>
#include <vector>

#include "sim/chips/BusDevice.h"

namespace quorix::sim {

class RamBusDevice final : public BusDevice {
public:
  // `sizeBytes` a power of two; offsets wrap at the size, as unconnected upper address lines do.
  explicit RamBusDevice(std::uint32_t sizeBytes, std::uint8_t fill = 0xFF) : bytes_(sizeBytes, fill) {}

  std::uint32_t Read(std::uint32_t offset, unsigned width) override {
    const std::uint32_t first = offset & ~(width - 1);
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | bytes_[(first + i) & Mask()];
    ++cycles_;
    return v;
  }
  void Write(std::uint32_t offset, std::uint32_t value, unsigned width, std::uint32_t strobed) override {
    const std::uint32_t first = offset & ~(width - 1);
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = 8 * (width - 1 - i);
      if ((strobed >> shift) & 0xFF) bytes_[(first + i) & Mask()] = static_cast<std::uint8_t>(value >> shift);
    }
    ++cycles_;
  }

  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  // Bus cycles seen so far (reads and writes).
  std::uint64_t Cycles() const { return cycles_; }

private:
  std::uint32_t Mask() const { return static_cast<std::uint32_t>(bytes_.size() - 1); }
  std::vector<std::uint8_t> bytes_;
  std::uint64_t cycles_ = 0;
};

}  // namespace quorix::sim
