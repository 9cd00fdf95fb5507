// The profiles' chips seen from the microcontroller's side, as a host would reach them: the
// external flash through the chip select the board puts it on, the serial EEPROM through the
// port pin that selects it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/SimHelpers.h"

namespace quorix::sim::test {
namespace {

using testing::Build;
using testing::MemoryOf;
using testing::ParamName;
using testing::ProfileNamesWhere;

constexpr std::uint32_t kBr0 = 0x2FC100;
constexpr std::uint32_t kSgpioDt1 = 0x2FC024;
constexpr std::uint32_t kSgpioCr = 0x2FC02C;
constexpr std::uint32_t kPortQs = 0x305014;
constexpr std::uint32_t kPqsPar = 0x305016;

// Supply on and reset released: the chip selects hold the board's reset values.
VirtualMpc5xx& PoweredMcu(Simulator& sim) {
  sim.Ecu().SetSupply(true);
  sim.Ecu().SetReset(false);
  return sim.Ecu().Mcu();
}

std::uint32_t ViewWord(const std::vector<std::uint8_t>& view, std::uint32_t at, unsigned width) {
  std::uint32_t v = 0;
  for (unsigned k = 0; k < width; ++k) v = (v << 8) | view[at + k];
  return v;
}

// Offsets worth reading: the start of the chip and every planted text.
std::vector<std::uint32_t> Probes(const ProfileFacts& f, unsigned width) {
  std::vector<std::uint32_t> at = {0};
  for (const auto& p : f.plants)
    if (p.memory == Memory::kExternal) at.push_back(p.address & ~(width - 1));
  return at;
}

std::vector<std::string> ProfilesWithChip(bool wantMpc555) {
  return ProfileNamesWhere(
      [&](const ProfileFacts& f) { return !f.chip.empty() && (f.mcu == McuModel::kMpc555) == wantMpc555; });
}

// MPC555 boards: the host opens a 1 MB, 16-bit window at 0x800000 on one chip select after the
// other; only the board's own chip select shows the flash.
class Mpc555Flash : public ::testing::TestWithParam<std::string> {};

TEST_P(Mpc555Flash, AnswersOnlyOnItsOwnChipSelect) {
  auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const auto& f = sim->Facts();
  auto& mcu = PoweredMcu(*sim);
  const auto view = sim->ExternalWiring()->MicrocontrollerView();
  for (unsigned cs = 0; cs < 4; ++cs) {
    for (unsigned n = 0; n < 4; ++n) {
      ASSERT_TRUE(mcu.BusWrite(kBr0 + 8 * n, n == cs ? 0x00800809u : 0u, 4));
      ASSERT_TRUE(mcu.BusWrite(kBr0 + 8 * n + 4, n == cs ? 0xFFF00930u : 0u, 4));
    }
    for (std::uint32_t at : Probes(f, 2)) {
      std::uint32_t value = 0;
      ASSERT_TRUE(mcu.BusRead(0x800000 + at, 2, value));
      if (cs == f.chipSelect)
        EXPECT_EQ(value, ViewWord(view, at, 2)) << "CS" << cs << " at 0x" << std::hex << at;
      else
        EXPECT_EQ(value, 0xFFFFu) << "CS" << cs << " must be empty";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, Mpc555Flash, ::testing::ValuesIn(ProfilesWithChip(true)), ParamName);

// MPC56x boards: the window the boot code left, at the profile's base; where its valid bit was
// left clear, nothing answers until it is set.
class Mpc56xFlash : public ::testing::TestWithParam<std::string> {};

TEST_P(Mpc56xFlash, SitsInTheWindowTheBootCodeLeft) {
  auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const auto& f = sim->Facts();
  auto& mcu = PoweredMcu(*sim);
  const unsigned width = sim->ExternalChip()->WordBytes();
  const std::uint32_t br = mcu.ChipSelects().Br(f.chipSelect);
  EXPECT_EQ(br & 0xFFFF8000u, f.chipBase);
  EXPECT_EQ(br & MemoryController::kBrPortSize, width == 2 ? 0x800u : 0u);
  if (!f.chipSelectValid) {
    std::uint32_t value = 0;
    EXPECT_FALSE(mcu.BusRead(f.chipBase, 4, value)) << "no chip select decodes the flash yet";
    ASSERT_TRUE(mcu.BusWrite(kBr0 + 8 * f.chipSelect, br | MemoryController::kBrValid, 4));
  }
  const auto view = sim->ExternalWiring()->MicrocontrollerView();
  for (std::uint32_t at : Probes(f, 4)) {
    std::uint32_t value = 0;
    ASSERT_TRUE(mcu.BusRead(f.chipBase + at, 4, value));
    EXPECT_EQ(value, ViewWord(view, at, 4)) << "at 0x" << std::hex << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, Mpc56xFlash, ::testing::ValuesIn(ProfilesWithChip(false)), ParamName);

// The serial EEPROM clocked through the microcontroller's pins, one pin write per edge, as the
// host does it.
class PinSpi {
public:
  PinSpi(VirtualMpc5xx& mcu, std::uint16_t chipSelect) : mcu_(mcu), cs_(chipSelect) {
    if (cs_ == 0) {
      Modify(kSgpioDt1, 0x8000, true);
      Modify(kSgpioCr, 0x2000, true);
    }
    port_ = static_cast<std::uint16_t>(cs_ | 0x0006);
    EXPECT_TRUE(mcu_.BusWrite(kPqsPar, port_, 2));
    Put();
  }

  std::vector<std::uint8_t> Read(std::uint32_t address, std::size_t count) {
    Select(true);
    for (std::uint8_t b :
         {std::uint8_t{0x03}, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)})
      Transfer(b);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) bytes.push_back(Transfer(0xFF));
    Select(false);
    return bytes;
  }

private:
  void Modify(std::uint32_t reg, std::uint32_t bit, bool set) {
    std::uint32_t v = 0;
    ASSERT_TRUE(mcu_.BusRead(reg, 4, v));
    ASSERT_TRUE(mcu_.BusWrite(reg, set ? v | bit : v & ~bit, 4));
  }
  void Put() { ASSERT_TRUE(mcu_.BusWrite(kPortQs, port_, 2)); }
  void Select(bool on) {
    if (cs_ == 0) Modify(kSgpioDt1, 0x8000, !on);
    port_ = static_cast<std::uint16_t>(on ? port_ & ~cs_ : port_ | cs_);
    Put();
  }
  std::uint8_t Transfer(std::uint8_t out) {
    std::uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      port_ = static_cast<std::uint16_t>((port_ & ~0x0006) | ((out >> bit) & 1 ? 0x0002 : 0));
      Put();
      std::uint32_t pins = 0;
      EXPECT_TRUE(mcu_.BusRead(kPortQs, 2, pins));
      in = static_cast<std::uint8_t>((in << 1) | (pins & 1));
      port_ |= 0x0004;
      Put();
    }
    return in;
  }

  VirtualMpc5xx& mcu_;
  std::uint16_t cs_;
  std::uint16_t port_ = 0;
};

class SerialEeprom : public ::testing::TestWithParam<std::string> {};

TEST_P(SerialEeprom, AnswersOnTheFamilysChipSelectWithThePlantedBytes) {
  auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const auto& f = sim->Facts();
  PinSpi spi(PoweredMcu(*sim), f.serialChipSelect);
  const auto contents = MemoryOf(*sim, Memory::kEeprom);
  EXPECT_EQ(spi.Read(0, 64), std::vector<std::uint8_t>(contents.begin(), contents.begin() + 64));
  for (const auto& p : f.plants) {
    if (p.memory != Memory::kEeprom) continue;
    const auto bytes = spi.Read(p.address, p.bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), p.bytes);
  }
}

TEST_P(SerialEeprom, StaysSilentOnTheOtherChipSelects) {
  auto sim = Build(GetParam());
  ASSERT_NE(sim, nullptr);
  const auto& f = sim->Facts();
  auto& mcu = PoweredMcu(*sim);
  for (std::uint16_t cs : {std::uint16_t{0x0008}, std::uint16_t{0x0010}, std::uint16_t{0x0040}}) {
    if (cs == f.serialChipSelect) continue;
    PinSpi spi(mcu, cs);
    EXPECT_EQ(spi.Read(0, 16), std::vector<std::uint8_t>(16, 0xFF)) << "PCS mask 0x" << std::hex << cs;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SerialEeprom,
                         ::testing::ValuesIn(ProfileNamesWhere([](const ProfileFacts& f) { return f.eepromFitted; })),
                         ParamName);

}  // namespace
}  // namespace quorix::sim::test
