#include "sim/ecu/MemoryController.h"

#include "sim/ecu/RegisterLanes.h"

namespace quorix::sim {

namespace {

unsigned PortBytes(std::uint32_t br) {
  switch (br & MemoryController::kBrPortSize) {
    case 0x400:
      return 1;
    case 0x800:
      return 2;
    default:
      return 4;  // 0x000; 0xC00 is reserved and taken as 32-bit
  }
}

std::uint32_t Ones(unsigned bytes) {
  return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

// Shift of the lanes a naturally aligned `width`-byte access at `offset` uses on its port.
unsigned PortLaneShift(std::uint32_t offset, unsigned width, unsigned portBytes) {
  return 8 * (portBytes - (offset % portBytes) - width);
}

// A narrow store's data as the bus interface drives it: repeated on every lane of the port.
std::uint32_t Replicate(std::uint32_t value, unsigned width, unsigned portBytes) {
  std::uint32_t v = value & Ones(width);
  for (unsigned have = width; have < portBytes; have *= 2) v |= v << (8 * have);
  return v;
}

}  // namespace

void MemoryController::Reset(const std::array<std::uint32_t, 4>& br, const std::array<std::uint32_t, 4>& orValues) {
  br_ = br;
  or_ = orValues;
}

bool MemoryController::ReadRegister(std::uint32_t offset, unsigned width, std::uint32_t& value) const {
  const unsigned n = (offset >> 3) & 3;
  const std::uint32_t reg = (offset & 4) ? or_[n] : br_[n];
  value = ExtractLanes(reg, offset, width);
  return true;
}

bool MemoryController::WriteRegister(std::uint32_t offset, std::uint32_t value, unsigned width) {
  const unsigned n = (offset >> 3) & 3;
  std::uint32_t& reg = (offset & 4) ? or_[n] : br_[n];
  reg = MergeLanes(reg, offset, width, value);
  return true;
}

MemoryController::Window MemoryController::Decode(std::uint32_t address) const {
  for (unsigned n = 0; n < 4; ++n) {
    if (!(br_[n] & kBrValid)) continue;
    const std::uint32_t mask = or_[n] & kAddressMask;
    if (((address ^ br_[n]) & mask) == 0) return Window{static_cast<int>(n), address & ~mask, PortBytes(br_[n])};
  }
  return Window{};
}

bool MemoryController::Read(std::uint32_t address, unsigned width, std::uint32_t& value) {
  const Window w = Decode(address);
  if (w.chipSelect < 0) return false;
  BusDevice* device = devices_[static_cast<unsigned>(w.chipSelect)];
  if (device == nullptr) {
    value = Ones(width);
    return true;
  }
  if (width <= w.portBytes) {
    // The device drives the whole port; a narrower read takes its own lanes (a byte at an odd
    // address of a 16-bit port comes in on D8..D15).
    value = (device->Read(w.offset, w.portBytes) >> PortLaneShift(w.offset, width, w.portBytes)) & Ones(width);
    return true;
  }
  std::uint32_t assembled = 0;
  for (unsigned done = 0; done < width; done += w.portBytes)
    assembled = (assembled << (8 * w.portBytes)) | device->Read(w.offset + done, w.portBytes);
  value = assembled;
  return true;
}

bool MemoryController::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  const Window w = Decode(address);
  if (w.chipSelect < 0) return false;
  if (br_[static_cast<unsigned>(w.chipSelect)] & kBrWriteProtect) return false;  // write-protected window
  BusDevice* device = devices_[static_cast<unsigned>(w.chipSelect)];
  if (device == nullptr) return true;
  if (width <= w.portBytes) {
    device->Write(w.offset, Replicate(value, width, w.portBytes), w.portBytes,
                  Ones(width) << PortLaneShift(w.offset, width, w.portBytes));
    return true;
  }
  const std::uint32_t portMask = Ones(w.portBytes);
  for (unsigned done = 0; done < width; done += w.portBytes) {
    const unsigned shift = 8 * (width - done - w.portBytes);
    device->Write(w.offset + done, (value >> shift) & portMask, w.portBytes, portMask);
  }
  return true;
}

}  // namespace quorix::sim
