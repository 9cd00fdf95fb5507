// The serial EEPROM read routine on the adapter's 68HC11: its bytes are what its source
// assembles to, and on a recording target it sends exactly the frames of the read step and
// assembles the byte from the port values clocked back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/AdapterFixture.h"
#include "testkit/TestDirectory.h"
#include "usb2bdm/SerialReadRoutine.h"

namespace quorix::sim::test {
namespace {

using testing::AdapterFixture;
using testing::kAck;
using testing::SeenFrame;

using Bytes = std::vector<std::uint8_t>;

Bytes RoutineBytes() {
  return Bytes(routineSerialRead.begin(), routineSerialRead.end());
}

std::string FindTool(const char* name) {
#ifndef _WIN32  // Linux tools: under Wine their paths may show, but they cannot be run
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(dir) + name;
    if (std::filesystem::exists(path)) return path;
  }
#else
  (void)name;
#endif
  return {};
}

TEST(SerialReadRoutineImage, IsTheAssembledSourceWithZerosAfterTheCode) {
  const std::string as = FindTool("m68hc11-as"), ld = FindTool("m68hc11-ld"), objcopy = FindTool("m68hc11-objcopy");
  if (as.empty() || ld.empty() || objcopy.empty()) GTEST_SKIP() << "binutils-m68hc1x not installed";
  const std::filesystem::path source = std::filesystem::path(QUORIX_SOURCE_DIR) / "src" / "usb2bdm";
  const quorix::testing::TestDirectory dir("quorix-serial-routine");
  const std::string o = (dir / "r.o").string(), elf = (dir / "r.elf").string(), bin = (dir / "r.bin").string();
  const std::string command = as + " -o " + o + " " + (source / "SerialReadRoutine.s").string() + " && " + ld + " -T " +
                              (source / "SerialReadRoutine.ld").string() + " -o " + elf + " " + o + " && " + objcopy +
                              " -O binary " + elf + " " + bin;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(bin, std::ios::binary);
  const Bytes assembled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  ASSERT_EQ(assembled.size(), kSerialReadRoutineCodeBytes);
  Bytes expected = assembled;
  expected.resize(kRoutineSize, 0x00);
  EXPECT_EQ(RoutineBytes(), expected);
}

TEST(SerialReadRoutineImage, CodeStaysInTheFirst168Bytes) {
  EXPECT_LE(kSerialReadRoutineCodeBytes, 168u);
  const Bytes routine = RoutineBytes();
  EXPECT_TRUE(
      std::all_of(routine.begin() + kSerialReadRoutineCodeBytes, routine.end(), [](std::uint8_t b) { return b == 0; }));
}

constexpr SeenFrame kReadStep[4] = {
    {0x04, 0xB0620000},  // sth r3,0(r2): clock low
    {0x04, 0xA0220000},  // lhz r1,0(r2)
    {0x04, 0x7C369BA6},  // mtspr DPDR,r1
    {0x04, 0xB0820000},  // sth r4,0(r2): clock high, port value out
};

class SerialReadRoutine : public AdapterFixture {
protected:
  void SetUp() override {
    Load(RoutineBytes());
    ASSERT_EQ(Replies(), kAck);
    target.Clear();
  }
  // The 20 DSDO bytes of one bit: noise everywhere the routine must not look, the status byte of
  // the fourth frame, and the port's low byte with MISO = `bit` last.
  void ScriptBit(bool bit, std::uint8_t status = 0x00, std::uint8_t noise = 0xA6) {
    for (int i = 0; i < 15; ++i) target.ScriptByte(noise);
    target.ScriptByte(status);
    for (int i = 0; i < 3; ++i) target.ScriptByte(noise);
    // SCK, MOSI and the chip select bits read back too; only 0x01 is MISO.
    target.ScriptByte(static_cast<std::uint8_t>(0xFE | (bit ? 1 : 0)));
  }
  Bytes RunOnce() {
    Send({0xA7, 0xA5});
    return Replies();
  }
};

class SerialReadRoutineValues : public SerialReadRoutine, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(SerialReadRoutineValues, ClocksEightBitsMostSignificantFirstAndSendsTheByteThenU) {
  const std::uint8_t value = GetParam();
  for (int bit = 7; bit >= 0; --bit) ScriptBit(((value >> bit) & 1) != 0);
  EXPECT_EQ(RunOnce(), (Bytes{value, 0x55}));
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 32u);
  ASSERT_EQ(target.Dsdi().size(), 160u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], kReadStep[i % 4]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Bytes, SerialReadRoutineValues, ::testing::Values(0x00, 0xFF, 0xA5, 0x5A, 0x01, 0x80, 0x37));

TEST_F(SerialReadRoutine, RunsAgainForTheNextByteWithoutReloading) {
  for (std::uint8_t value : {0x12, 0xEF, 0x00}) {
    for (int bit = 7; bit >= 0; --bit) ScriptBit(((value >> bit) & 1) != 0);
    EXPECT_EQ(RunOnce(), (Bytes{value, 0x55}));
  }
  EXPECT_EQ(target.Frames().size(), 96u);
}

struct Abandon {
  int bit;              // the bit whose fourth frame reports it
  std::uint8_t status;  // the byte clocked back with that frame's first byte
};

class SerialReadRoutineAbandons : public SerialReadRoutine, public ::testing::WithParamInterface<Abandon> {};

TEST_P(SerialReadRoutineAbandons, AtOnceWithOnlyTheAcknowledge) {
  const Abandon a = GetParam();
  for (int i = 0; i < a.bit; ++i) ScriptBit(true);
  ScriptBit(true, a.status);
  EXPECT_EQ(RunOnce(), kAck);
  // The frames before, and of the failing one only its first byte.
  EXPECT_EQ(target.Dsdi().size(), static_cast<std::size_t>(20 * a.bit + 16));
  EXPECT_EQ(target.Dsdi().back(), 0x04);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SerialReadRoutineAbandons,
                         ::testing::Values(Abandon{0, 0x04},    // not ready
                                           Abandon{3, 0x01},    // sequencing error
                                           Abandon{7, 0x02},    // CPU interrupt
                                           Abandon{5, 0x03},    // null
                                           Abandon{1, 0x80}));  // any other set bit

TEST_F(SerialReadRoutine, StatusBytesOfTheOtherFramesDoNotStopIt) {
  // Every first byte of frames 1..3 non-zero: only the fourth frame's counts.
  for (int bit = 7; bit >= 0; --bit) ScriptBit(bit % 3 == 0, 0x00, 0x07);
  EXPECT_EQ(RunOnce(), (Bytes{0x49, 0x55}));
}

}  // namespace
}  // namespace quorix::sim::test
