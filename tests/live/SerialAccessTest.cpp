// The serial EEPROM reached through the port pins of a virtual ECU: reads with the adapter's
// routine, status, write enable and disable, the general-purpose chip select of family 131,
// and what a read does when the target or the link fails.

#include <gtest/gtest.h>

#include "sim/chips/SpiEeprom25xx.h"
#include "testkit/SimBench.h"
#include "usb2bdm/SerialEeprom.h"

namespace quorix::live::test {
namespace {

using testing::SimBench;

using Bytes = std::vector<std::uint8_t>;

// EEPROM contents without 0xFF or 0x00 bytes, so a read of nothing is never mistaken for data.
Bytes Planted(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * 37 + (i >> 8)) % 253);
  return bytes;
}

struct Board {
  std::uint32_t size;
  sim::EepromChipSelect select;
  std::uint16_t pcsMask;
  std::uint16_t hostChipSelect;  // SerialChipSelect
  std::uint32_t family;
};

sim::EcuDescription EcuWith(const Board& board) {
  sim::EcuDescription d;
  d.model = sim::McuModel::kMpc555;
  d.eeprom.sizeBytes = board.size;
  d.eeprom.chipSelect = board.select;
  d.eeprom.pcsMask = board.pcsMask;
  d.eepromImage = Planted(board.size);
  return d;
}

// A board switched on, with the host told its serial EEPROM's chip select, size and family.
class SerialBench : public ::testing::Test {
protected:
  static Board Standard() { return {4096, sim::EepromChipSelect::kPortQsPcs, 0x0008, 8, 2}; }
  void Start(const Board& board, sim::SimFaults faults = {}) {
    bench_ = std::make_unique<SimBench>(EcuWith(board), faults);
    ASSERT_TRUE(bench_->OpenAndPowerOn());
    Usb().SerialChipSelect = board.hostChipSelect;
    Usb().SerialSize = board.size;
    Usb().Family = board.family;
  }
  TUsb2bdm& Usb() { return bench_->Usb(); }
  std::unique_ptr<SimBench> bench_;
};

class SerialAccess : public SerialBench, public ::testing::WithParamInterface<Board> {
protected:
  void SetUp() override { Start(GetParam()); }
  Bytes Read(std::uint32_t address, std::uint32_t length) {
    Bytes out(length, 0xEE);
    EXPECT_TRUE(Usb().ReadSerialBytes(address, length, out.data()));
    return out;
  }
  Bytes Expected(std::uint32_t address, std::uint32_t length) {
    const Bytes all = Planted(GetParam().size);
    return Bytes(all.begin() + address, all.begin() + address + length);
  }
};

TEST_P(SerialAccess, ReadsTheBytesAtTheStartAndTheTopOfTheEeprom) {
  const std::uint32_t size = GetParam().size;
  EXPECT_EQ(Read(0, 48), Expected(0, 48));
  EXPECT_EQ(Read(size - 37, 37), Expected(size - 37, 37));
  EXPECT_EQ(Read(0x26, 1), Expected(0x26, 1));
}

TEST_P(SerialAccess, StatusFollowsWriteEnableAndDisable) {
  std::uint8_t status = 0xEE;
  ASSERT_TRUE(Usb().SpiReadStatus(status));
  EXPECT_EQ(status, 0x00);
  EXPECT_TRUE(Usb().SpiWriteEnable());
  ASSERT_TRUE(Usb().SpiReadStatus(status));
  EXPECT_EQ(status, serial::kStatusWritable);
  EXPECT_EQ(bench_->Ecu().Eeprom()->Status(), sim::SpiEeprom25xx::kStatusWel);
  EXPECT_TRUE(Usb().SpiWriteDisable());
  ASSERT_TRUE(Usb().SpiReadStatus(status));
  EXPECT_EQ(status, 0x00);
  // The reads around the status commands still see the array.
  EXPECT_EQ(Read(0x100, 8), Expected(0x100, 8));
}

INSTANTIATE_TEST_SUITE_P(Boards, SerialAccess,
                         ::testing::Values(Board{4096, sim::EepromChipSelect::kPortQsPcs, 0x0008, 8, 2},
                                           Board{4096, sim::EepromChipSelect::kPortQsPcs, 0x0010, 16, 8},
                                           Board{4096, sim::EepromChipSelect::kPortQsPcs, 0x0040, 64, 20},
                                           Board{8192, sim::EepromChipSelect::kPortQsPcs, 0x0008, 8, 0},
                                           Board{2048, sim::EepromChipSelect::kPortQsPcs, 0x0008, 8, 73},
                                           Board{32768, sim::EepromChipSelect::kSgpioD16, 0x0000, 0, 131}),
                         [](const auto& info) { return "Family" + std::to_string(info.param.family); });

TEST_F(SerialBench, WholeEepromReadsBackAsPlanted) {
  Start(Standard());
  Bytes out(4096, 0xEE);
  ASSERT_TRUE(Usb().ReadSerialBytes(0, 4096, out.data()));
  EXPECT_EQ(out, Planted(4096));
}

TEST_F(SerialBench, ChipSelectOnAnotherPinReadsNothingOfTheEeprom) {
  Start({4096, sim::EepromChipSelect::kPortQsPcs, 0x0010, 8, 2});  // board on PCS1, host drives PCS0
  Bytes out(16, 0xEE);
  Usb().ReadSerialBytes(0, 16, out.data());
  EXPECT_NE(out, Bytes(Planted(16)));
  std::uint8_t status = 0;
  Usb().SpiWriteEnable();
  Usb().SpiReadStatus(status);
  EXPECT_NE(status, serial::kStatusWritable);
  EXPECT_EQ(bench_->Ecu().Eeprom()->Status(), 0x00);
}

TEST_F(SerialBench, Family131WithoutTheGeneralPurposeSelectReachesNothing) {
  // The same board read as an ordinary family: no port QS bit selects the chip.
  Start({32768, sim::EepromChipSelect::kSgpioD16, 0x0000, 0, 129});
  Bytes out(16, 0xEE);
  Usb().ReadSerialBytes(0, 16, out.data());
  EXPECT_NE(out, Bytes(Planted(16)));
}

TEST_F(SerialBench, ProtectedEepromShowsItsBlockProtectBits) {
  sim::SimFaults faults;
  faults.eepromProtected = true;
  Start(Standard(), faults);
  EXPECT_TRUE(Usb().SpiWriteEnable());
  std::uint8_t status = 0;
  ASSERT_TRUE(Usb().SpiReadStatus(status));
  EXPECT_EQ(status & 0x0E, 0x0E);
  EXPECT_NE(status, serial::kStatusWritable);
}

TEST_F(SerialBench, HookSeesEveryIndexAndCanStopTheRead) {
  Start(Standard());
  std::vector<std::uint32_t> seen;
  Bytes out(10, 0xEE);
  EXPECT_FALSE(Usb().ReadSerialBytes(0x40, 10, out.data(), [&](std::uint32_t i) {
    seen.push_back(i);
    return i < 4;
  }));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  const Bytes planted = Planted(4096);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, planted.begin() + 0x40));
  EXPECT_EQ(out[4], 0xEE);
  // The chip was deselected: a new command is understood.
  std::uint8_t status = 0xEE;
  ASSERT_TRUE(Usb().SpiReadStatus(status));
  EXPECT_EQ(status, 0x00);
  EXPECT_EQ(bench_->Ecu().Eeprom()->Status(), 0x00);
}

TEST_F(SerialBench, AddressesBeyondSixteenBitsAreRefusedWithoutAnExchange) {
  Start(Standard());
  const auto before = bench_->Link().Counters().roundTrips;
  Bytes out(32, 0xEE);
  EXPECT_FALSE(Usb().ReadSerialBytes(0xFFF0, 32, out.data()));
  EXPECT_FALSE(Usb().ReadSerialBytes(0x10000, 1, out.data()));
  EXPECT_TRUE(Usb().ReadSerialBytes(0x20, 0, out.data()));
  EXPECT_EQ(bench_->Link().Counters().roundTrips, before);
  EXPECT_EQ(out, Bytes(32, 0xEE));
}

TEST_F(SerialBench, TargetThatLeftDebugModeFailsTheReadInBoundedTime) {
  Start(Standard());
  ASSERT_TRUE(Usb().PowerOff());
  Bytes out(8, 0xEE);
  const auto start = bench_->Clock().MonotonicMicros();
  EXPECT_FALSE(Usb().ReadSerialBytes(0, 8, out.data()));
  std::uint8_t status = 0;
  EXPECT_FALSE(Usb().SpiReadStatus(status));
  EXPECT_LT(bench_->Clock().MonotonicMicros() - start, 5'000'000u);
}

// Faults that hit the middle of a read: the read fails, within a few seconds of virtual time.
struct MidReadFault {
  const char* name;
  void (*set)(sim::SimFaults&, std::uint64_t exchange);
};

class SerialReadFaults : public SerialBench, public ::testing::WithParamInterface<MidReadFault> {};

TEST_P(SerialReadFaults, EndTheReadWithFailure) {
  // Count the exchanges of a clean run to aim the fault at the read's middle.
  Start(Standard());
  const std::uint64_t powerOnExchanges = bench_->D2xx().Exchanges();
  Bytes out(64, 0xEE);
  ASSERT_TRUE(Usb().ReadSerialBytes(0, 64, out.data()));
  const std::uint64_t perRead = bench_->D2xx().Exchanges() - powerOnExchanges;
  ASSERT_GT(perRead, 64u);

  sim::SimFaults faults;
  GetParam().set(faults, powerOnExchanges + perRead - 20);
  Start(Standard(), faults);
  const auto start = bench_->Clock().MonotonicMicros();
  Bytes faulty(64, 0xEE);
  EXPECT_FALSE(Usb().ReadSerialBytes(0, 64, faulty.data()));
  EXPECT_LT(bench_->Clock().MonotonicMicros() - start, 30'000'000u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialReadFaults,
    ::testing::Values(MidReadFault{"LostReply", [](sim::SimFaults& f, std::uint64_t n) { f.dropReplyAt = n; }},
                      MidReadFault{"PowerCut", [](sim::SimFaults& f, std::uint64_t n) { f.powerCutAfter = n; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::live::test
