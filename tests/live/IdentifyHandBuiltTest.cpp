// Live identification and ECU information on a hand-built virtual ECU whose family is decided by
// its serial EEPROM: the report lines in their order and form, the serial EEPROM parameters, the
// family the user assumes, and a serial read that fails half way.

#include <gtest/gtest.h>

#include <cstring>

#include "testkit/SimBench.h"

namespace quorix::live::test {
namespace {

using testing::SimBench;

using Lines = std::vector<std::string>;

void Put(std::vector<std::uint8_t>& memory, std::uint32_t address, std::string_view text) {
  std::memcpy(memory.data() + address, text.data(), text.size());
}

// Code-like filler: nothing in it matches a signature by accident.
std::vector<std::uint8_t> Filler(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x60 + ((i * 13 + seed) % 31));
  return bytes;
}

// An MPC555 without external flash: a DAF/Cummins EDC7 when both of its texts are planted.
sim::EcuDescription Mpc555Board(bool cumminsText, sim::EpeeWiring epee = sim::EpeeWiring::kTiedHigh) {
  sim::EcuDescription d;
  d.model = sim::McuModel::kMpc555;
  d.epee = epee;
  d.internalFlashImage = Filler(0x70000, 1);
  Put(d.internalFlashImage, 0x5E800, "BigEndian   J1939");
  d.eeprom.sizeBytes = 8192;
  d.eepromImage = Filler(8192, 2);
  if (cumminsText) Put(d.eepromImage, 0x1B0, "CMMNS-ISX-450-EURO");
  Put(d.eepromImage, 0x202, "4921776AB");
  Put(d.eepromImage, 0x263, "0L123456");
  return d;
}

class Identify : public ::testing::Test {
protected:
  void Start(sim::EcuDescription d, sim::SimFaults faults = {}) {
    bench_ = std::make_unique<SimBench>(std::move(d), faults);
    ASSERT_TRUE(bench_->OpenAndPowerOn());
    mark_ = bench_->Report().Log().size();
  }
  // The report lines since the last call.
  Lines NewLines() {
    const Lines log = bench_->Report().Log();
    Lines lines(log.begin() + static_cast<std::ptrdiff_t>(mark_), log.end());
    mark_ = log.size();
    return lines;
  }
  TUsb2bdm& Usb() { return bench_->Usb(); }
  std::unique_ptr<SimBench> bench_;
  std::size_t mark_ = 0;
};

TEST_F(Identify, Mpc555WithoutExternalFlashFindsItsFamilyThroughTheSerialEeprom) {
  Start(Mpc555Board(true));
  ASSERT_TRUE(Usb().IdentifyFamily());
  EXPECT_EQ(NewLines(), (Lines{"", "MPC500 Family    Version: 0x00020020", "MPC555/6    Part Number: 0x30200800",
                               "EPEE Status: 1"}));
  EXPECT_EQ(Usb().Family, 134u);
  EXPECT_TRUE(Usb().FamilyIdentified);
  EXPECT_TRUE(Usb().TargetReady);
  EXPECT_EQ(Usb().SerialChipSelect, 8);
  EXPECT_EQ(Usb().SerialSize, 8192u);
  EXPECT_TRUE(Usb().SerialPresent);
  ASSERT_NE(Usb().ExtFlash, nullptr);
  EXPECT_FALSE(Usb().ExtFlash->Found);

  const auto runsBefore = bench_->Adapter().Counters().routineRuns;
  Usb().ReadEcuInfo();
  EXPECT_EQ(NewLines(), (Lines{"", "Info ECU", "HW: 4921776AB", "VIN: 0L123456", "Engine: CMMNS-ISX-450-EURO", ""}));
  // One routine run per serial byte, from 0x1B0 to the end of the engine text.
  EXPECT_EQ(bench_->Adapter().Counters().routineRuns - runsBefore, 187u);
  EXPECT_EQ(Usb().EcuInfo.HardwareNumber, "4921776AB");
  EXPECT_EQ(Usb().EcuInfo.Engine, "CMMNS-ISX-450-EURO");
  EXPECT_TRUE(Usb().InfoFound[0]);
  EXPECT_FALSE(Usb().InfoFound[static_cast<int>(InfoField::SoftwareNumber)]);
}

TEST_F(Identify, EpeeLowIsReportedAsZero) {
  Start(Mpc555Board(true, sim::EpeeWiring::kTiedLow));
  ASSERT_TRUE(Usb().IdentifyFamily());
  EXPECT_EQ(NewLines().back(), "EPEE Status: 0");
}

TEST_F(Identify, UnknownFamilyLeavesTheTargetReadyAndTakesTheAssumedFamilyOnTheSecondCall) {
  Start(Mpc555Board(false));  // the J1939 text alone is not enough
  EXPECT_FALSE(Usb().IdentifyFamily());
  EXPECT_TRUE(Usb().TargetReady);
  EXPECT_FALSE(Usb().FamilyIdentified);
  EXPECT_EQ(Usb().Family, 0u);
  EXPECT_EQ(Usb().SerialChipSelect, 8);
  EXPECT_EQ(Usb().SerialSize, 8192u);
  EXPECT_TRUE(Usb().SerialPresent);
  EXPECT_EQ(NewLines().back(), "EPEE Status: 1");

  Usb().AssumedFamily = 131;
  ASSERT_TRUE(Usb().IdentifyFamily());
  EXPECT_EQ(Usb().Family, 131u);
  EXPECT_EQ(Usb().SerialChipSelect, 0);
  EXPECT_EQ(Usb().SerialSize, 32768u);
  EXPECT_TRUE(Usb().SerialPresent);
  EXPECT_EQ(NewLines().size(), 4u);
}

TEST_F(Identify, ReadEcuInfoWithNothingFoundReportsOnlyTheClosingEmptyLine) {
  Start(Mpc555Board(false));
  EXPECT_FALSE(Usb().IdentifyFamily());  // family 0 has no rules
  NewLines();
  const auto runsBefore = bench_->Adapter().Counters().routineRuns;
  Usb().ReadEcuInfo();
  EXPECT_EQ(bench_->Adapter().Counters().routineRuns, runsBefore);
  EXPECT_EQ(NewLines(), Lines{""});
  EXPECT_FALSE(Usb().InfoFound[0]);
  EXPECT_TRUE(Usb().EcuInfo.HardwareNumber.empty());
}

TEST_F(Identify, ClosedDeviceIdentifiesNothingAndReportsNothing) {
  SimBench bench(Mpc555Board(true));
  EXPECT_FALSE(bench.Usb().IdentifyFamily());
  EXPECT_TRUE(bench.Report().Log().empty());
  EXPECT_EQ(bench.Usb().Mcu, nullptr);
}

// The exchanges of one identification, counted on a clean run of the same board.
std::uint64_t IdentificationExchanges(const sim::EcuDescription& d, std::uint64_t& afterPowerOn) {
  SimBench bench(d);
  EXPECT_TRUE(bench.OpenAndPowerOn());
  afterPowerOn = bench.D2xx().Exchanges();
  EXPECT_TRUE(bench.Usb().IdentifyFamily());
  return bench.D2xx().Exchanges();
}

// The read is tried once more after a recovery, which finds no target any more: the line says
// where the read failed, and each value that needed those bytes is named as not read.
TEST_F(Identify, SerialReadThatFailsReportsReadingErrorAndLosesOnlyItsValues) {
  sim::EcuDescription d = Mpc555Board(true);
  std::uint64_t afterPowerOn = 0;
  const std::uint64_t end = IdentificationExchanges(d, afterPowerOn);
  sim::SimFaults faults;
  faults.powerCutAfter = end + 300;  // while the information's serial read is being set up
  Start(d, faults);
  ASSERT_TRUE(Usb().IdentifyFamily());
  NewLines();
  Usb().ReadEcuInfo();
  EXPECT_EQ(NewLines(), (Lines{"Reading error (E12): 0x01B0", "", "Information not read: HW", "Information not read: VIN",
                               "Information not read: Engine", ""}));
  EXPECT_FALSE(Usb().InfoFound[0]);
  EXPECT_TRUE(Usb().InfoUnread[0]);
}

}  // namespace
}  // namespace quorix::live::test
