#include "externalflash/Edc16Transform.h"

#include <array>

namespace quorix {

namespace {

// The permutation moves bits independently, so a word's image is the OR of the images of its
// two bytes: two lookups per word instead of sixteen bit tests.
struct ByteTables {
  std::array<std::uint16_t, 256> low;
  std::array<std::uint16_t, 256> high;
};

template <std::uint16_t (*Convert)(std::uint16_t)>
constexpr ByteTables MakeTables() {
  ByteTables t{};
  for (unsigned b = 0; b < 256; ++b) {
    t.low[b] = Convert(static_cast<std::uint16_t>(b));
    t.high[b] = Convert(static_cast<std::uint16_t>(b << 8));
  }
  return t;
}

constexpr ByteTables kEncode = MakeTables<Edc16EncodeWord>();
constexpr ByteTables kDecode = MakeTables<Edc16DecodeWord>();

void Convert(std::span<std::uint8_t> image, const ByteTables& t) {
  std::uint8_t* p = image.data();
  const std::size_t end = image.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < end; i += 2) {
    const std::uint16_t r = t.low[p[i]] | t.high[p[i + 1]];
    p[i] = static_cast<std::uint8_t>(r);
    p[i + 1] = static_cast<std::uint8_t>(r >> 8);
  }
}

}  // namespace

void Edc16Decode(std::span<std::uint8_t> image) { Convert(image, kDecode); }

void Edc16Encode(std::span<std::uint8_t> image) { Convert(image, kEncode); }

}  // namespace quorix
