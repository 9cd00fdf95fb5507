#pragma once
// A live target made of three images that records every read the identification makes.
// Chunk reads copy 4096 bytes from the image (0xFF past its end, as an erased or absent chip
// reads) and fail at or after the end; listed addresses fail on purpose.

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "FamilyFixtures.h"
#include "identification/LiveSource.h"

namespace quorix::testing {

struct ChunkRead {
  Space space;
  std::uint32_t address;
  bool operator==(const ChunkRead&) const = default;
};

inline void PrintTo(const ChunkRead& read, std::ostream* os) {
  *os << (read.space == Space::Int   ? "int"
          : read.space == Space::Ext ? "ext"
                                     : "ser")
      << " 0x" << std::hex << read.address << std::dec;
}

struct SerialRead {
  std::uint32_t address;
  std::uint32_t length;
  bool operator==(const SerialRead&) const = default;
};

inline void PrintTo(const SerialRead& read, std::ostream* os) {
  *os << "ser 0x" << std::hex << read.address << std::dec << " (" << read.length << " bytes)";
}

class RecordingLiveTarget {
public:
  explicit RecordingLiveTarget(EcuImages images) : images_(std::move(images)) {}

  LiveReads Reads() {
    return LiveReads{
        [this](std::uint32_t address, std::uint8_t* buffer) { return Chunk(Space::Int, address, buffer); },
        [this](std::uint32_t offset, std::uint8_t* buffer) { return Chunk(Space::Ext, offset, buffer); },
        [this](std::uint32_t address, std::uint32_t length, std::uint8_t* out) {
          serialReads.push_back({address, length});
          if (failSerial || std::uint64_t{address} + length > images_.ser.size()) return false;
          std::copy_n(images_.ser.begin() + address, length, out);
          return true;
        },
    };
  }

  std::vector<ChunkRead> chunkReads;
  std::vector<SerialRead> serialReads;
  std::set<std::pair<Space, std::uint32_t>> failingChunks;
  bool failSerial = false;

private:
  bool Chunk(Space space, std::uint32_t address, std::uint8_t* buffer) {
    chunkReads.push_back({space, address});
    const std::vector<std::uint8_t>& image = images_.Of(space);
    if (failingChunks.contains({space, address}) || address >= image.size()) return false;
    const std::size_t available = std::min<std::size_t>(4096, image.size() - address);
    std::fill_n(buffer, 4096, 0xFF);
    std::copy_n(image.begin() + address, available, buffer);
    return true;
  }

  EcuImages images_;
};

}  // namespace quorix::testing
