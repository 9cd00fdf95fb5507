/*
 * Tests a simulated SPI serial EEPROM, first wired straight to a small bit-banging master and then
 * reached through a virtual microcontroller's port pins over a debug link. SpiMaster builds every
 * frame from two callbacks: one drives chip select, clock and data-out together, the other samples
 * data-in. In the chip tests these callbacks go straight to the chip's UpdatePins and Miso. In the
 * pin tests each call becomes register writes and reads over the link. A virtual clock is advanced
 * by a full write cycle wherever a program or status write must finish before its result is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "BdmLink.h"
#include "platform/Clock.h"
#include "sim/chips/SpiEeprom25xx.h"
#include "sim/ecu/VirtualEcu.h"

namespace quorix::sim::test {
namespace {

// Instruction bytes, each sent as the first byte of a frame after chip select goes low.
enum : std::uint8_t { kWrsr = 0x01, kWrite = 0x02, kRead = 0x03, kWrdi = 0x04, kRdsr = 0x05, kWren = 0x06 };

// An SPI master in mode 0 over three pin-setting functions: MOSI set while SCK is low, MISO
// sampled just before the rising edge.
class SpiMaster {
public:
  using SetPins = std::function<void(bool cs, bool sck, bool mosi)>;
  using GetMiso = std::function<bool()>;
  SpiMaster(SetPins set, GetMiso miso) : set_(std::move(set)), miso_(std::move(miso)) {}

  // Chip select is active low: Select drives it false and Deselect true, both with the clock low,
  // and cs_ keeps that level for the Transfer and Clocks calls that follow.
  void Select() { set_(cs_ = false, false, false); }
  void Deselect() { set_(cs_ = true, false, false); }
  // Shifts most significant bit first: each bit is put on MOSI with the clock low, MISO is
  // sampled, then the clock rises. For example, 0xA5 puts 1,0,1,0,0,1,0,1 on MOSI, and eight
  // sampled bits form the returned byte.
  std::uint8_t Transfer(std::uint8_t out) {
    std::uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      const bool mosi = (out >> bit) & 1;
      set_(cs_, false, mosi);
      in = static_cast<std::uint8_t>((in << 1) | (miso_() ? 1 : 0));
      set_(cs_, true, mosi);
    }
    // Ends with the clock low, so a following Deselect raises chip select with no extra rising
    // edge; the latch test relies on a frame ending exactly after the eighth bit.
    set_(cs_, false, false);
    return in;
  }
  // Sends n extra clock pulses with MOSI low and nothing sampled, so chip select can be raised off
  // a byte boundary; ends with the clock low like Transfer.
  void Clocks(int n) {
    for (int i = 0; i < n; ++i) {
      set_(cs_, false, false);
      set_(cs_, true, false);
    }
    set_(cs_, false, false);
  }
  void Command(std::initializer_list<std::uint8_t> bytes) {
    Select();
    for (auto b : bytes) Transfer(b);
    Deselect();
  }
  // The second byte clocked in is the status; the 0 sent out with it is a dummy.
  std::uint8_t Status() {
    Select();
    Transfer(kRdsr);
    const std::uint8_t s = Transfer(0);
    Deselect();
    return s;
  }
  // Sends the 16-bit address high byte first, then clocks in count bytes in one frame, so the chip
  // supplies consecutive addresses.
  std::vector<std::uint8_t> Read(std::uint16_t address, std::size_t count) {
    Select();
    Transfer(kRead);
    Transfer(static_cast<std::uint8_t>(address >> 8));
    Transfer(static_cast<std::uint8_t>(address));
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < count; ++i) data.push_back(Transfer(0));
    Deselect();
    return data;
  }
  // Address and data go in one frame; whether a write cycle starts is left to the chip when chip
  // select rises.
  void Write(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    Select();
    Transfer(kWrite);
    Transfer(static_cast<std::uint8_t>(address >> 8));
    Transfer(static_cast<std::uint8_t>(address));
    for (auto b : data) Transfer(b);
    Deselect();
  }

private:
  SetPins set_;
  GetMiso miso_;
  // Starts deselected, so calls made before Select leave the chip idle.
  bool cs_ = true;
};

class EepromChipTest : public ::testing::Test {
protected:
  VirtualClock clock_;
  // A 4096-byte array with 32-byte pages; the page wrap and the top-of-array wrap below follow
  // from these two sizes.
  SpiEeprom25xx chip_{clock_, 4096, 32};
  SpiMaster spi_{[this](bool cs, bool sck, bool mosi) { chip_.UpdatePins(cs, sck, mosi); },
                 [this] { return chip_.Miso(); }};
  // Advances virtual time by one full write cycle, so WIP clears and a pending program or status
  // write takes effect.
  void Finish() { clock_.AdvanceMicros(SpiEeprom25xx::kWriteCycleMicros); }
};

// No WREN came first, so the write latch is clear and the frame is ignored: status stays 0 and the
// bytes keep the erased value 0xFF.
TEST_F(EepromChipTest, WriteWithoutWrenIsRefused) {
  spi_.Write(0x40, {1, 2, 3});
  EXPECT_EQ(spi_.Status(), 0);
  EXPECT_EQ(spi_.Read(0x40, 3), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST_F(EepromChipTest, WriteCycleShowsWipAndBlocksReadsUntilItEnds) {
  spi_.Command({kWren});
  EXPECT_EQ(spi_.Status(), SpiEeprom25xx::kStatusWel);
  spi_.Write(0x40, {0x11, 0x22});
  EXPECT_EQ(spi_.Status(), SpiEeprom25xx::kStatusWel | SpiEeprom25xx::kStatusWip);
  EXPECT_EQ(spi_.Read(0x40, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));  // not answered while busy
  // 4900 µs leaves WIP still set; the next 100 µs reaches the cycle's end, as the status of 0 then
  // shows.
  clock_.AdvanceMicros(4900);
  EXPECT_NE(spi_.Status() & SpiEeprom25xx::kStatusWip, 0);
  clock_.AdvanceMicros(100);
  EXPECT_EQ(spi_.Status(), 0);  // WEL clears with the cycle
  EXPECT_EQ(spi_.Read(0x40, 2), (std::vector<std::uint8_t>{0x11, 0x22}));
}

// Forty bytes start four bytes before the end of the page at 0x100, and only the offset within the
// page advances. Bytes 0..3 land at 0x11C..0x11F and byte 4 wraps to 0x100. Bytes 32..35 then
// overwrite 0x11C..0x11F and 36..39 overwrite 0x100..0x103, so offset 0x04 keeps byte 8.
TEST_F(EepromChipTest, DataPastThePageEndWrapsToItsStart) {
  std::vector<std::uint8_t> data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  spi_.Command({kWren});
  spi_.Write(0x11C, data);  // 4 bytes to the end of the page at 0x100, then wraps
  Finish();
  // Thirty-three bytes, so the first byte of the next page at 0x120 is read too.
  const auto page = spi_.Read(0x100, 33);
  // Byte i lands at page offset (0x1C + i) mod 32: the last bytes overwrite earlier ones.
  EXPECT_EQ(page[0x1C], 32);
  EXPECT_EQ(page[0x1F], 35);
  EXPECT_EQ(page[0x00], 36);
  EXPECT_EQ(page[0x03], 39);
  EXPECT_EQ(page[0x04], 8);
  EXPECT_EQ(page[0x1B], 31);
  EXPECT_EQ(page[32], 0xFF);  // the next page is untouched
}

// A WREN followed by one extra clock before chip select rises leaves WEL clear. A write frame with
// three trailing clocks starts no cycle, so WEL stays set and byte 0 stays erased; WRDI then
// clears the latch.
TEST_F(EepromChipTest, LatchAndWriteNeedChipSelectRightAfterTheLastBit) {
  spi_.Select();
  spi_.Transfer(kWren);
  spi_.Clocks(1);
  spi_.Deselect();
  EXPECT_EQ(spi_.Status(), 0);
  spi_.Command({kWren});
  spi_.Select();
  for (std::uint8_t b : {std::uint8_t{kWrite}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0x42}}) spi_.Transfer(b);
  spi_.Clocks(3);
  spi_.Deselect();
  EXPECT_EQ(spi_.Status(), SpiEeprom25xx::kStatusWel);  // no cycle started
  EXPECT_EQ(chip_.Contents()[0], 0xFF);
  spi_.Command({kWrdi});
  EXPECT_EQ(spi_.Status(), 0);
}

// The read begins at the last address, 0x0FFF, and the following byte comes from address 0.
TEST_F(EepromChipTest, ReadRunsOnAndWrapsAtTheTop) {
  chip_.Contents().back() = 0xAB;
  chip_.Contents().front() = 0xCD;
  EXPECT_EQ(spi_.Read(0x0FFF, 2), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

// BP0 written through WRSR guards 0x0C00..0x0FFF, the top quarter of 4096 bytes, so that write is
// dropped while 0x0BE0 below it is programmed. Each write needs a fresh WREN because WEL clears
// when a cycle ends.
TEST_F(EepromChipTest, BlockProtectionGuardsTheUpperQuarter) {
  spi_.Command({kWren});
  spi_.Command({kWrsr, SpiEeprom25xx::kStatusBp0});
  Finish();
  EXPECT_EQ(spi_.Status(), SpiEeprom25xx::kStatusBp0);
  spi_.Command({kWren});
  spi_.Write(0x0C00, {0});
  Finish();
  spi_.Command({kWren});
  spi_.Write(0x0BE0, {0});
  Finish();
  EXPECT_EQ(chip_.Contents()[0x0C00], 0xFF);
  EXPECT_EQ(chip_.Contents()[0x0BE0], 0x00);
}

// With WPEN, BP1 and BP0 set and the write-protect pin set true, WRSR cannot change the status
// register, and the masked status still shows those bits. The write to address 0 is dropped as
// well.
TEST_F(EepromChipTest, ProtectedPartKeepsItsStatusRegister) {
  chip_.SetProtection(SpiEeprom25xx::kStatusWpen | SpiEeprom25xx::kStatusBp1 | SpiEeprom25xx::kStatusBp0);
  chip_.SetWriteProtectPin(true);
  spi_.Command({kWren});
  spi_.Command({kWrsr, 0});
  Finish();
  spi_.Command({kWren});
  spi_.Write(0, {0});
  Finish();
  EXPECT_EQ(spi_.Status() & 0x8C, 0x8C);
  EXPECT_EQ(chip_.Contents()[0], 0xFF);
}

// Through the microcontroller: the host bit-bangs PORTQS (and SGPIODT1 for family 131's select).
struct BoardCase {
  // Used only as the test-name suffix.
  const char* name;
  SerialEepromDescription eeprom;
  // Register writes that make the SPI pins outputs; applied by the round-trip test only.
  std::vector<RegisterWrite> setup;  // pin directions
  // Where chip select is driven: kPortQs means a PORTQS bit written together with clock and data;
  // any other value is a separate register written on its own.
  std::uint32_t csRegister;
  // The chip-select bit; written as csMask for high and 0 for low.
  std::uint32_t csMask;
  // Byte width of the write to a separate chip-select register.
  unsigned csWidth;
};

constexpr std::uint32_t kPortQs = 0x305014;

class EepromOnPins : public ::testing::TestWithParam<BoardCase> {
protected:
  // Builds an ECU with the case's EEPROM wiring, enters debug mode over the link and writes
  // 0x2FC004 before any pin traffic; a failed write stops the test here.
  void SetUp() override {
    EcuDescription d;
    d.eeprom = GetParam().eeprom;
    ecu_ = std::make_unique<VirtualEcu>(clock_, d);
    link_ = std::make_unique<BdmLink>(*ecu_);
    link_->EnterDebug();
    ASSERT_TRUE(link_->Write(0x2FC004, 0xFFFFFF0B));
  }
  // The case is captured by value. A separate select register is written before PORTQS, so the
  // select level is in place before that call's clock level. ASSERT_TRUE in these void lambdas
  // returns only from the lambda, so a frame goes on after a failed write.
  SpiMaster Master() {
    const BoardCase c = GetParam();
    return SpiMaster(
        [this, c](bool cs, bool sck, bool mosi) {
          // SCK maps to PORTQS bit 0x4 and MOSI to 0x2; MISO is read back from bit 0x1.
          std::uint32_t qs = (sck ? 0x4 : 0) | (mosi ? 0x2 : 0);
          if (c.csRegister == kPortQs) {
            qs |= cs ? c.csMask : 0;
          } else {
            ASSERT_TRUE(link_->Write(c.csRegister, cs ? c.csMask : 0, c.csWidth));
          }
          ASSERT_TRUE(link_->Write(kPortQs, qs, 2));
        },
        [this] { return (link_->Read(kPortQs, 2).value_or(0) & 1) != 0; });
  }
  VirtualClock clock_;
  std::unique_ptr<VirtualEcu> ecu_;
  std::unique_ptr<BdmLink> link_;
};

// The directions are written between two Deselects, so chip select is already high when its pin
// becomes an output. The three-byte read shows the byte after the written pair still erased, and
// the ECU's own copy is checked at 0x21 as well.
TEST_P(EepromOnPins, WriteAndReadBackThroughThePortPins) {
  SpiMaster spi = Master();
  spi.Deselect();
  for (const RegisterWrite& w : GetParam().setup) ASSERT_TRUE(link_->Write(w.address, w.value, w.width));
  spi.Deselect();
  spi.Command({kWren});
  spi.Write(0x0020, {0xDE, 0xAD});
  clock_.AdvanceMicros(SpiEeprom25xx::kWriteCycleMicros);
  EXPECT_EQ(spi.Read(0x0020, 3), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xFF}));
  EXPECT_EQ(ecu_->EepromContents()[0x21], 0xAD);
}

// No direction setup runs, so the pins stay inputs and the WREN never reaches the chip.
TEST_P(EepromOnPins, PinsThatAreNotOutputsDoNotMoveTheChip) {
  SpiMaster spi = Master();
  spi.Command({kWren});  // directions still at reset: every pin an input
  EXPECT_EQ(ecu_->Eeprom()->Status(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, EepromOnPins,
    ::testing::Values(
        BoardCase{
            "pcs0", {8192, 32, EepromChipSelect::kPortQsPcs, 0x0008}, {{0x305016, 0x000E, 2}}, kPortQs, 0x0008, 2},
        BoardCase{
            "pcs2", {2048, 32, EepromChipSelect::kPortQsPcs, 0x0020}, {{0x305016, 0x0026, 2}}, kPortQs, 0x0020, 2},
        BoardCase{"family131Sgpio",
                  {32768, 64, EepromChipSelect::kSgpioD16, 0},
                  {{0x305016, 0x0006, 2}, {0x2FC02C, 0x00002000, 4}},
                  0x2FC024,
                  0x00008000,
                  4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::sim::test
