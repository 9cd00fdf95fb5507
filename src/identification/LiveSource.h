#pragma once
// The three memories of the live target, read on demand through callbacks: 4096-byte chunk
// reads of the internal and external flash (the model's and the driver's ReadChunk) and range
// reads of the serial EEPROM. A block is read only when some requested byte has never been
// read; one read then serves every later request it covers. A failed read leaves its bytes
// unavailable (and is not repeated), so the tests on them fail and copies from them give
// nothing.

#include <cstdint>
#include <functional>
#include <vector>

#include "identification/MemorySource.h"

namespace quorix {

struct LiveReads {
  // 4096 bytes of internal flash from `address`.
  std::function<bool(std::uint32_t address, std::uint8_t* buffer4096)> intChunk;
  // 4096 bytes of external flash from `offset` (relative to the chip's base address).
  std::function<bool(std::uint32_t offset, std::uint8_t* buffer4096)> extChunk;
  // `length` bytes of serial EEPROM from `address`.
  std::function<bool(std::uint32_t address, std::uint32_t length, std::uint8_t* out)> serialRange;
};

class LiveSource final : public MemorySource {
public:
  static constexpr std::uint32_t kChunkSize = 4096;
  // Nothing above this address is ever read or held (the largest flash is 2 MB).
  static constexpr std::uint64_t kAddressLimit = 0x1000000;

  explicit LiveSource(LiveReads reads) : reads_(std::move(reads)) {}

  void Load(Space space, std::uint32_t address, std::uint32_t length, std::uint32_t readStart) override;
  const std::uint8_t* Bytes(Space space, std::uint32_t address, std::uint32_t length) const override;
  bool Unreadable(Space space, std::uint32_t address, std::uint64_t length) const override;

  // Reads this serial EEPROM range now; afterwards serial requests read nothing more, so bytes
  // outside the range stay unavailable.
  void LoadSerialRange(std::uint32_t address, std::uint32_t length);

private:
  enum : std::uint8_t { kNeverRead = 0, kReadFailed = 1, kRead = 2 };
  struct Shadow {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> state;
  };

  bool Attempted(Space space, std::uint64_t begin, std::uint64_t end) const;
  void Store(Space space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length, bool ok);
  void LoadChunks(Space space, std::uint32_t address, std::uint64_t end, std::uint32_t readStart);
  void ReadSerial(std::uint32_t address, std::uint32_t length);

  LiveReads reads_;
  Shadow shadows_[3];
  bool serialRangeFixed_ = false;
};

}  // namespace quorix
