// The real adapter driver on a simulator built from a profile: one board of each microcontroller
// class opens, powers up into debug mode and answers word reads with its memories.

#include <gtest/gtest.h>

#include <string>

#include "languages/Texts.h"
#include "testkit/SimHelpers.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::sim::test {
namespace {

using testing::Build;
using testing::MemoryOf;

struct SmokeCase {
  const char* profile;
  Memory memory;
  std::uint32_t base;    // where the memory starts in the microcontroller's address space
  std::uint32_t offset;  // a word holding a planted text
  const char* text;      // its first four bytes; null: any code word
};

class HostOnProfile : public ::testing::TestWithParam<SmokeCase> {};

std::uint32_t BigEndianWord(const std::vector<std::uint8_t>& bytes, std::uint32_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

TEST_P(HostOnProfile, OpensPowersOnAndReadsWords) {
  const SmokeCase c = GetParam();
  auto sim = Build(c.profile);
  ASSERT_NE(sim, nullptr);
  Texts texts;
  TUsb2bdm usb(sim->Device(), sim->HostClock(), texts);
  ASSERT_TRUE(usb.Open(kAdapterSerialNumber));
  ASSERT_TRUE(usb.InitLines());
  const std::uint64_t before = sim->HostClock().MonotonicMicros();
  ASSERT_TRUE(usb.PowerOn());
  EXPECT_TRUE(sim->Ecu().InDebugMode());
  EXPECT_GE(sim->HostClock().MonotonicMicros() - before, 4'000'000u) << "power-on waits on the virtual clock";

  const auto memory = MemoryOf(*sim, c.memory);
  std::uint32_t value = 0;
  ASSERT_TRUE(usb.ReadWord32(c.base, value));
  EXPECT_EQ(value, BigEndianWord(memory, 0));
  ASSERT_TRUE(usb.ReadWord32(c.base + c.offset, value));
  EXPECT_EQ(value, BigEndianWord(memory, c.offset));
  if (c.text) {
    EXPECT_EQ(value, BigEndianWord(std::vector<std::uint8_t>(c.text, c.text + 4), 0));
  }
  usb.PowerOff();
  usb.Close();
}

INSTANTIATE_TEST_SUITE_P(EachMicrocontroller, HostOnProfile,
                         ::testing::Values(SmokeCase{"family-1", Memory::kInternal, 0, 0x20010, "1037"},
                                           SmokeCase{"family-65", Memory::kExternal, 0, 0x10150, "1037"},
                                           SmokeCase{"family-96", Memory::kExternal, 0x800000, 0x3FA54, "BOSC"},
                                           SmokeCase{"family-96", Memory::kInternal, 0, 0x7FFFC, nullptr}),
                         [](const auto& info) {
                           return std::string(info.param.profile).replace(6, 1, "_") + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace quorix::sim::test
