// The serial EEPROM workers against the virtual ECU's 25xx EEPROM on the port pins.

#include <gtest/gtest.h>

#include "ecufile/ImageChecksums.h"
#include "platform/TextUtil.h"
#include "sim/chips/SpiEeprom25xx.h"
#include "testkit/WorkerRig.h"
#include "workers/TProgramSerial.h"

namespace quorix::testing {
namespace {

// A port QS chip select (family 1, 4 KB) and the general-purpose one of family 131 (32 KB).
class SerialBoards : public ::testing::TestWithParam<TestBoard> {};

TEST_P(SerialBoards, ReadGivesTheEepromByteForByteWithALineEvery256Bytes) {
  WorkerRig rig(GetParam());
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  const auto eeprom = rig.Eeprom();
  ASSERT_EQ(eeprom.size(), rig.Facts().serialSize);
  ASSERT_TRUE(rig.Run(kReadSerial));
  EXPECT_TRUE(rig.Data == eeprom);

  std::vector<std::string> want = {"", "Reading Serial EEPROM...", ""};
  for (std::uint32_t a = 0; a < eeprom.size(); a += 256) want.push_back("Reading Block at: 0x" + Hex4(a));
  want.push_back("");
  want.push_back(FormatImageChecksums(ComputeImageChecksums(eeprom)));
  want.push_back("");
  auto report = rig.RunReport("Reading Serial EEPROM...");
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report.back(), "OK");
  EXPECT_EQ(report[report.size() - 2].rfind("Total time: ", 0), 0u);
  report.resize(report.size() - 2);
  EXPECT_EQ(report, want);
}

TEST_P(SerialBoards, ProgramWritesEveryPageAndVerifies) {
  WorkerRig rig(GetParam());
  ASSERT_TRUE(rig.Connect());
  auto image = rig.Eeprom();
  const auto size = static_cast<std::uint32_t>(image.size());
  for (const std::uint32_t at : {0u, 33u, size / 2 + 7, size - 1}) image[at] = static_cast<std::uint8_t>(~image[at]);
  rig.Data = image;
  const std::uint64_t pagesBefore = rig.HostClock().Sleeps(20);
  ASSERT_TRUE(rig.Run(kProgramSerial));
  EXPECT_TRUE(rig.Eeprom() == image);
  EXPECT_EQ(rig.HostClock().Sleeps(20) - pagesBefore, size / 32);  // one write cycle per 32-byte page

  const auto report = rig.RunReport("Programming Serial EEPROM...");
  std::vector<std::string> writing, testing;
  for (const auto& line : report) {
    if (line.rfind("Writing Block at", 0) == 0) writing.push_back(line);
    if (line.rfind("Testing Block at", 0) == 0) testing.push_back(line);
  }
  ASSERT_EQ(writing.size(), size / 256);
  EXPECT_EQ(writing.front(), "Writing Block at: 0x0000");
  EXPECT_EQ(writing.back(), "Writing Block at: 0x" + Hex4(size - 256));
  EXPECT_EQ(testing.size(), size / 256);
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[report.size() - 3], "");
  EXPECT_EQ(report.back(), "OK");
  EXPECT_TRUE(rig.Data == image);
}

INSTANTIATE_TEST_SUITE_P(Boards, SerialBoards, ::testing::Values(kMpc555Edc16, kEeprom32k),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveSerial, ProgressReachesOneHundredOnTheLastByte) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  const std::size_t before = rig.Events().Reports().size();
  ASSERT_TRUE(rig.Run(kReadSerial));
  const auto all = rig.Events().Reports();
  // One report per byte from the first block line on, then the checksum lines.
  std::size_t first = before;
  while (first < all.size() && all[first].text != "Reading Block at: 0x0000") ++first;
  ASSERT_LT(first + 4096, all.size());
  for (std::uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(all[first + i].progress, i * 100 / 4095) << i;
  EXPECT_EQ(all[first + 4095].progress, 100u);
  EXPECT_EQ(all[first + 4094].progress, 99u);
}

TEST(SerialStatus, OnlyTheWriteEnableLatchAloneAllowsWriting) {
  const std::pair<std::uint8_t, bool> cases[] = {{0x02, true},  {0x00, false}, {0x03, false}, {0x0E, false},
                                                 {0x06, false}, {0x0A, false}, {0x82, false}, {0x8E, false}};
  for (const auto& [status, allowed] : cases) EXPECT_EQ(SerialStatusAllowsWriting(status), allowed) << int{status};
}

// Block protection bits: 0x0E after WREN (no WPEN), 0x8E with WPEN and the WP pin low.
struct ProtectionCase {
  const char* name;
  std::uint8_t protection;
  bool pinLow;
};

class WriteProtected : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(WriteProtected, NothingIsWrittenAndTheRunFails) {
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  rig.Ecu().Eeprom()->SetProtection(GetParam().protection);
  rig.Ecu().Eeprom()->SetWriteProtectPin(GetParam().pinLow);
  const auto before = rig.Eeprom();
  auto image = before;
  image[5] = static_cast<std::uint8_t>(~image[5]);
  rig.Data = image;
  ASSERT_TRUE(rig.Run(kProgramSerial));
  const std::vector<std::string> want = {"", "Programming Serial EEPROM...", "", "Write Protection Enabled", ""};
  auto report = rig.RunReport("Programming Serial EEPROM...");
  ASSERT_EQ(report.size(), want.size() + 2);
  EXPECT_EQ(report.back(), "Failed");
  report.resize(want.size());
  EXPECT_EQ(report, want);
  EXPECT_TRUE(rig.Eeprom() == before);
  EXPECT_TRUE(rig.Data.empty());
  // WRDI went out: the write enable latch is clear again.
  EXPECT_EQ(rig.Ecu().Eeprom()->Status() & sim::SpiEeprom25xx::kStatusWel, 0);
}

INSTANTIATE_TEST_SUITE_P(Status, WriteProtected,
                         ::testing::Values(ProtectionCase{"BlockProtect", 0x0C, false},
                                           ProtectionCase{"WpenAndPinLow", 0x8C, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SerialStop {
  const char* name;
  bool program;
  const char* at;
};

class SerialStopRequest : public ::testing::TestWithParam<SerialStop> {};

TEST_P(SerialStopRequest, EndsTerminatedTimedAndFailed) {
  const SerialStop& c = GetParam();
  WorkerRig rig(kMpc555Edc16);
  ASSERT_TRUE(rig.Connect());
  rig.Options.SaveToOwnFile = false;
  const auto before = rig.Eeprom();
  if (c.program) rig.Data = std::vector<std::uint8_t>(before.size(), 0x11);
  rig.Events().onText = [&](const std::string& text) {
    if (text == c.at) rig.RequestStop();
  };
  ASSERT_TRUE(rig.Run(c.program ? kProgramSerial : kReadSerial));
  const auto log = rig.LogSinceRun();
  ASSERT_GE(log.size(), 4u);
  const std::size_t n = log.size();
  EXPECT_EQ(log[n - 1], "Failed");
  EXPECT_EQ(log[n - 2].rfind("Total time: ", 0), 0u);
  const std::size_t terminated = c.program ? n - 4 : n - 3;  // program workers add an empty line
  EXPECT_EQ(log[terminated], "Terminated by user");
  EXPECT_EQ(log[terminated - 1], c.at);
  EXPECT_TRUE(rig.Data.empty());
  if (c.program) {
    // The pages up to the stop are written; the rest is as it was.
    const auto after = rig.Eeprom();
    EXPECT_EQ(after[0x00FF], 0x11);
    EXPECT_EQ(after[0x0200], before[0x0200]);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, SerialStopRequest,
                         ::testing::Values(SerialStop{"Read", false, "Reading Block at: 0x0300"},
                                           SerialStop{"Program", true, "Writing Block at: 0x0100"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramSerialJob, RefusesAnImageOfAnotherSize) {
  WorkerRig rig(kEeprom32k);
  ASSERT_TRUE(rig.Connect());
  ASSERT_EQ(rig.Usb().SerialSize, 32768u);
  for (const std::size_t size : {0u, 32767u, 32769u, 4096u}) {
    rig.Data.assign(size, 0);
    EXPECT_FALSE(rig.Run(kProgramSerial)) << size;
    EXPECT_EQ(rig.Outcome().status, JobStatus::Refused);
  }
}

}  // namespace
}  // namespace quorix::testing
