/*
 * Tests the simulated ECU's internal flash through a BDM link, the way a host would drive it. A
 * fixture builds a VirtualEcu, enters debug mode and stops the watchdog. Each test then programs
 * or erases by writing a control word to a register set, writing data or an interlock byte into
 * the array, and pulsing EHV while stepping the virtual clock until HVS drops. Results are checked
 * on the raw InternalFlash and ShadowRow bytes, so they do not depend on the bus. Parameterized
 * suites cover board wirings of the EPEE pin and run the same program and erase checks over both
 * CMF register sets and the MPC563's UC3F module.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BdmLink.h"
#include "platform/Clock.h"
#include "sim/ecu/Uc3fModule.h"
#include "sim/ecu/VirtualEcu.h"

namespace quorix::sim::test {
namespace {

// Base of a module's register set: the module configuration is written at the base itself, and the
// control register is at base + 8.
constexpr std::uint32_t kSetA = 0x2FC800;
constexpr std::uint32_t kSetB = 0x2FC840;
// HVS is the top bit of the control register; it reads high while a high-voltage pulse runs. PE,
// SES and EHV are control bits written by the tests.
constexpr std::uint32_t kHvs = 0x80000000;
constexpr std::uint32_t kPe = 0x4, kSes = 0x2, kEhv = 0x1;
constexpr std::uint32_t kProgramTiming = 0x23340000;  // CMF clock fields: a 64 us pulse at 20 MHz
constexpr std::uint32_t kEraseTiming = 0x181E0000;    // a 102 ms pulse

// Every helper dereferences ecu_ and link_, so Build must run first, normally from SetUp.
class FlashTest : public ::testing::Test {
protected:
  // A second call replaces both the ECU and the link with ones built from the new description, as
  // NothingProgramsWithEpeeLow does.
  void Build(EcuDescription d) {
    ecu_ = std::make_unique<VirtualEcu>(clock_, std::move(d));
    link_ = std::make_unique<BdmLink>(*ecu_);
    link_->EnterDebug();
    // The memory-map tests show that this write switches off the watchdog, which would otherwise
    // reset the frozen part once erase pulses and fault tests advance the clock by seconds.
    ASSERT_TRUE(link_->Write(0x2FC004, 0xFFFFFF0B));
  }
  void Ctl(std::uint32_t set, std::uint32_t value) { ASSERT_TRUE(link_->Write(set + 8, value)); }
  // A failed read yields 0xDEADDEAD, whose top bit is set. Pulse therefore reads HVS as still high
  // and returns -1 at its limit, rather than ending early.
  std::uint32_t CtlNow(std::uint32_t set) { return link_->Read(set + 8).value_or(0xDEADDEAD); }
  // Sets EHV and waits, in 10 us steps of the clock, until HVS drops; the time it took in us,
  // or -1 when it never dropped within `limitUs`.
  long Pulse(std::uint32_t set, std::uint32_t control, long limitUs = 2'000'000) {
    Ctl(set, control | kEhv);
    long waited = 0;
    // HVS is checked before the first step, so a pulse that is already over returns 0. With
    // kProgramTiming, HVS stays high for 64 us, and the first low read comes at 70 us.
    while (CtlNow(set) & kHvs) {
      if (waited >= limitUs) return -1;
      clock_.AdvanceMicros(10);
      waited += 10;
    }
    // Writing the control word back without EHV ends the pulse, so the next call raises EHV again
    // from low.
    Ctl(set, control);
    return waited;
  }
  // Reads the raw array big-endian, with no bus cycle, so it shows the array even while the shadow
  // row is mapped or a sequence is open.
  std::uint32_t Word(std::uint32_t address) {
    const auto flash = ecu_->InternalFlash();
    return (std::uint32_t{flash[address]} << 24) | (flash[address + 1] << 16) | (flash[address + 2] << 8) |
           flash[address + 3];
  }
  // Presets array bytes directly, including zero bits that programming could never turn back into
  // ones.
  void SetWord(std::uint32_t address, std::uint32_t value) {
    auto flash = ecu_->InternalFlash();
    for (int i = 0; i < 4; ++i) flash[address + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }

  VirtualClock clock_;
  std::unique_ptr<VirtualEcu> ecu_;
  std::unique_ptr<BdmLink> link_;
};

class CmfTest : public FlashTest {
protected:
  void SetUp() override { Build(EcuDescription{}); }
  // One program sequence for the page at `address` in register set A.
  void Program(std::uint32_t mask, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& words, int pulses,
               std::uint32_t timing = kProgramTiming) {
    // Block selection uses one bit per block from bit 15 down: 0x8000 selects block 0, 0x4000
    // block 1, and 0x0100 block 7.
    const std::uint32_t control = timing | mask | kSes;
    Ctl(kSetA, control);
    for (const auto& [address, value] : words) ASSERT_TRUE(link_->Write(address, value));
    // Each pulse must end within Pulse's two-second limit, or the assertion stops the test.
    for (int i = 0; i < pulses; ++i) ASSERT_GE(Pulse(kSetA, control), 0);
    // Dropping SES ends the sequence, so the reads that follow see the array rather than the
    // latches.
    Ctl(kSetA, timing | mask);
  }
};

// Programming only clears bits: 0x0F0F0F0F programmed with 0xF0F0F0F0 gives 0x0F0F0F0F &
// 0xF0F0F0F0 = 0.
TEST_F(CmfTest, ProgrammingOnlyClearsBitsAndNeedsThePulse) {
  SetWord(0x100, 0x0F0F0F0F);
  const std::uint32_t control = kProgramTiming | 0x8000 | kSes;
  Ctl(kSetA, control);
  ASSERT_TRUE(link_->Write(0x100, 0xF0F0F0F0));
  ASSERT_TRUE(link_->Write(0x104, 0x12345678));
  EXPECT_EQ(link_->Read(0x104), 0xFFFFFFFFu);  // latched, not yet programmed
  EXPECT_EQ(Pulse(kSetA, control), 70);        // HVS high for the 64 us pulse
  Ctl(kSetA, kProgramTiming | 0x8000);
  EXPECT_EQ(link_->Read(0x100), 0x00000000u);
  EXPECT_EQ(link_->Read(0x104), 0x12345678u);
}

TEST_F(CmfTest, PulsesTooShortForTheCellsLeaveThemUnprogrammed) {
  Program(0x8000, {{0x200, 0}}, 10, /*timing=*/0x08000000);  // SCLKR 1, CLKPM 0: 0.05 us pulses
  // Ten pulses of 0.05 us add up to only 0.5 us of cell time, so the word stays erased. A single
  // full-timing pulse then programs it.
  EXPECT_EQ(Word(0x200), 0xFFFFFFFFu);
  Program(0x8000, {{0x200, 0}}, 1);
  EXPECT_EQ(Word(0x200), 0u);
}

TEST_F(CmfTest, WritesOutsideASequenceOrToUnselectedBlocksChangeNothing) {
  // This write comes before any sequence is open, so it latches nothing.
  ASSERT_TRUE(link_->Write(0x300, 0));
  Program(0x8000, {{0x8300, 0}}, 2);  // block 1 while only block 0 is selected
  EXPECT_EQ(Word(0x300), 0xFFFFFFFFu);
  EXPECT_EQ(Word(0x8300), 0xFFFFFFFFu);
}

TEST_F(CmfTest, EhvNeedsLatchesOrTheInterlock) {
  // An erase sequence is open, but no interlock write has been made, so the EHV write below must
  // be refused.
  Ctl(kSetA, kEraseTiming | 0x8000 | kPe | kSes);
  Ctl(kSetA, kEraseTiming | 0x8000 | kPe | kSes | kEhv);
  EXPECT_EQ(CtlNow(kSetA) & (kHvs | kEhv), 0u);
}

// Zeroed flash shows the erase edges. Block 1 spans 0x8000..0xFFFF with 32 KB blocks.
TEST_F(CmfTest, EraseSetsSelectedBlocksToOnesAfterEnoughPulses) {
  std::fill(ecu_->InternalFlash().begin(), ecu_->InternalFlash().end(), 0x00);
  const std::uint32_t control = kEraseTiming | 0x4000 | kPe | kSes;  // block 1
  Ctl(kSetA, control);
  // A single byte written anywhere in the block serves as the erase interlock.
  ASSERT_TRUE(link_->Write(0x8000, 0, 1));  // interlock
  const long first = Pulse(kSetA, control);
  // A 102 ms pulse polled in 10 us steps must finish between 101 and 103 ms.
  EXPECT_GE(first, 101'000);
  EXPECT_LE(first, 103'000);
  EXPECT_EQ(Word(0x8000), 0u);  // one pulse is not enough for the cells
  // Three pulses in total are what the cells need to erase.
  Pulse(kSetA, control);
  Pulse(kSetA, control);
  Ctl(kSetA, kEraseTiming | 0x4000);
  const auto flash = ecu_->InternalFlash();
  EXPECT_TRUE(std::all_of(flash.begin() + 0x8000, flash.begin() + 0x10000, [](auto b) { return b == 0xFF; }));
  // The bytes on either side of block 1 keep their zeros.
  EXPECT_EQ(flash[0x7FFF], 0x00);
  EXPECT_EQ(flash[0x10000], 0x00);
}

TEST_F(CmfTest, ProtectedBlocksIgnoreProgramAndErase) {
  // This differs from the plain configuration 0x81FF0000 only in bit 0x80.
  ASSERT_TRUE(link_->Write(kSetA, 0x81FF0080));  // PROTECT block 0
  Program(0x8000, {{0x10, 0}}, 3);
  EXPECT_EQ(Word(0x10), 0xFFFFFFFFu);
}

TEST_F(CmfTest, ModuleBHasItsOwnRegistersForBlocks8To13) {
  // Register set B uses the same mask bit for its first block that set A uses for block 0. Module
  // B's array starts at 0x40000.
  const std::uint32_t control = kProgramTiming | 0x8000 | kSes;  // block 8 = first block of B
  Ctl(kSetB, control);
  ASSERT_TRUE(link_->Write(0x40000, 0x00C0FFEE));
  EXPECT_EQ(Pulse(kSetB, control), 70);
  Ctl(kSetB, kProgramTiming | 0x8000);
  EXPECT_EQ(Word(0x40000), 0x00C0FFEEu);
  // Module A's block 0 is untouched, even though the same mask value was used.
  EXPECT_EQ(Word(0x0), 0xFFFFFFFFu);
  EXPECT_FALSE(link_->Read(0x70000));  // past the 448 KB array
}

// 0x89FF0000 differs from the plain 0x81FF0000 by 0x08000000, which maps the 256-byte shadow row
// over the array.
TEST_F(CmfTest, ShadowRowReplacesTheArrayWhileSieIsSet) {
  auto row = ecu_->ShadowRow();
  ASSERT_EQ(row.size(), 256u);
  std::fill(row.begin(), row.end(), 0xA5);
  SetWord(0, 0x11111111);
  ASSERT_TRUE(link_->Write(kSetA, 0x89FF0000));
  EXPECT_EQ(link_->Read(0), 0xA5A5A5A5u);
  EXPECT_EQ(link_->Read(0x100), 0xA5A5A5A5u);  // the row repeats through the module
  const std::uint32_t erase = kEraseTiming | 0x8000 | kPe | kSes;
  Ctl(kSetA, erase);
  // This interlock falls on address 0 while the row is mapped, yet the erase still covers block 0
  // of the array.
  ASSERT_TRUE(link_->Write(0, 0, 1));
  for (int i = 0; i < 3; ++i) Pulse(kSetA, erase);
  Ctl(kSetA, kEraseTiming | 0x8000);
  EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(Word(0), 0xFFFFFFFFu);  // the row is erased with its block
  // Word 0 is preset again, so the end of the test can show that programming with the row mapped
  // leaves the array alone.
  SetWord(0, 0x11111111);
  Program(0x8000, {{0xC0, 0x12345678}}, 1);
  EXPECT_EQ(link_->Read(0xC0), 0x12345678u);
  ASSERT_TRUE(link_->Write(kSetA, 0x81FF0000));
  EXPECT_EQ(link_->Read(0), 0x11111111u);  // the array was not touched
  EXPECT_EQ(link_->Read(0xC0), 0xFFFFFFFFu);
  // The programmed word landed in the row, most significant byte first.
  EXPECT_EQ(ecu_->ShadowRow()[0xC0], 0x12);
}

TEST_F(CmfTest, RepeatedPulsesKeepTheirLatchesAcrossReads) {
  constexpr std::uint32_t kHalfTiming = 0x22340000;  // CLKPE 2: 32 us pulses, two needed
  const std::uint32_t control = kHalfTiming | 0x8000 | kSes;
  Ctl(kSetA, control);
  // Fills the 64 bytes from 0x240 with distinct words; for example, a = 4 gives 0x01020304 * 5 =
  // 0x050A0F14.
  for (std::uint32_t a = 0; a < 64; a += 4) ASSERT_TRUE(link_->Write(0x240 + a, 0x01020304 * (a + 1)));
  ASSERT_GE(Pulse(kSetA, control), 0);
  EXPECT_EQ(link_->Read(0x25E, 2), 0xFFFFu);  // reads between pulses latch nothing
  // One 32 us pulse is only half of what the cells need.
  EXPECT_EQ(Word(0x240), 0xFFFFFFFFu);
  ASSERT_GE(Pulse(kSetA, control), 0);
  Ctl(kSetA, kHalfTiming | 0x8000);
  for (std::uint32_t a = 0; a < 64; a += 4) EXPECT_EQ(Word(0x240 + a), 0x01020304 * (a + 1)) << a;
}

// A write after a pulse latches afresh: the cells of the earlier latch keep only the pulse time
// they had.
TEST_F(CmfTest, PulseTimeCountsForTheLatchesItWasGiven) {
  constexpr std::uint32_t kHalfTiming = 0x22340000;
  const std::uint32_t control = kHalfTiming | 0x8000 | kSes;
  Ctl(kSetA, control);
  ASSERT_TRUE(link_->Write(0x400, 0));
  ASSERT_GE(Pulse(kSetA, control), 0);
  ASSERT_TRUE(link_->Write(0x480, 0));
  ASSERT_GE(Pulse(kSetA, control), 0);
  // So far 0x480 has had a single half pulse.
  EXPECT_EQ(Word(0x480), 0xFFFFFFFFu);
  ASSERT_GE(Pulse(kSetA, control), 0);
  Ctl(kSetA, kHalfTiming | 0x8000);
  EXPECT_EQ(Word(0x480), 0u);
  // 0x400 had only one half pulse before the write to 0x480 latched afresh, so it never got its
  // second pulse.
  EXPECT_EQ(Word(0x400), 0xFFFFFFFFu);
}

TEST_F(CmfTest, ClearedLockFreezesTheModuleConfiguration) {
  // This write clears the top bit of the configuration. The following write, with other bits set,
  // is then ignored, and the register reads back unchanged.
  ASSERT_TRUE(link_->Write(kSetA, 0x01FF0000));
  ASSERT_TRUE(link_->Write(kSetA, 0x89FF0000));
  EXPECT_EQ(link_->Read(kSetA), 0x01FF0000u);
}

// Built by hand, without the fixture, so the fault can be applied before the link is made. The
// watchdog write is the same one Build does.
TEST(CmfFaults, EraseStuckKeepsHvsHighAndTheArray) {
  VirtualClock clock;
  VirtualEcu ecu(clock, EcuDescription{});
  SimFaults faults;
  faults.eraseNeverCompletes = true;
  ecu.ApplyFaults(faults);
  BdmLink link(ecu);
  link.EnterDebug();
  ASSERT_TRUE(link.Write(0x2FC004, 0xFFFFFF0B));
  std::fill(ecu.InternalFlash().begin(), ecu.InternalFlash().end(), 0x00);
  const std::uint32_t control = kEraseTiming | 0x8000 | kPe | kSes;
  ASSERT_TRUE(link.Write(kSetA + 8, control));
  ASSERT_TRUE(link.Write(0, 0, 1));
  ASSERT_TRUE(link.Write(kSetA + 8, control | kEhv));
  // Ten seconds is far past the 102 ms pulse, yet with the fault HVS stays high.
  clock.AdvanceMillis(10'000);
  EXPECT_NE(link.Read(kSetA + 8).value_or(0) & kHvs, 0u);
  ASSERT_TRUE(link.Write(kSetA + 8, control));
  // Clearing EHV ends the stuck pulse without erasing: byte 0 keeps its zero.
  EXPECT_EQ(ecu.InternalFlash()[0], 0x00);
}

TEST_F(CmfTest, WeakBitsStayAtOne) {
  SimFaults faults;
  faults.weakBits = true;
  ecu_->ApplyFaults(faults);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> page;
  for (std::uint32_t a = 0; a < 64; a += 4) page.push_back({0x3D0 + a, 0});  // word 0xF4 = 4 x 61
  Program(0x8000, page, 6);
  // With weak bits, one bit of the first word stays at one after six pulses, while the next word
  // programs fully.
  EXPECT_EQ(Word(0x3D0), 0x00000001u);
  EXPECT_EQ(Word(0x3D4), 0u);
}

TEST_F(CmfTest, NothingProgramsWithEpeeLow) {
  EcuDescription d;
  d.epee = EpeeWiring::kTiedLow;
  Build(d);
  // 0x20 is the control-register bit that the MPC555 cases below read as EPEE.
  EXPECT_EQ(CtlNow(kSetA) & 0x20, 0u);
  const std::uint32_t control = kProgramTiming | 0x8000 | kSes;
  Ctl(kSetA, control);
  ASSERT_TRUE(link_->Write(0x40, 0));
  Ctl(kSetA, control | kEhv);
  EXPECT_EQ(CtlNow(kSetA) & (kHvs | kEhv), kEhv);  // EHV set, but no high voltage
  // One millisecond is far longer than the 64 us pulse.
  clock_.AdvanceMillis(1);
  Ctl(kSetA, control);
  // This also clears the block mask, leaving only the timing fields.
  Ctl(kSetA, kProgramTiming);
  EXPECT_EQ(Word(0x40), 0xFFFFFFFFu);
}

// One board: the MCU model, how EPEE is wired, the register writes that drive the pin, and the
// control bits that report it.
struct EpeeCase {
  const char* name;
  McuModel model;
  EpeeWiring wiring;
  std::vector<RegisterWrite> drive;  // the writes that should raise EPEE, in order
  std::uint32_t epeeBits;            // CTL bits that show it
};

class EpeeWirings : public FlashTest, public ::testing::WithParamInterface<EpeeCase> {};

// EPEE must stay low before each drive write, including the last, and be fully set only after all
// of them. So a case checks both the writes and their order.
TEST_P(EpeeWirings, EpeeRisesOnlyOnceThePinIsDrivenAsTheBoardNeeds) {
  const EpeeCase& c = GetParam();
  EcuDescription d;
  d.model = c.model;
  d.epee = c.wiring;
  Build(d);
  for (const RegisterWrite& w : c.drive) {
    EXPECT_EQ(CtlNow(kSetA) & c.epeeBits, 0u) << "before writing " << std::hex << w.address;
    ASSERT_TRUE(link_->Write(w.address, w.value, w.width));
  }
  EXPECT_EQ(CtlNow(kSetA) & c.epeeBits, c.epeeBits);
}

// Cases are named by their name field. In the inverted case, the last write returns to 0 a bit set
// two writes before, so EPEE rises only when the pin goes low.
INSTANTIATE_TEST_SUITE_P(
    Boards, EpeeWirings,
    ::testing::Values(
        EpeeCase{"mpc555SgpioC1",
                 McuModel::kMpc555,
                 EpeeWiring::kSgpioC1,
                 {{0x2FC02C, 0x40000000, 4}, {0x2FC028, 0x40000000, 4}, {0x2FC000, 0x00000800, 4}},
                 0x20},
        EpeeCase{"mpc555SgpioD14",
                 McuModel::kMpc555,
                 EpeeWiring::kSgpioD14,
                 {{0x2FC024, 0x00020000, 4}, {0x2FC02C, 0x00004000, 4}},
                 0x20},
        EpeeCase{"mpc555SgpioC2Inverted",
                 McuModel::kMpc555,
                 EpeeWiring::kSgpioC2Inverted,
                 {{0x2FC000, 0x00000800, 4}, {0x2FC028, 0x20000000, 4}, {0x2FC02C, 0x20000000, 4}, {0x2FC028, 0, 4}},
                 0x20},
        EpeeCase{"mpc563SgpioC6",
                 McuModel::kMpc563,
                 EpeeWiring::kSgpioC6,
                 {{0x2FC02C, 0x02000000, 4}, {0x2FC028, 0x02000000, 4}, {0x2FC000, 0x00020800, 4}},
                 0x18000000},
        EpeeCase{"mpc563Mpiosm11",
                 McuModel::kMpc563,
                 EpeeWiring::kMpiosm11,
                 {{0x306100, 0x0800, 2}, {0x306102, 0x0800, 2}},
                 0x18000000}),
    [](const auto& info) { return std::string(info.param.name); });

// The UC3F control words carry no clock fields. Pulse lengths come from Uc3fModule::kProgramMicros
// and kEraseMicros instead.
class Uc3fTest : public FlashTest {
protected:
  void SetUp() override {
    EcuDescription d;
    d.model = McuModel::kMpc563;
    Build(d);
  }
  // Reads set once a pulse has run its full time.
  static constexpr std::uint32_t kPegood = 0x40000000;
};

TEST_F(Uc3fTest, SelfTimedProgramSetsPegood) {
  // Programming 0x00FF00FF over 0xFFFF0000 must give their AND, 0x00FF0000.
  SetWord(0x10000, 0xFFFF0000);
  Ctl(kSetA, 0x4000 | kSes);  // block 1 (64 KB blocks)
  ASSERT_TRUE(link_->Write(0x10000, 0x00FF00FF));
  Ctl(kSetA, 0x4000 | kSes | kEhv);
  // Right after EHV is set, HVS is high and PEGOOD is still low.
  EXPECT_EQ(CtlNow(kSetA) & (kHvs | kPegood), kHvs);
  clock_.AdvanceMicros(Uc3fModule::kProgramMicros);
  EXPECT_EQ(CtlNow(kSetA) & (kHvs | kPegood), kPegood);
  Ctl(kSetA, 0x4000 | kSes);
  // Writing 0 also clears the block mask and ends the sequence.
  Ctl(kSetA, 0);
  EXPECT_EQ(Word(0x10000), 0x00FF0000u);
}

TEST_F(Uc3fTest, ClearingEhvEarlyAbortsWithoutEffect) {
  Ctl(kSetA, 0x8000 | kSes);
  ASSERT_TRUE(link_->Write(0x20, 0));
  Ctl(kSetA, 0x8000 | kSes | kEhv);
  // Only half the program time passes before EHV is cleared.
  clock_.AdvanceMicros(Uc3fModule::kProgramMicros / 2);
  Ctl(kSetA, 0x8000 | kSes);
  EXPECT_EQ(CtlNow(kSetA) & (kHvs | kPegood), 0u);
  Ctl(kSetA, 0);
  EXPECT_EQ(Word(0x20), 0xFFFFFFFFu);
}

TEST_F(Uc3fTest, EraseAndShadowRow) {
  std::fill(ecu_->InternalFlash().begin(), ecu_->InternalFlash().end(), 0x00);
  // Block 7 is 0x70000..0x7FFFF with 64 KB blocks. A single pulse erases it.
  const std::uint32_t control = 0x0100 | kPe | kSes;  // block 7
  Ctl(kSetA, control);
  ASSERT_TRUE(link_->Write(0x70000, 0, 1));
  EXPECT_GE(Pulse(kSetA, control), static_cast<long>(Uc3fModule::kEraseMicros));
  EXPECT_NE(CtlNow(kSetA) & kPegood, 0u);
  Ctl(kSetA, 0);
  EXPECT_EQ(Word(0x70000), 0xFFFFFFFFu);
  EXPECT_EQ(Word(0x7FFFC), 0xFFFFFFFFu);
  // The last word of block 6 keeps its zeros.
  EXPECT_EQ(Word(0x6FFFC), 0u);

  ASSERT_EQ(ecu_->ShadowRow().size(), 512u);
  // 0x49FF0000 maps the 512-byte row, and 0x41FF0000 unmaps it.
  ASSERT_TRUE(link_->Write(kSetA, 0x49FF0000));
  Ctl(kSetA, 0x8000 | kSes);
  ASSERT_TRUE(link_->Write(0x1C0, 0x5AA55AA5));  // last page of the 512-byte row
  Pulse(kSetA, 0x8000 | kSes);
  Ctl(kSetA, 0);
  EXPECT_EQ(link_->Read(0x1C0), 0x5AA55AA5u);
  // 0x3C0 is 0x1C0 + 0x200, so the same row word appears again one row length further on.
  EXPECT_EQ(link_->Read(0x3C0), 0x5AA55AA5u);
  ASSERT_TRUE(link_->Write(kSetA, 0x41FF0000));
  // Block 0 was zeroed at the start, and the row's data never reached the array.
  EXPECT_EQ(link_->Read(0x1C0), 0u);
}

struct ModuleCase {
  const char* name;
  McuModel model;
  std::uint32_t set;   // register set of the module
  std::uint32_t base;  // its array's first address
  std::uint32_t blockBytes;
  std::uint32_t program;      // CTL bits held for programming (CMF clock fields)
  std::uint32_t erase;        // and for erasing
  int erasePulses;            // pulses that erase a block
  std::uint32_t mcr, mcrSie;  // normal array, shadow row mapped
  unsigned shadow;            // index of the module's shadow row
};

// UC3F has no clock fields, uses 64 KB blocks and needs one erase pulse. CMF needs three erase
// pulses, and module B uses shadow row 1.
const ModuleCase kModules[] = {
    {"cmfA", McuModel::kMpc555, kSetA, 0x00000, 0x8000, kProgramTiming, kEraseTiming, 3, 0x81FF0000, 0x89FF0000, 0},
    {"cmfB", McuModel::kMpc555, kSetB, 0x40000, 0x8000, kProgramTiming, kEraseTiming, 3, 0x81FF0000, 0x89FF0000, 1},
    {"uc3f", McuModel::kMpc563, kSetA, 0x00000, 0x10000, 0, 0, 1, 0x41FF0000, 0x49FF0000, 0},
};

class EveryModule : public FlashTest, public ::testing::WithParamInterface<ModuleCase> {
protected:
  void SetUp() override {
    EcuDescription d;
    d.model = GetParam().model;
    Build(d);
  }
};

// One sequence, word by word, each written after the previous word's pulse and programmed by
// its own: every word lands at its own address, across pages, and only clears bits.
TEST_P(EveryModule, EachPulseProgramsTheWritesMadeSinceThePreviousOne) {
  const auto& m = GetParam();
  // The first address of block 1: 0x8000 for cmfA, 0x48000 for cmfB and 0x10000 for uc3f.
  const std::uint32_t block1 = m.base + m.blockBytes;
  // Preset so that the later 0xF0F0F0F0 write clears every bit and leaves 0.
  SetWord(block1 + 0x40, 0x0F0F0F0F);
  const std::uint32_t control = m.program | 0x4000 | kSes;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {
      {0x00, 0x11111111}, {0x04, 0x22222222}, {0x44, 0x33333333}, {0x40, 0xF0F0F0F0}, {0x1FC, 0x44444444}};
  Ctl(m.set, control);
  for (const auto& [offset, value] : words) {
    ASSERT_TRUE(link_->Write(block1 + offset, value));
    // Each word gets its own pulse before the next write, so every pulse sees a fresh latch.
    ASSERT_GE(Pulse(m.set, control), 0);
  }
  Ctl(m.set, m.program | 0x4000);
  EXPECT_EQ(Word(block1 + 0x00), 0x11111111u);
  EXPECT_EQ(Word(block1 + 0x04), 0x22222222u);
  EXPECT_EQ(Word(block1 + 0x44), 0x33333333u);
  EXPECT_EQ(Word(block1 + 0x40), 0x00000000u);
  EXPECT_EQ(Word(block1 + 0x1FC), 0x44444444u);
  // These are words next to the written ones, in the same pages and between them, and they must
  // stay erased.
  for (const std::uint32_t untouched : {0x08u, 0x3Cu, 0x48u, 0x1C0u, 0x1F8u})
    EXPECT_EQ(Word(block1 + untouched), 0xFFFFFFFFu) << untouched;
}

// The shadow row is a row of block 0: erasing the block erases the row, whether the array or
// the row is mapped; other blocks and the other module's row keep their data.
TEST_P(EveryModule, ErasingBlockZeroErasesTheShadowRow) {
  const auto& m = GetParam();
  // Runs once with the array mapped and once with the shadow row mapped. Both times it starts from
  // zeroed flash and zeroed rows.
  for (const bool sie : {false, true}) {
    SCOPED_TRACE(sie);
    std::fill(ecu_->InternalFlash().begin(), ecu_->InternalFlash().end(), 0x00);
    for (const unsigned module : {0u, 1u}) {
      const auto row = ecu_->Mcu().ShadowRow(module);
      std::fill(row.begin(), row.end(), 0x00);
    }
    ASSERT_TRUE(link_->Write(m.set, sie ? m.mcrSie : m.mcr));
    const std::uint32_t control = m.erase | 0x8000 | kPe | kSes;
    Ctl(m.set, control);
    ASSERT_TRUE(link_->Write(m.base, 0, 1));
    for (int i = 0; i < m.erasePulses; ++i) ASSERT_GE(Pulse(m.set, control), 0);
    Ctl(m.set, m.erase | 0x8000);
    // The plain mapping is restored before the checks, since a later test step reads through the
    // array.
    ASSERT_TRUE(link_->Write(m.set, m.mcr));
    const auto flash = ecu_->InternalFlash();
    EXPECT_TRUE(
        std::all_of(flash.begin() + m.base, flash.begin() + m.base + m.blockBytes, [](auto b) { return b == 0xFF; }));
    // The bytes just past the block, and for module B just before it, keep their zeros.
    EXPECT_EQ(flash[m.base + m.blockBytes], 0x00);
    if (m.base > 0) {
      EXPECT_EQ(flash[m.base - 1], 0x00);
    }
    const auto row = ecu_->Mcu().ShadowRow(m.shadow);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](auto b) { return b == 0xFF; }));
    // Index 1 - shadow picks the other module's row, which must stay zero.
    const auto other = ecu_->Mcu().ShadowRow(1 - m.shadow);
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](auto b) { return b == 0x00; }));
  }
}

// With block 0 protected, an erase of block 0 must leave its shadow row's zeros in place.
TEST_P(EveryModule, AProtectedBlockZeroKeepsItsShadowRow) {
  const auto& m = GetParam();
  const auto row = ecu_->Mcu().ShadowRow(m.shadow);
  std::fill(row.begin(), row.end(), 0x00);
  ASSERT_TRUE(link_->Write(m.set, m.mcr | 0x80));  // PROTECT block 0
  const std::uint32_t control = m.erase | 0x8000 | kPe | kSes;
  Ctl(m.set, control);
  ASSERT_TRUE(link_->Write(m.base, 0, 1));
  for (int i = 0; i < m.erasePulses; ++i) ASSERT_GE(Pulse(m.set, control), 0);
  Ctl(m.set, m.erase | 0x8000);
  EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](auto b) { return b == 0x00; }));
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::sim::test
