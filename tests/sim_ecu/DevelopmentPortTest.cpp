#include <gtest/gtest.h>

#include "BdmLink.h"
#include "platform/Clock.h"
#include "sim/ecu/VirtualEcu.h"

namespace quorix::sim::test {
namespace {

constexpr std::uint32_t kSramWord = 0x003FA000;  // in the MPC555's SRAM

class DevelopmentPortTest : public ::testing::Test {
protected:
  VirtualClock clock_;
  VirtualEcu ecu_{clock_, EcuDescription{}};
  BdmLink link_{ecu_};
};

TEST_F(DevelopmentPortTest, NothingAnswersWithoutSupplyOrInReset) {
  EXPECT_TRUE(link_.Exec(ppc::kNop).notReady);
  ecu_.SetSupply(true);
  ecu_.SetReset(true);
  const PortReply r = link_.Exec(ppc::kNop);
  EXPECT_TRUE(r.notReady);
  EXPECT_EQ(r.data, 0xFFFFFFFFu);
}

TEST_F(DevelopmentPortTest, DebugEntryFreezesTheCoreBeforeItsFirstInstruction) {
  link_.EnterDebug();
  EXPECT_TRUE(ecu_.InDebugMode());
  // Null status with the freeze bit first.
  const PortReply first = link_.Command(0x00);
  EXPECT_FALSE(first.notReady);
  EXPECT_EQ(first.status, 3u);
  EXPECT_EQ(first.data >> 31, 1u);
  const PortReply afterNop = link_.Command(0x00);
  EXPECT_EQ(afterNop.status, 3u);
  EXPECT_EQ(afterNop.shortData & 0x40, 0x40);
  EXPECT_EQ(link_.ReadSpr(148), 0x00000001u);  // ECR: development-port entry
  EXPECT_EQ(link_.ReadSpr(148), 0x00000000u);  // cleared by the read
}

struct EntryCase {
  const char* name;
  bool dsck;
  bool dsdi;
  bool noDebugFault;
};

class DebugEntryLines : public DevelopmentPortTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DebugEntryLines, OnlyDsckHighAndDsdiLowAtReleaseGiveADebugPort) {
  const EntryCase c = GetParam();
  SimFaults faults;
  faults.neverEntersDebug = c.noDebugFault;
  ecu_.ApplyFaults(faults);
  ecu_.SetSupply(true);
  ecu_.SetReset(true);
  ecu_.SetDsck(c.dsck);
  ecu_.SetDsdi(c.dsdi);
  ecu_.SetReset(false);
  ecu_.SetDsck(false);
  // DSDI high picks the asynchronous port clock: the core freezes but the SPI link cannot talk.
  EXPECT_EQ(ecu_.InDebugMode(), c.dsck && !c.noDebugFault);
  const bool portWorks = c.dsck && !c.dsdi && !c.noDebugFault;
  // A CPU frame: only a frozen core takes it; otherwise it waits in the port, which stops answering.
  link_.Exec(ppc::Addi(4, 0, 0x1234));
  const PortReply next = link_.Exec(ppc::kNop);
  EXPECT_EQ(next.notReady, !portWorks);
  if (portWorks) {
    EXPECT_EQ(link_.Gpr(4), 0x1234u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DebugEntryLines,
                         ::testing::Values(EntryCase{"debug", true, false, false},
                                           EntryCase{"dsckLow", false, false, false},
                                           EntryCase{"asyncMode", true, true, false},
                                           EntryCase{"noDebugFault", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevelopmentPortTest, RunningCoreStillTakesPortCommands) {
  ecu_.SetSupply(true);
  ecu_.SetReset(true);
  ecu_.SetReset(false);  // DSCK low: the part runs its own software
  link_.Command(0x00);
  const PortReply r = link_.Command(0x00);
  EXPECT_FALSE(r.notReady);
  EXPECT_EQ(r.status, 3u);
  EXPECT_EQ(r.shortData & 0x40, 0);  // not frozen
  // Debug mode was not enabled at reset: a breakpoint does not stop it.
  link_.Command(0x7F);
  EXPECT_FALSE(ecu_.InDebugMode());
}

TEST_F(DevelopmentPortTest, RfiLeavesDebugModeAndABreakpointReturns) {
  link_.EnterDebug();
  link_.Exec(ppc::kRfi);
  EXPECT_FALSE(ecu_.InDebugMode());
  EXPECT_EQ(link_.Command(0x00).data >> 31, 0u);
  link_.Command(0x7F);  // non-maskable breakpoint
  EXPECT_TRUE(ecu_.InDebugMode());
  link_.SetGpr(5, 0xCAFEF00D);
  EXPECT_EQ(link_.Gpr(5), 0xCAFEF00Du);
}

TEST_F(DevelopmentPortTest, DpdrValueComesOutWithTheNextFrameOnly) {
  link_.EnterDebug();
  link_.SetGpr(1, 0x12345678);
  EXPECT_EQ(link_.Exec(ppc::MtSpr(ppc::kDpdr, 1)).status, 3u);
  const PortReply value = link_.Exec(ppc::kNop);
  EXPECT_EQ(value.status, 0u);
  EXPECT_EQ(value.data, 0x12345678u);
  const PortReply after = link_.Exec(ppc::kNop);
  EXPECT_EQ(after.status, 3u);  // the shift register does not hold it twice
  EXPECT_NE(after.data, 0x12345678u);
}

TEST_F(DevelopmentPortTest, InstructionWhereDataWasExpectedIsASequencingError) {
  link_.EnterDebug();
  link_.SetGpr(4, 7);
  link_.Exec(ppc::MfSpr(1, ppc::kDpdr));                   // the core now waits for data
  EXPECT_EQ(link_.Exec(ppc::Addi(4, 0, 1)).status, 3u);    // wrong kind: refused
  const PortReply error = link_.Exec(ppc::Addi(4, 0, 2));  // reports it; its own input is ignored
  EXPECT_EQ(error.status, 1u);
  EXPECT_EQ(link_.Exec(ppc::kNop).status, 2u);  // then the interrupt
  EXPECT_EQ(link_.Gpr(4), 7u);                  // neither addi ran
}

TEST_F(DevelopmentPortTest, DataWhereAnInstructionWasExpectedIsASequencingError) {
  link_.EnterDebug();
  link_.Data(0xDEADBEEF);
  EXPECT_EQ(link_.Exec(ppc::kNop).status, 1u);
  EXPECT_EQ(link_.Exec(ppc::kNop).status, 2u);
  EXPECT_EQ(link_.Exec(ppc::kNop).status, 3u);  // back to normal
  link_.SetGpr(6, 42);
  EXPECT_EQ(link_.Gpr(6), 42u);
}

TEST_F(DevelopmentPortTest, UnimplementedInstructionReportsAnInterrupt) {
  link_.EnterDebug();
  link_.ReadSpr(148);                            // clear ECR
  EXPECT_EQ(link_.Exec(0x7C0004AC).status, 3u);  // sync: not executed by this core model
  EXPECT_EQ(link_.Exec(ppc::kNop).status, 2u);
  const auto ecr = link_.ReadSpr(148);
  ASSERT_TRUE(ecr);
  EXPECT_NE(*ecr & 0x00008000u, 0u);  // software emulation
  EXPECT_TRUE(ecu_.InDebugMode());
}

TEST_F(DevelopmentPortTest, FramesNeedNotStartOnAByteBoundary) {
  link_.EnterDebug();
  link_.SetGpr(1, 0xA5C3E1F0);
  link_.Exec(ppc::MtSpr(ppc::kDpdr, 1));
  // A nop frame (start, 0, 0, 32 bits) preceded by 11 idle bits: 46 bits over six bytes.
  const std::uint64_t frame = (std::uint64_t{0b100} << 32) | ppc::kNop;  // 35 bits
  const std::uint64_t stream = frame << (48 - 11 - 35);
  std::uint64_t reply = 0;
  for (int i = 0; i < 6; ++i) reply = (reply << 8) | ecu_.ShiftByte(static_cast<std::uint8_t>(stream >> (40 - 8 * i)));
  const unsigned afterStart = 48 - 11 - 1;         // bits left after the start bit's clock
  EXPECT_EQ((reply >> (afterStart + 1)) & 1, 0u);  // ready at the start bit
  EXPECT_EQ((reply >> (afterStart - 2)) & 3, 0u);  // status valid
  EXPECT_EQ(static_cast<std::uint32_t>(reply >> (afterStart - 34)), 0xA5C3E1F0u);
}

TEST_F(DevelopmentPortTest, HardResetCommandLeavesDebugModeWithDsckLow) {
  link_.EnterDebug();
  link_.Command(0x01);
  EXPECT_FALSE(ecu_.InDebugMode());
  EXPECT_EQ(link_.Command(0x00).data >> 31, 0u);
}

TEST_F(DevelopmentPortTest, SupplyOffLosesDebugModeAndSram) {
  link_.EnterDebug();
  ASSERT_TRUE(link_.Write(kSramWord, 0x11111111));
  ecu_.SetSupply(false);
  EXPECT_TRUE(link_.Exec(ppc::kNop).notReady);
  link_.EnterDebug();
  EXPECT_EQ(link_.Read(kSramWord), 0u);
}

}  // namespace
}  // namespace quorix::sim::test
