#pragma once
// Where the signature lists and the information rules take their bytes from: the three
// memories of an ECU, either as stored images or read from the live target on demand.
// A source is used by one evaluation on one thread and thrown away afterwards.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorix {

// int = internal flash address, ext = offset from the external flash's base address,
// ser = serial EEPROM address.
enum class Space : std::uint8_t { Int, Ext, Ser };

// A live read starts at the first byte it is asked for unless a table names another start.
inline constexpr std::uint32_t kReadAtAddress = 0xFFFFFFFFu;

class MemorySource {
public:
  virtual ~MemorySource() = default;

  // Makes [address, address + length) available as far as possible. A live source reads what
  // it does not hold yet, starting at `readStart` (kReadAtAddress: at `address`); an image
  // source has everything already.
  virtual void Load(Space space, std::uint32_t address, std::uint32_t length, std::uint32_t readStart) = 0;
  // The bytes at [address, address + length) when every one of them is available (inside the
  // image, or read successfully), else nullptr. Never reads.
  virtual const std::uint8_t* Bytes(Space space, std::uint32_t address, std::uint32_t length) const = 0;
  // Some byte of [address, address + length) could not be read (as opposed to lying outside the
  // memory): what a test or copy there would have given is not known.
  virtual bool Unreadable(Space /*space*/, std::uint32_t /*address*/, std::uint64_t /*length*/) const { return false; }
};

// The text's bytes equal the memory at `address` (loading them first). Bytes that are not
// available make the test fail.
bool MatchText(MemorySource& memory, Space space, std::uint32_t address, std::string_view text,
               std::uint32_t readStart = kReadAtAddress);

// The first start s with first <= s and s + size - 1 <= last where the text lies. The whole
// window from min(readStart, first) to last is loaded before the scan.
std::optional<std::uint32_t> SearchText(MemorySource& memory, Space space, std::uint32_t first, std::uint32_t last,
                                        std::string_view text, std::uint32_t readStart = kReadAtAddress);

}  // namespace quorix
