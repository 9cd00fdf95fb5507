#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BdmLink.h"
#include "platform/Clock.h"
#include "sim/chips/AmdFlashChip.h"
#include "sim/chips/FlashBusWiring.h"
#include "sim/chips/FlashChips.h"
#include "sim/chips/RamBusDevice.h"
#include "sim/ecu/VirtualEcu.h"

namespace quorix::sim::test {
namespace {

constexpr std::uint32_t kSypcr = 0x2FC004;
constexpr std::uint32_t kSram = 0x003FA000;
constexpr std::uint32_t kBr = 0x2FC100;
constexpr std::uint32_t kOr = 0x2FC104;

// Records every bus cycle a chip select hands it, and answers like RAM.
class RecordingDevice final : public BusDevice {
public:
  struct Cycle {
    bool write;
    std::uint32_t offset;
    unsigned width;
    std::uint32_t value = 0;  // writes only: the data lines and the strobed lanes
    std::uint32_t strobed = 0;
    bool operator==(const Cycle&) const = default;
  };
  std::uint32_t Read(std::uint32_t offset, unsigned width) override {
    cycles.push_back({false, offset, width});
    return ram.Read(offset, width);
  }
  void Write(std::uint32_t offset, std::uint32_t value, unsigned width, std::uint32_t strobed) override {
    cycles.push_back({true, offset, width, value, strobed});
    ram.Write(offset, value, width, strobed);
  }
  RamBusDevice ram{0x100000};
  std::vector<Cycle> cycles;
};

class MemoryMapTest : public ::testing::Test {
protected:
  explicit MemoryMapTest(EcuDescription d = {}) {
    d.external.push_back({device_, 1});
    ecu_ = std::make_unique<VirtualEcu>(clock_, std::move(d));
    link_ = std::make_unique<BdmLink>(*ecu_);
    link_->EnterDebug();
  }
  // CS1: a 1 MB window at 0x800000 with the given port size field.
  void OpenWindow(std::uint32_t portSize) {
    ASSERT_TRUE(link_->Write(kBr + 8, 0x00800001 | portSize));
    ASSERT_TRUE(link_->Write(kOr + 8, 0xFFF00000));
    device_->cycles.clear();
  }
  VirtualClock clock_;
  std::shared_ptr<RecordingDevice> device_ = std::make_shared<RecordingDevice>();
  std::unique_ptr<VirtualEcu> ecu_;
  std::unique_ptr<BdmLink> link_;
};

TEST_F(MemoryMapTest, WatchdogResetsAFrozenPartUnlessSypcrSwitchesItOff) {
  clock_.AdvanceMillis(6000);
  ASSERT_TRUE(link_->Run(ppc::kNop));
  clock_.AdvanceMillis(1000);  // 0xFFFF x 2048 clocks at 20 MHz: 6.7 s
  link_->Exec(ppc::kNop);
  EXPECT_FALSE(ecu_->InDebugMode());
  EXPECT_TRUE(link_->Exec(ppc::kNop).notReady);  // the CPU frame waits for a core that runs
}

TEST_F(MemoryMapTest, SypcrWriteStopsTheWatchdogForGood) {
  ASSERT_TRUE(link_->Write(kSypcr, 0xFFFFFF0B));
  EXPECT_EQ(link_->Read(kSypcr), 0xFFFFFF0Bu);
  ASSERT_TRUE(link_->Write(kSypcr, 0xFFFFFF07));  // SWE cannot come back after the first write
  EXPECT_EQ(link_->Read(kSypcr), 0xFFFFFF0Bu);
  clock_.AdvanceMillis(60000);
  EXPECT_TRUE(link_->Run(ppc::kNop));
  EXPECT_TRUE(ecu_->InDebugMode());
}

TEST_F(MemoryMapTest, ServicingTheWatchdogKeepsThePartInDebugMode) {
  for (int i = 0; i < 4; ++i) {
    clock_.AdvanceMillis(5000);
    ASSERT_TRUE(link_->Write(0x2FC00E, 0x556C, 2));
    ASSERT_TRUE(link_->Write(0x2FC00E, 0xAA39, 2));
  }
  EXPECT_TRUE(ecu_->InDebugMode());
}

TEST_F(MemoryMapTest, BigEndianWordHalfwordAndByteAccess) {
  ASSERT_TRUE(link_->Write(kSram, 0x11223344));
  EXPECT_EQ(link_->Read(kSram + 1, 1), 0x22u);
  EXPECT_EQ(link_->Read(kSram + 2, 2), 0x3344u);
  ASSERT_TRUE(link_->Write(kSram + 3, 0xABCDEF99, 1));  // only the low byte is stored
  ASSERT_TRUE(link_->Write(kSram, 0xFFFF5566, 2));
  EXPECT_EQ(link_->Read(kSram), 0x55663399u);
}

TEST_F(MemoryMapTest, SprIdentityAndImmrWrite) {
  EXPECT_EQ(link_->ReadSpr(287), 0x00020020u);
  const auto immr = link_->ReadSpr(638);
  ASSERT_TRUE(immr);
  EXPECT_EQ(*immr >> 24, 0x30u);
  EXPECT_EQ(*immr & 0xFFFF, 0x0800u);
  ASSERT_TRUE(link_->WriteSpr(638, 0x12340000));  // upper half read-only
  EXPECT_EQ(link_->ReadSpr(638), *immr & 0xFFFF0000);
  ASSERT_TRUE(link_->WriteSpr(272, 0x600DF00D));  // SPRG0 holds what it gets
  EXPECT_EQ(link_->ReadSpr(272), 0x600DF00Du);
}

TEST_F(MemoryMapTest, IsbMovesTheInternalSpace) {
  ASSERT_TRUE(link_->WriteSpr(638, 0x00000802));  // ISB 1: internal space at 4 MB
  EXPECT_EQ(link_->Read(0x400000 + kSypcr), 0xFFFFFF07u);
  EXPECT_FALSE(link_->Read(kSypcr));  // now outside, and no chip select decodes it
}

TEST_F(MemoryMapTest, UnmappedAddressEndsInAnInterruptAndMachineCheck) {
  link_->ReadSpr(148);
  link_->SetGpr(2, 0x00100000);  // reserved area between flash and the USIU
  link_->Exec(ppc::Lwz(1, 0, 2));
  EXPECT_EQ(link_->Exec(ppc::MtSpr(ppc::kDpdr, 1)).status, 2u);
  const auto ecr = link_->ReadSpr(148);
  ASSERT_TRUE(ecr);
  EXPECT_NE(*ecr & 0x10000000u, 0u);
}

TEST_F(MemoryMapTest, UpdateFormsAdvanceTheBaseRegister) {
  ASSERT_TRUE(link_->Write(kSram + 4, 0xAAAA0001));
  ASSERT_TRUE(link_->Write(kSram + 8, 0xBBBB0002));
  link_->SetGpr(2, kSram);
  ASSERT_TRUE(link_->Run(ppc::Lwzu(1, 4, 2)));
  EXPECT_EQ(link_->Gpr(1), 0xAAAA0001u);
  ASSERT_TRUE(link_->Run(ppc::Lwzu(1, 4, 2)));
  EXPECT_EQ(link_->Gpr(1), 0xBBBB0002u);
  EXPECT_EQ(link_->Gpr(2), kSram + 8);
  link_->SetGpr(4, 0xFFFFFFFC);
  ASSERT_TRUE(link_->Run(0x7C22202E));  // lwzx r1,r2,r4: indexed, r2 unchanged
  EXPECT_EQ(link_->Gpr(1), 0xAAAA0001u);
  link_->SetGpr(3, 0x1234);
  ASSERT_TRUE(link_->Run(ppc::Sthu(3, 2, 2)));
  EXPECT_EQ(link_->Gpr(2), kSram + 10);
  EXPECT_EQ(link_->Read(kSram + 8), 0xBBBB1234u);
}

TEST_F(MemoryMapTest, MisalignedWordLoadAndStoreRunAsSeveralCycles) {
  for (std::uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(link_->Write(kSram + i, 0x10 + i, 1));
  EXPECT_EQ(link_->Read(kSram + 1), 0x11121314u);
  EXPECT_EQ(link_->Read(kSram + 3, 2), 0x1314u);
  ASSERT_TRUE(link_->Write(kSram + 3, 0xA1A2A3A4));
  EXPECT_EQ(link_->Read(kSram), 0x101112A1u);
  EXPECT_EQ(link_->Read(kSram + 4), 0xA2A3A417u);

  OpenWindow(0x800);
  for (std::uint32_t i = 0; i < 6; ++i) device_->ram.Write(i, 0x20 + i, 1, BusDevice::kAllLanes);
  EXPECT_EQ(link_->Read(0x800001), 0x21222324u);
  // Byte, halfword, byte: each a full cycle of the 16-bit port at the address it drives; the odd
  // bytes at both ends come in on their own lanes.
  const std::vector<RecordingDevice::Cycle> expected = {{false, 1, 2}, {false, 2, 2}, {false, 4, 2}};
  EXPECT_EQ(device_->cycles, expected);
}

TEST_F(MemoryMapTest, MultipleWordLoadTakesTheAlignmentException) {
  link_->ReadSpr(148);
  link_->SetGpr(2, kSram + 2);
  link_->Exec(ppc::Lmw(30, 0, 2));
  EXPECT_EQ(link_->Exec(ppc::kNop).status, 2u);
  const auto ecr = link_->ReadSpr(148);
  ASSERT_TRUE(ecr);
  EXPECT_NE(*ecr & 0x01000000u, 0u);
}

struct PortCase {
  const char* name;
  std::uint32_t portSize;
  std::vector<RecordingDevice::Cycle> wordRead;  // a 32-bit load at window offset 0x100
};

class ChipSelectPortSize : public MemoryMapTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ChipSelectPortSize, WordAccessIsSplitIntoPortSizedCycles) {
  OpenWindow(GetParam().portSize);
  ASSERT_TRUE(link_->Write(0x800100, 0xC0FFEE42));
  EXPECT_EQ(device_->cycles.size(), GetParam().wordRead.size());
  device_->cycles.clear();
  EXPECT_EQ(link_->Read(0x800100), 0xC0FFEE42u);
  EXPECT_EQ(device_->cycles, GetParam().wordRead);
  EXPECT_EQ(device_->ram.Bytes()[0x100], 0xC0);  // most significant byte at the lowest address
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ChipSelectPortSize,
    ::testing::Values(
        PortCase{"bits32", 0x000, {{false, 0x100, 4}}},
        PortCase{"bits16", 0x800, {{false, 0x100, 2}, {false, 0x102, 2}}},
        PortCase{"bits8", 0x400, {{false, 0x100, 1}, {false, 0x101, 1}, {false, 0x102, 1}, {false, 0x103, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NarrowStoreCase {
  const char* name;
  std::uint32_t portSize;
  std::uint32_t offset;  // in the window
  unsigned width;
  std::uint32_t value;           // the register stored: only its low `width` bytes go out
  RecordingDevice::Cycle cycle;  // what the device sees
  std::uint32_t wordAfter;       // the word at window offset 0x100 afterwards (was 0x11223344)
};

class NarrowStore : public MemoryMapTest, public ::testing::WithParamInterface<NarrowStoreCase> {};

// A store narrower than the port drives its data on every lane and strobes only its own; a narrow
// load reads the whole port and takes its lanes.
TEST_P(NarrowStore, RepeatsItsDataOnEveryLaneAndStrobesOnlyItsOwn) {
  const auto& c = GetParam();
  OpenWindow(c.portSize);
  ASSERT_TRUE(link_->Write(0x800100, 0x11223344));
  device_->cycles.clear();
  ASSERT_TRUE(link_->Write(0x800000 + c.offset, c.value, c.width));
  EXPECT_EQ(device_->cycles, std::vector<RecordingDevice::Cycle>{c.cycle});
  EXPECT_EQ(link_->Read(0x800100), c.wordAfter);
  device_->cycles.clear();
  EXPECT_EQ(link_->Read(0x800000 + c.offset, c.width), c.value & (c.width == 1 ? 0xFFu : 0xFFFFu));
  EXPECT_EQ(device_->cycles, (std::vector<RecordingDevice::Cycle>{{false, c.offset, c.cycle.width}}));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NarrowStore,
    ::testing::Values(
        NarrowStoreCase{
            "halfwordHighOn32", 0x000, 0x100, 2, 0xCAFE5566, {true, 0x100, 4, 0x55665566, 0xFFFF0000}, 0x55663344},
        NarrowStoreCase{
            "halfwordLowOn32", 0x000, 0x102, 2, 0xCAFE5566, {true, 0x102, 4, 0x55665566, 0x0000FFFF}, 0x11225566},
        NarrowStoreCase{"byte1On32", 0x000, 0x101, 1, 0xCAFE55AB, {true, 0x101, 4, 0xABABABAB, 0x00FF0000}, 0x11AB3344},
        NarrowStoreCase{"byte3On32", 0x000, 0x103, 1, 0xCAFE55AB, {true, 0x103, 4, 0xABABABAB, 0x000000FF}, 0x112233AB},
        NarrowStoreCase{"byte1On16", 0x800, 0x101, 1, 0xCAFE55AB, {true, 0x101, 2, 0xABAB, 0x00FF}, 0x11AB3344},
        NarrowStoreCase{"halfwordOn16", 0x800, 0x102, 2, 0xCAFE5566, {true, 0x102, 2, 0x5566, 0xFFFF}, 0x11225566},
        NarrowStoreCase{"byte2On8", 0x400, 0x102, 1, 0xCAFE55AB, {true, 0x102, 1, 0xAB, 0xFF}, 0x1122AB44}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryMapTest, ChipSelectWindowDecoding) {
  OpenWindow(0x800);
  EXPECT_TRUE(link_->Read(0x8FFFFC));
  EXPECT_FALSE(link_->Read(0x900000));  // past the 1 MB window: nothing decodes it
  EXPECT_EQ(device_->cycles.back().offset, 0xFFFFEu);
  // CS0 over the same window wins, and has nothing on it: reads float high.
  ASSERT_TRUE(link_->Write(kBr, 0x00800801));
  ASSERT_TRUE(link_->Write(kOr, 0xFFF00000));
  device_->cycles.clear();
  EXPECT_EQ(link_->Read(0x800000), 0xFFFFFFFFu);
  EXPECT_TRUE(device_->cycles.empty());
  // Write-protected window: the write ends in error and nothing reaches the chip.
  ASSERT_TRUE(link_->Write(kBr, 0));
  ASSERT_TRUE(link_->Write(kBr + 8, 0x00800901));
  EXPECT_FALSE(link_->Write(0x800000, 1));
  EXPECT_TRUE(device_->cycles.empty());
  // An invalid chip select decodes nothing.
  ASSERT_TRUE(link_->Write(kBr + 8, 0x00800800));
  EXPECT_FALSE(link_->Read(0x800000));
}

class Mpc561MemoryMapTest : public MemoryMapTest {
protected:
  static EcuDescription Board() {
    EcuDescription d;
    d.model = McuModel::kMpc561;
    d.maskRevision = 0x30;
    d.brReset[1] = 0x00000001;  // boot flash on CS1 at 0, 32-bit
    d.orReset[1] = 0xFFF00000;
    return d;
  }
  Mpc561MemoryMapTest() : MemoryMapTest(Board()) {}
};

TEST_F(Mpc561MemoryMapTest, FlashAreaGoesToTheExternalBus) {
  EXPECT_EQ(link_->ReadSpr(638).value_or(0) >> 16, 0x3530u);
  device_->ram.Write(0x40, 0x5A5A1234, 4, BusDevice::kAllLanes);
  EXPECT_EQ(link_->Read(0x40), 0x5A5A1234u);
  EXPECT_FALSE(link_->Read(0x2FC808));  // no flash module registers
  EXPECT_TRUE(link_->Read(0x3F8000));   // 32 KB SRAM
}

// The AMD unlock-bypass exit (90 then 00, data on DQ7..DQ0) reaches a 32-bit chip on a 32-bit
// port however narrow the stores that carry it: the chip sees the data repeated on every lane.
class BypassExitStore : public ::testing::TestWithParam<RegisterWrite> {};

TEST_P(BypassExitStore, ReachesTheThirtyTwoBitChip) {
  VirtualClock clock;
  const auto chip = MakeFlashChip("Am29BDD160G", clock);
  const auto wiring = MakeFlashWiring(*chip, FlashDataLines::Plain);
  EcuDescription d;
  d.model = McuModel::kMpc561;
  d.brReset[0] = 0x00000001;  // 32-bit port at 0
  d.orReset[0] = 0xFFE00000;
  d.external.push_back({std::shared_ptr<BusDevice>(std::shared_ptr<BusDevice>{}, wiring.get()), 0});
  VirtualEcu ecu(clock, std::move(d));
  BdmLink link(ecu);
  link.EnterDebug();
  ASSERT_TRUE(link.Write(kSypcr, 0xFFFFFF0B));
  auto& amd = dynamic_cast<AmdFlashChip&>(*chip);
  ASSERT_TRUE(link.Write(0x1554, 0xAA));  // word addresses 0x555/0x2AA
  ASSERT_TRUE(link.Write(0xAA8, 0x55));
  ASSERT_TRUE(link.Write(0x1554, 0x20));
  ASSERT_TRUE(amd.InUnlockBypass());
  const RegisterWrite& w = GetParam();
  ASSERT_TRUE(link.Write(w.address, 0x90, w.width));
  EXPECT_TRUE(amd.InUnlockBypass());
  ASSERT_TRUE(link.Write(w.address, 0x00, w.width));
  EXPECT_FALSE(amd.InUnlockBypass());
}

INSTANTIATE_TEST_SUITE_P(Stores, BypassExitStore,
                         ::testing::Values(RegisterWrite{0x0, 0, 4}, RegisterWrite{0x0, 0, 2}, RegisterWrite{0x2, 0, 2},
                                           RegisterWrite{0x0, 0, 1}, RegisterWrite{0x3, 0, 1}),
                         [](const auto& info) {
                           return "width" + std::to_string(info.param.width) + "at" +
                                  std::to_string(info.param.address);
                         });

}  // namespace
}  // namespace quorix::sim::test
