// The port writes of the serial EEPROM commands, store by store, on a scripted frozen CPU: the
// clock edges with MOSI, the chip select bits and family 131's general-purpose chip select.

#include <gtest/gtest.h>

#include <map>

#include "testkit/FakeBdmTarget.h"
#include "testkit/ScriptedD2xx.h"
#include "usb2bdm/SerialEeprom.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix::live::test {
namespace {

using testing::BusAccess;
using testing::ScriptedD2xx;

class PinSequence : public ::testing::Test {
protected:
  void SetUp() override {
    d2xx.ReplyAck();
    ASSERT_TRUE(usb.Open(kAdapterSerialNumber));
    target.Attach(d2xx);
  }
  std::vector<std::uint32_t> PortValues() const {
    std::vector<std::uint32_t> values;
    for (const BusAccess& s : target.Stores())
      if (s.address == serial::kPortQs) values.push_back(s.value);
    return values;
  }
  // Port values of one bit: MOSI with the clock low, then the clock raised (`rest` = CS bits).
  static void AddBit(std::vector<std::uint32_t>& v, bool bit, std::uint32_t rest) {
    v.push_back(rest | (bit ? 0x2u : 0u));
    v.push_back(rest | (bit ? 0x6u : 0x4u));
  }

  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  Texts texts;
  // Before the adapter driver: its destructor still switches the target off through the fake.
  testing::FakeBdmTarget target;
  TUsb2bdm usb{d2xx, clock, texts};
};

TEST_F(PinSequence, WriteEnableOnAPcsPin) {
  usb.SerialChipSelect = 0x0010;
  ASSERT_TRUE(usb.SpiWriteEnable());
  const auto stores = target.Stores();
  ASSERT_GE(stores.size(), 2u);
  // Pins: every one a general-purpose pin; MOSI, SCK and the chip select outputs.
  EXPECT_EQ(stores[0], (BusAccess{serial::kPortQsPinsDirection, 0x0016, 2}));
  std::vector<std::uint32_t> expected{0x0016, 0x0006};  // idle, then selected
  for (int bit = 7; bit >= 0; --bit) AddBit(expected, (serial::kWriteEnable >> bit) & 1, 0);
  expected.push_back(0x0014);  // deselected with the clock still high: the EEPROM latches WREN
  EXPECT_EQ(PortValues(), expected);
}

TEST_F(PinSequence, TransferBitTakesMisoFromThePortReadWithTheClockLow) {
  usb.SerialChipSelect = 0x0008;
  std::uint16_t port = 0;
  usb.SpiInit(port);
  usb.SpiSelect(true, port);
  target.read = [](std::uint32_t address, unsigned) { return address == serial::kPortQs ? 0x0021u : 0u; };
  bool in = false;
  ASSERT_TRUE(usb.SpiTransferBit(false, in, port));
  EXPECT_TRUE(in);
  // The value read becomes the state (other pins included): written back with the clock raised.
  EXPECT_EQ(port, 0x0025);
  EXPECT_EQ(PortValues().back(), 0x0025u);
  target.read = [](std::uint32_t, unsigned) { return 0x0002u; };
  ASSERT_TRUE(usb.SpiTransferBit(true, in, port));
  EXPECT_FALSE(in);
  EXPECT_EQ(port, 0x0006);
}

// A read-back whose driven pins differ from what was written is a corrupted exchange: the bit
// fails and the state keeps what was written (a moved chip select would read a blank EEPROM).
TEST_F(PinSequence, TransferBitRefusesAReadBackThatMovedADrivenPin) {
  usb.SerialChipSelect = 0x0008;
  const std::uint32_t readBacks[] = {0x0008, 0x0002, 0x0004};  // chip select, MOSI, clock moved
  for (std::uint32_t readBack : readBacks) {
    std::uint16_t port = 0;
    usb.SpiInit(port);
    usb.SpiSelect(true, port);
    target.read = [readBack](std::uint32_t address, unsigned) { return address == serial::kPortQs ? readBack : 0u; };
    bool in = false;
    EXPECT_FALSE(usb.SpiTransferBit(false, in, port)) << std::hex << readBack;
    EXPECT_EQ(port, 0x0004) << std::hex << readBack;  // selected, MOSI 0, clock raised
  }
}

TEST_F(PinSequence, Family131DrivesItsGeneralPurposeChipSelectAroundThePortWrites) {
  usb.Family = 131;
  usb.SerialChipSelect = 0;
  std::map<std::uint32_t, std::uint32_t> regs{{serial::kGpControl, 0x00001001}, {serial::kGpData, 0x00000011}};
  target.read = [&](std::uint32_t address, unsigned) { return regs.count(address) ? regs[address] : 0u; };
  target.write = [&](const BusAccess& s) { regs[s.address] = s.value; };
  ASSERT_TRUE(usb.SpiWriteDisable());

  std::vector<BusAccess> gp;
  std::vector<std::size_t> portWritesBefore;
  std::size_t portWrites = 0;
  for (const BusAccess& s : target.Stores()) {
    if (s.address == serial::kPortQs) ++portWrites;
    if (s.address == serial::kGpControl || s.address == serial::kGpData) {
      gp.push_back(s);
      portWritesBefore.push_back(portWrites);
    }
  }
  // Output first, then high (deselected); low before the select write; high before the last.
  const std::vector<BusAccess> expected{{serial::kGpControl, 0x00003001, 4},
                                        {serial::kGpData, 0x00008011, 4},
                                        {serial::kGpData, 0x00000011, 4},
                                        {serial::kGpData, 0x00008011, 4}};
  EXPECT_EQ(gp, expected);
  EXPECT_EQ(portWritesBefore, (std::vector<std::size_t>{0, 0, 1, 1 + 1 + 16}));
  // No port QS bit moves for the chip select.
  for (std::uint32_t v : PortValues()) EXPECT_EQ(v & ~0x0007u, 0u);
}

}  // namespace
}  // namespace quorix::live::test
