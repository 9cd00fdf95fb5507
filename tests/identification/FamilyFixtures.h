#pragma once
// One believable ECU per family: where its signature and its identity texts are planted in
// otherwise code-like images, and what identification and extraction must find there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "identification/FamilyIdentification.h"
#include "identification/InfoRules.h"
#include "identification/MemorySource.h"

namespace quorix::testing {

// The hardware a family runs on; it fixes the image sizes and the live identification path.
enum class Board : std::uint8_t { Mpc555NoExtFlash, Mpc555Edc16, Mpc555Plain, Mpc561, Mpc563 };

struct BoardShape {
  Board board;
  McuPart mcu;
  ExternalFlashState extFlash;
  std::size_t intSize;  // stored internal image (0: none)
  std::size_t extSize;  // stored external image (0: none)
  bool imageIsEdc16;
  bool imageIsMpc56x;
};
const BoardShape& ShapeOf(Board board);

struct PlantedBytes {
  Space space;
  std::uint32_t address;
  std::string_view bytes;
};

// BMW record tables: record i has its VIN head at block + 0x233 + 64 i, the VIN tail at
// + 0x201 + 64 i and four update bytes at + 0x20E + 64 i.
constexpr std::uint32_t Head(std::uint32_t block, std::uint32_t i) {
  return block + 0x233 + 64 * i;
}
constexpr std::uint32_t Tail(std::uint32_t block, std::uint32_t i) {
  return block + 0x201 + 64 * i;
}
constexpr std::uint32_t Update(std::uint32_t block, std::uint32_t i) {
  return block + 0x20E + 64 * i;
}

// The seven values in field order; an empty value is expected not to be found.
struct InfoValues {
  std::string_view hw{}, sw{}, vin{}, upg{}, spare{}, system{}, engine{};
  bool operator==(const InfoValues&) const = default;
};

struct FamilyFixture {
  std::uint32_t family;
  Board board;
  std::vector<PlantedBytes> signature;  // enough to identify the family
  std::vector<PlantedBytes> info;       // the identity texts
  InfoValues fromImages;
  InfoValues live;  // differs from fromImages only for families 6 and 132
};

const std::vector<FamilyFixture>& FamilyFixtures();
const FamilyFixture& FixtureOf(std::uint32_t family);

struct EcuImages {
  std::vector<std::uint8_t> ext;
  std::vector<std::uint8_t> intFlash;
  std::vector<std::uint8_t> ser;
  std::vector<std::uint8_t>& Of(Space space);
};

// Code-like filler (PowerPC-looking words) of the board's sizes and the family's serial EEPROM
// size, seeded by `seed`.
EcuImages CodeLikeImages(Board board, std::uint32_t family, std::uint32_t seed);
void PlantAll(EcuImages& images, const std::vector<PlantedBytes>& plants);
EcuImages ImagesOf(const FamilyFixture& fixture);

EcuInfoResult Expected(const InfoValues& values);
// Field by field, for readable failures.
std::string Describe(const EcuInfoResult& result);

}  // namespace quorix::testing
