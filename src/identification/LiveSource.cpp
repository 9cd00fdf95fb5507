#include "identification/LiveSource.h"

#include <algorithm>
#include <array>

namespace quorix {

void LiveSource::Load(Space space, std::uint32_t address, std::uint32_t length, std::uint32_t readStart) {
  const std::uint64_t end = std::uint64_t{address} + length;
  if (length == 0 || end > kAddressLimit || Attempted(space, address, end)) return;
  if (space == Space::Ser) {
    if (!serialRangeFixed_) ReadSerial(address, length);
    return;
  }
  LoadChunks(space, address, end, readStart);
}

void LiveSource::LoadChunks(Space space, std::uint32_t address, std::uint64_t end, std::uint32_t readStart) {
  const auto& read = space == Space::Int ? reads_.intChunk : reads_.extChunk;
  const std::uint32_t first = readStart == kReadAtAddress || readStart > address ? address : readStart;
  for (std::uint64_t block = first; block < end; block += kChunkSize) {
    const std::uint64_t blockEnd = block + kChunkSize;
    if (blockEnd <= address) continue;
    if (Attempted(space, std::max<std::uint64_t>(block, address), std::min(blockEnd, end))) continue;
    std::array<std::uint8_t, kChunkSize> buffer{};
    const auto start = static_cast<std::uint32_t>(block);
    const bool ok = read && read(start, buffer.data());
    Store(space, start, buffer.data(), kChunkSize, ok);
  }
}

void LiveSource::ReadSerial(std::uint32_t address, std::uint32_t length) {
  std::vector<std::uint8_t> buffer(length, 0);
  const bool ok = reads_.serialRange && reads_.serialRange(address, length, buffer.data());
  Store(Space::Ser, address, buffer.data(), length, ok);
}

void LiveSource::LoadSerialRange(std::uint32_t address, std::uint32_t length) {
  if (length != 0 && std::uint64_t{address} + length <= kAddressLimit) ReadSerial(address, length);
  serialRangeFixed_ = true;
}

bool LiveSource::Attempted(Space space, std::uint64_t begin, std::uint64_t end) const {
  const Shadow& shadow = shadows_[static_cast<int>(space)];
  if (end > shadow.state.size()) return false;
  return std::none_of(shadow.state.begin() + static_cast<std::ptrdiff_t>(begin),
                      shadow.state.begin() + static_cast<std::ptrdiff_t>(end),
                      [](std::uint8_t s) { return s == kNeverRead; });
}

void LiveSource::Store(Space space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length, bool ok) {
  Shadow& shadow = shadows_[static_cast<int>(space)];
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, kAddressLimit);
  if (end > shadow.state.size()) {
    shadow.state.resize(end, kNeverRead);
    shadow.bytes.resize(end, 0);
  }
  for (std::uint64_t a = address; a < end; ++a) {
    if (ok) {
      shadow.bytes[a] = data[a - address];
      shadow.state[a] = kRead;
    } else if (shadow.state[a] == kNeverRead) {
      shadow.state[a] = kReadFailed;
    }
  }
}

bool LiveSource::Unreadable(Space space, std::uint32_t address, std::uint64_t length) const {
  const Shadow& shadow = shadows_[static_cast<int>(space)];
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, shadow.state.size());
  for (std::uint64_t a = address; a < end; ++a)
    if (shadow.state[a] == kReadFailed) return true;
  return false;
}

const std::uint8_t* LiveSource::Bytes(Space space, std::uint32_t address, std::uint32_t length) const {
  const Shadow& shadow = shadows_[static_cast<int>(space)];
  const std::uint64_t end = std::uint64_t{address} + length;
  if (length == 0 || end > shadow.state.size()) return nullptr;
  const bool all = std::all_of(shadow.state.begin() + address, shadow.state.begin() + static_cast<std::ptrdiff_t>(end),
                               [](std::uint8_t s) { return s == kRead; });
  return all ? shadow.bytes.data() + address : nullptr;
}

}  // namespace quorix
