// Every virtual ECU profile: it builds, its board is the hardware its facts name, and its
// memories hold the planted texts where the facts say, among code-like bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sim/boards/ProfileFacts.h"
#include "testkit/SimHelpers.h"

namespace quorix::sim::test {
namespace {

using testing::Build;
using testing::MemoryOf;
using testing::ParamName;
using testing::ProfileNamesWhere;

// The family numbers of the family table.
constexpr std::uint32_t kFamilyTable[] = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12,  13,
                                          20, 22, 32, 64, 65,  66,  67,  68,  69,  70,  71,  72,  73,
                                          96, 97, 98, 99, 100, 101, 129, 130, 131, 132, 133, 134, 135};

// Each table family must resolve to a profile with that family number. The five failure profiles
// carry family 0 and no signature plant. The total count is the table plus exactly those five, so
// no other profile exists, and family-14, absent from the table, finds nothing.
TEST(ProfileTable, EveryFamilyOfTheTableHasItsProfileAndTheFailureProfilesExist) {
  for (std::uint32_t family : kFamilyTable) {
    const auto* facts = FindProfile("family-" + std::to_string(family));
    ASSERT_NE(facts, nullptr) << family;
    EXPECT_EQ(facts->family, family);
  }
  for (const char* name : {"mpc555-unknown", "mpc555-plain-unknown", "mpc561-noflash", "unknown-part", "not-mpc500"}) {
    const auto* facts = FindProfile(name);
    ASSERT_NE(facts, nullptr) << name;
    EXPECT_EQ(facts->family, 0u) << name;
    EXPECT_TRUE(std::none_of(facts->plants.begin(), facts->plants.end(), [](const Plant& p) { return p.signature; }))
        << name;
  }
  EXPECT_EQ(Profiles().size(), std::size(kFamilyTable) + 5);
  EXPECT_EQ(FindProfile("family-14"), nullptr);
}

// Uniqueness uses the second member of set::insert, which is false for a repeat. Each description
// must be non-empty with no newline, and family-3's must contain both texts checked below.
TEST(ProfileTable, NamesAreUniqueAndEachHasAOneLineDescription) {
  std::set<std::string> seen;
  for (const auto& summary : ProfileNames()) {
    EXPECT_TRUE(seen.insert(summary.name).second) << summary.name;
    EXPECT_FALSE(summary.description.empty()) << summary.name;
    EXPECT_EQ(summary.description.find('\n'), std::string::npos) << summary.name;
  }
  const auto names = ProfileNames();
  const auto bmw = std::find_if(names.begin(), names.end(), [](const auto& s) { return s.name == "family-3"; });
  ASSERT_NE(bmw, names.end());
  EXPECT_NE(bmw->description.find("EDC16 Bmw"), std::string::npos) << bmw->description;
  EXPECT_NE(bmw->description.find("CS3"), std::string::npos) << bmw->description;
}

// The boards must not all look alike, or a host that assumes one chip select, one EPEE pin or
// one chip passes by luck.
TEST(ProfileTable, BoardsVaryWhereTheHostMustSearch) {
  // Distinct values collected across family profiles; the sizes asserted after the loop demand
  // that much variety.
  std::set<unsigned> edc16ChipSelects;
  std::set<EpeeWiring> mpc555Epee, mpc563Epee;
  std::set<std::string_view> mpc561Chips;
  bool mpc563NeedsBusOpened = false;
  for (const auto& f : Profiles()) {
    // Failure profiles are skipped so they add no variety.
    if (f.family == 0) continue;
    if (f.mcu == McuModel::kMpc555 && f.chip == "Am29BL802C" && f.wiring == FlashDataLines::Edc16)
      edc16ChipSelects.insert(f.chipSelect);
    if (f.mcu == McuModel::kMpc555) mpc555Epee.insert(f.epee);
    if (f.mcu == McuModel::kMpc563) mpc563Epee.insert(f.epee);
    if (f.mcu == McuModel::kMpc561) mpc561Chips.insert(f.chip);
    if (f.mcu == McuModel::kMpc563 && !f.chipSelectValid) mpc563NeedsBusOpened = true;
  }
  // Requires four distinct chip selects for that chip on boards with Edc16 data lines, at least
  // three EPEE wirings on MPC555, exactly two on MPC563, the first MPC561 chip with either second
  // variant, and at least one MPC563 whose chip select starts invalid.
  EXPECT_EQ(edc16ChipSelects.size(), 4u);
  EXPECT_GE(mpc555Epee.size(), 3u);
  EXPECT_EQ(mpc563Epee.size(), 2u);
  EXPECT_TRUE(mpc561Chips.count("M58BW016DB") &&
              (mpc561Chips.count("Am29BDD160G") || mpc561Chips.count("Am29BDD160G-B")));
  EXPECT_TRUE(mpc563NeedsBusOpened);
}

class EveryProfile : public ::testing::TestWithParam<std::string> {
protected:
  // Dereferences FindProfile unchecked, so it relies on the parameter naming an existing profile.
  const ProfileFacts& Facts() const { return *FindProfile(GetParam()); }
};

TEST_P(EveryProfile, BuildsWithTheHardwareItsFactsName) {
  const auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const ProfileFacts& f = Facts();
  // Pointer equality: the simulator must hold the very facts object the table returns.
  EXPECT_EQ(&sim->Facts(), &f);

  // Internal flash is 0x70000 bytes on MPC555, 0x80000 on MPC563 and none on other models. PVR and
  // part number fall back to the per-model defaults below when the facts leave them unset, and the
  // part number is IMMR's top byte.
  const std::size_t flash = f.mcu == McuModel::kMpc555 ? 0x70000 : f.mcu == McuModel::kMpc563 ? 0x80000 : 0;
  EXPECT_EQ(sim->Ecu().InternalFlash().size(), flash);
  EXPECT_EQ(sim->Ecu().Mcu().Core().PeekSpr(PowerPcDebugCore::kSprPvr), f.pvr.value_or(0x00020020u));
  const std::uint32_t part = f.partNumber.value_or(f.mcu == McuModel::kMpc555   ? 0x30
                                                   : f.mcu == McuModel::kMpc561 ? 0x35
                                                                                : 0x36);
  EXPECT_EQ(sim->Ecu().Mcu().Core().Immr() >> 24, part);

  if (f.chip.empty()) {
    EXPECT_EQ(sim->ExternalChip(), nullptr);
  } else {
    ASSERT_NE(sim->ExternalChip(), nullptr);
    ASSERT_NE(sim->ExternalWiring(), nullptr);
    // The chip's name need only be a prefix of the facts' chip name, so a suffixed variant still
    // matches.
    EXPECT_EQ(f.chip.substr(0, sim->ExternalChip()->Name().size()), sim->ExternalChip()->Name());
    EXPECT_EQ(sim->ExternalWiring()->Lines(), f.wiring);
  }

  const auto& eeprom = sim->Ecu().Description().eeprom;
  if (f.eepromFitted) {
    EXPECT_EQ(sim->Eeprom().size(), f.serialSize);
    // A nonzero serialChipSelect is a PORTQS PCS mask; zero means the SGPIO data pin selects the
    // chip, and no mask is compared then.
    EXPECT_EQ(eeprom.chipSelect, f.serialChipSelect ? EepromChipSelect::kPortQsPcs : EepromChipSelect::kSgpioD16);
    if (f.serialChipSelect) {
      EXPECT_EQ(eeprom.pcsMask, f.serialChipSelect);
    }
  } else {
    EXPECT_TRUE(sim->Eeprom().empty());
  }
}

TEST_P(EveryProfile, MemoriesHoldEveryPlantWhereTheFactsSay) {
  const auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const Memory memories[] = {Memory::kInternal, Memory::kExternal, Memory::kEeprom};
  std::vector<std::uint8_t> views[3];
  for (auto m : memories) views[static_cast<int>(m)] = MemoryOf(*sim, m);

  // Later plants may lie over earlier ones (records over an erased area): check the final bytes.
  std::vector<std::vector<int>> owner(3);
  // owner holds, for each byte, the index of the last plant covering it, or -1. For example, plant
  // 0 filling 0..0xFF and plant 1 of four bytes at 0x10 leave 0x10..0x13 owned by plant 1, so
  // plant 0 is not checked there.
  for (int m = 0; m < 3; ++m) owner[m].assign(views[m].size(), -1);
  const auto plants = Facts().plants;
  for (std::size_t i = 0; i < plants.size(); ++i) {
    const Plant& p = plants[i];
    const auto m = static_cast<int>(p.memory);
    const std::size_t size = p.bytes.size() * p.repeat;
    // Bounds are checked before owner is written, so a plant outside its memory fails instead of
    // indexing past the vector.
    ASSERT_LE(p.address + size, views[m].size()) << "plant " << i << " lies outside its memory";
    for (std::size_t k = 0; k < size; ++k) owner[m][p.address + k] = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < plants.size(); ++i) {
    const Plant& p = plants[i];
    const auto m = static_cast<int>(p.memory);
    for (std::size_t k = 0; k < p.bytes.size() * p.repeat; ++k) {
      if (owner[m][p.address + k] != static_cast<int>(i)) continue;
      ASSERT_EQ(views[m][p.address + k], static_cast<std::uint8_t>(p.bytes[k % p.bytes.size()]))
          << "plant " << i << " \"" << p.bytes << "\" byte " << k;
    }
    // A searchLast of 0 means no search window. The window includes searchLast, hence the +1. A
    // miss makes std::search return the window's end, which differs from the plant's address, so
    // the check fails.
    if (p.searchLast) {
      // Readers that search take the first occurrence in the window: it must be the planted one.
      const auto& v = views[m];
      const auto first = v.begin() + p.searchFirst;
      const auto last = v.begin() + p.searchLast + 1;
      const auto hit = std::search(first, last, p.bytes.begin(), p.bytes.end());
      EXPECT_EQ(static_cast<std::uint32_t>(hit - v.begin()), p.address) << p.bytes;
    }
  }
}

TEST_P(EveryProfile, FamilyProfilesCarryTheirSignatureAndPlausibleNumbers) {
  const ProfileFacts& f = Facts();
  // Failure profiles return early; family profiles need at least one signature plant.
  const auto signatures = std::count_if(f.plants.begin(), f.plants.end(), [](const Plant& p) { return p.signature; });
  if (f.family == 0) {
    EXPECT_EQ(signatures, 0);
    return;
  }
  EXPECT_GE(signatures, 1);
  // Checks both the facts' info and the one ImageInfo derives from the facts. A software number
  // not starting 1037 is allowed only for the families listed, and a VIN must have 17 characters
  // except on family 134.
  const PlantedInfo* infos[] = {&f.info, &ImageInfo(f)};
  for (const PlantedInfo* info : infos) {
    if (!info->softwareNumber.empty() && info->softwareNumber.substr(0, 4) != "1037") {
      EXPECT_TRUE(f.family == 8 || f.family == 9 || f.family == 10 || f.family == 20 || f.family == 22 ||
                  f.family == 32 || f.family == 98 || f.family == 101 || f.family == 131 || f.family == 132)
          << "Bosch software numbers start 1037: " << info->softwareNumber;
    }
    if (!info->vin.empty() && f.family != 134) {
      EXPECT_EQ(info->vin.size(), 17u) << info->vin;
    }
  }
}

TEST_P(EveryProfile, ContentsLookLikeFirmwareAndAreTheSameOnEveryBuild) {
  const auto a = Build(GetParam());
  // Two builds of one profile must give byte-identical memories, EEPROM included.
  const auto b = Build(GetParam());
  ASSERT_TRUE(a && b);
  for (auto m : {Memory::kInternal, Memory::kExternal}) {
    const auto bytes = MemoryOf(*a, m);
    EXPECT_EQ(bytes, MemoryOf(*b, m));
    if (bytes.empty()) continue;
    std::size_t returns = 0, erased = 0;
    // Counts aligned words 4E 80 00 20, the blr the message names; there must be more than one per
    // 2 KiB, so 0x70000 bytes need over 224. Erased bytes must be more than 5% and less than half
    // of the memory.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
      if (bytes[i] == 0x4E && bytes[i + 1] == 0x80 && bytes[i + 2] == 0x00 && bytes[i + 3] == 0x20) ++returns;
    for (auto byte : bytes) erased += byte == 0xFF;
    EXPECT_GT(returns, bytes.size() / 2048) << "functions ending in blr";
    EXPECT_GT(erased, bytes.size() / 20);
    EXPECT_LT(erased, bytes.size() / 2);
  }
  const auto eeprom = MemoryOf(*a, Memory::kEeprom);
  if (!eeprom.empty()) {
    EXPECT_EQ(eeprom, MemoryOf(*b, Memory::kEeprom));
    // A fitted EEPROM must hold something besides 0xFF.
    EXPECT_NE(std::count(eeprom.begin(), eeprom.end(), 0xFF), static_cast<std::ptrdiff_t>(eeprom.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryProfile,
                         ::testing::ValuesIn(ProfileNamesWhere([](const ProfileFacts&) { return true; })), ParamName);

TEST(ProfileContents, ProfilesDoNotShareTheirCode) {
  const auto a = Build("family-1");
  const auto b = Build("family-2");
  ASSERT_TRUE(a && b);
  // Two different family profiles must not give identical internal flash.
  EXPECT_NE(MemoryOf(*a, Memory::kInternal), MemoryOf(*b, Memory::kInternal));
}

}  // namespace
}  // namespace quorix::sim::test
