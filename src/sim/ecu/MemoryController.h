#pragma once
// The USIU memory controller: four chip selects BR0..3/OR0..3 at 0x2FC100 + 8n / 0x2FC104 + 8n.
// An external access goes to the lowest-numbered valid chip select whose window holds the
// address, as cycles of its port size (BRx.PS): a wider access is split, a narrower one still
// runs a full port cycle (reads take the addressed lanes; writes repeat their data on every lane
// and strobe only their own, see BusDevice.h). A window with nothing on it still gets its cycles
// terminated by the controller: reads float high, writes vanish. An address no chip select
// decodes ends in a transfer error.

#include <array>
#include <cstdint>

#include "sim/chips/BusDevice.h"

namespace quorix::sim {

class MemoryController {
public:
  static constexpr std::uint32_t kBrValid = 0x00000001;
  static constexpr std::uint32_t kBrWriteProtect = 0x00000100;
  static constexpr std::uint32_t kBrPortSize = 0x00000C00;   // 0x000 32-bit, 0x400 8-bit, 0x800 16-bit
  static constexpr std::uint32_t kAddressMask = 0xFFFF8000;  // BA in BRx, AM in ORx
  static constexpr std::uint32_t kRegisterBytes = 0x20;

  // The device stays owned by the caller and must outlive the controller's use of it.
  void Attach(unsigned chipSelect, BusDevice* device) { devices_[chipSelect & 3] = device; }
  void Reset(const std::array<std::uint32_t, 4>& br, const std::array<std::uint32_t, 4>& orValues);

  // Register block, `offset` from 0x2FC100.
  bool ReadRegister(std::uint32_t offset, unsigned width, std::uint32_t& value) const;
  bool WriteRegister(std::uint32_t offset, std::uint32_t value, unsigned width);

  // One naturally aligned access of `width` bytes on the external bus.
  bool Read(std::uint32_t address, unsigned width, std::uint32_t& value);
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width);

  std::uint32_t Br(unsigned n) const { return br_[n & 3]; }
  std::uint32_t Or(unsigned n) const { return or_[n & 3]; }

private:
  struct Window {
    int chipSelect = -1;
    std::uint32_t offset = 0;
    unsigned portBytes = 4;
  };
  Window Decode(std::uint32_t address) const;

  std::array<std::uint32_t, 4> br_{};
  std::array<std::uint32_t, 4> or_{};
  std::array<BusDevice*, 4> devices_{};
};

}  // namespace quorix::sim
