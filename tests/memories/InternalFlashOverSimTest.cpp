// The microcontroller models end to end on virtual ECUs: identification, reads against the
// virtual flash, erase and program checked in the virtual flash itself, configuration blocks,
// EPEE through each board wiring, and what the program cores cost on the link.

#include <gtest/gtest.h>

#include <algorithm>

#include "SimulatedEcu.h"
#include "microcontroller/CInternalFlashMcu.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix::memtest {
namespace {

using sim::EpeeWiring;
using sim::McuModel;

struct PartCase {
  McuModel model;
  const char* name;
  bool flash;
  std::uint32_t flashSize, blockCount, blockSize, configBlockSize;
};

// The part's board powered up and the part identified, as every worker begins.
class Part : public ::testing::TestWithParam<PartCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(ecu.PowerUp());
    mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  }

  SimulatedEcu ecu{{GetParam().model}};
  std::unique_ptr<CMicrocontroller> mcu;
};
class FlashPart : public Part {};

TEST_P(Part, IsIdentifiedWithItsGeometry) {
  const auto& c = GetParam();
  ASSERT_TRUE(mcu->Recognized);
  EXPECT_TRUE(mcu->IsMpc500);
  EXPECT_EQ(mcu->ProcessorFamily, "MPC500");
  EXPECT_EQ(mcu->Pvr, 0x00020020u);
  EXPECT_EQ(mcu->ModelName, c.name);
  EXPECT_EQ(mcu->FlashSupported, c.flash);
  EXPECT_EQ(mcu->FlashSize, c.flashSize);
  EXPECT_EQ(mcu->BlockCount, c.blockCount);
  EXPECT_EQ(mcu->BlockSize(0), c.blockSize);
  EXPECT_EQ(mcu->ConfigBlockSize, c.configBlockSize);
  EXPECT_EQ(mcu->EpeeHigh, c.flash);  // the default board pulls EPEE up
}

TEST_P(FlashPart, ReadsEveryBlockAsTheVirtualFlashHoldsIt) {
  const auto flash = ecu.Ecu().InternalFlash();
  std::vector<std::uint8_t> chunk(4096);
  for (std::uint32_t b = 0; b < mcu->BlockCount; ++b)
    for (std::uint32_t off = 0; off < mcu->BlockSize(b); off += 4096) {
      const std::uint32_t address = mcu->BlockAddress(b) + off;
      ASSERT_TRUE(mcu->ReadChunk(address, chunk.data())) << address;
      ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), flash.begin() + address)) << address;
    }
  ASSERT_TRUE(mcu->ReadConfigBlock(chunk.data()));
  const auto shadow = ecu.Ecu().ShadowRow();
  EXPECT_TRUE(std::equal(shadow.begin(), shadow.end(), chunk.begin()));
  // The normal array is mapped again afterwards.
  ASSERT_TRUE(mcu->ReadChunk(0, chunk.data()));
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), flash.begin()));
}

// Blocks of both MPC555 modules and both ends of the MPC563 array.
TEST_P(FlashPart, EraseThenProgramLeavesExactlyTheImageInTheFlash) {
  const auto& c = GetParam();
  const auto flash = ecu.Ecu().InternalFlash();
  const std::vector<std::uint8_t> before(flash.begin(), flash.end());
  std::vector<std::uint32_t> blocks = {0, mcu->BlockCount - 1};
  if (c.model == McuModel::kMpc555) blocks = {0, 7, 8, 13};
  std::vector<std::uint8_t> expected = before;
  for (const std::uint32_t b : blocks) {
    SCOPED_TRACE(b);
    const std::uint32_t a = mcu->BlockAddress(b), size = mcu->BlockSize(b);
    ASSERT_TRUE(mcu->EraseBlock(b));
    EXPECT_TRUE(std::all_of(flash.begin() + a, flash.begin() + a + size, [](std::uint8_t x) { return x == 0xFF; }));
    const auto image = RandomBytes(size, b + 100);
    ASSERT_TRUE(mcu->ProgramBlock(b, image.data()));
    std::copy(image.begin(), image.end(), expected.begin() + a);
    std::vector<std::uint8_t> chunk(4096);
    for (std::uint32_t off = 0; off < size; off += 4096) {
      ASSERT_TRUE(mcu->ReadChunk(a + off, chunk.data()));
      ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), image.begin() + off)) << off;
    }
  }
  // Only the blocks asked for changed.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
}

TEST_P(FlashPart, ConfigurationBlockIsWrittenAndReadBack) {
  const auto& c = GetParam();
  const auto shadow = ecu.Ecu().ShadowRow();
  ASSERT_EQ(shadow.size(), c.configBlockSize);
  const std::vector<std::uint8_t> flashBefore(ecu.Ecu().InternalFlash().begin(), ecu.Ecu().InternalFlash().end());
  // As the program worker does it: block 0 erased, which takes the row with it, then the row
  // programmed over the old configuration's place.
  ASSERT_TRUE(std::any_of(shadow.begin(), shadow.end(), [](std::uint8_t x) { return x != 0xFF; }));
  ASSERT_TRUE(mcu->EraseBlock(0));
  EXPECT_TRUE(std::all_of(shadow.begin(), shadow.end(), [](std::uint8_t x) { return x == 0xFF; }));
  const auto image = RandomBytes(c.configBlockSize, 77);
  ASSERT_TRUE(mcu->ProgramConfigBlock(image.data()));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), shadow.begin()));
  std::vector<std::uint8_t> chunk(4096);
  ASSERT_TRUE(mcu->ReadConfigBlock(chunk.data()));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chunk.begin()));
  // The array is not touched by the shadow row's program (block 0 stays erased).
  const auto flash = ecu.Ecu().InternalFlash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + mcu->BlockSize(0), [](std::uint8_t x) { return x == 0xFF; }));
  EXPECT_TRUE(std::equal(flash.begin() + mcu->BlockSize(0), flash.end(), flashBefore.begin() + mcu->BlockSize(0)));
  // Neither moves the step gauge but to clear it.
  const auto steps = ecu.Events().Steps();
  EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](unsigned s) { return s == 0 || s == 100; }));
}

const PartCase kMpc555Part{McuModel::kMpc555, "MPC555/6", true, 0x70000, 14, 0x8000, 256};
const PartCase kMpc561Part{McuModel::kMpc561, "MPC561/2", false, 0, 0, 0, 0};
const PartCase kMpc563Part{McuModel::kMpc563, "MPC563/4", true, 0x80000, 8, 0x10000, 512};
auto PartName = [](const auto& info) { return std::string(info.param.name).substr(0, 6); };
INSTANTIATE_TEST_SUITE_P(Models, Part, ::testing::Values(kMpc555Part, kMpc561Part, kMpc563Part), PartName);
INSTANTIATE_TEST_SUITE_P(Models, FlashPart, ::testing::Values(kMpc555Part, kMpc563Part), PartName);

TEST(Mpc561OverSim, AnswersEveryFlashOperationWithZeroOrFalse) {
  SimulatedEcu ecu({McuModel::kMpc561});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  ASSERT_EQ(mcu->ModelName, "MPC561/2");
  std::vector<std::uint8_t> buffer(4096, 0);
  EXPECT_EQ(mcu->BlockSize(0), 0u);
  EXPECT_EQ(mcu->BlockAddress(3), 0u);
  EXPECT_FALSE(mcu->SetSiumcrMode(0));
  EXPECT_FALSE(mcu->CheckEpee());
  EXPECT_FALSE(mcu->ReadChunk(0, buffer.data()));
  EXPECT_FALSE(mcu->ReadConfigBlock(buffer.data()));
  EXPECT_FALSE(mcu->EraseBlock(0));
  EXPECT_FALSE(mcu->ProgramBlock(0, buffer.data()));
  EXPECT_FALSE(mcu->ProgramConfigBlock(buffer.data()));
}

struct EpeeCase {
  McuModel model;
  EpeeWiring wiring;
  bool high;
};

class Epee : public ::testing::TestWithParam<EpeeCase> {};

TEST_P(Epee, IsFoundThroughTheBoardsWiring) {
  SimulatedEcu ecu({GetParam().model, GetParam().wiring});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  ASSERT_TRUE(mcu->Recognized);
  EXPECT_EQ(mcu->EpeeHigh, GetParam().high);
  EXPECT_EQ(mcu->CheckEpee(), GetParam().high);  // the pin setup stays in place
  if (!GetParam().high) return;
  // With EPEE high the flash really erases.
  ASSERT_TRUE(mcu->EraseBlock(1));
  const auto flash = ecu.Ecu().InternalFlash();
  const std::uint32_t a = mcu->BlockAddress(1);
  EXPECT_TRUE(std::all_of(flash.begin() + a, flash.begin() + a + mcu->BlockSize(1), [](std::uint8_t x) { return x == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Wirings, Epee,
                         ::testing::Values(EpeeCase{McuModel::kMpc555, EpeeWiring::kTiedHigh, true},
                                           EpeeCase{McuModel::kMpc555, EpeeWiring::kSgpioC1, true},
                                           EpeeCase{McuModel::kMpc555, EpeeWiring::kSgpioD14, true},
                                           EpeeCase{McuModel::kMpc555, EpeeWiring::kSgpioC2Inverted, true},
                                           EpeeCase{McuModel::kMpc555, EpeeWiring::kTiedLow, false},
                                           EpeeCase{McuModel::kMpc563, EpeeWiring::kTiedHigh, true},
                                           EpeeCase{McuModel::kMpc563, EpeeWiring::kSgpioC6, true},
                                           EpeeCase{McuModel::kMpc563, EpeeWiring::kMpiosm11, true},
                                           EpeeCase{McuModel::kMpc563, EpeeWiring::kTiedLow, false}));

// ---------------------------------------------------------------- link cost

TEST(ProgramCoreCost, Mpc555SendsEachPageInOneWriteAndOtherwiseOnlyPollFrames) {
  SimulatedEcu ecu({McuModel::kMpc555});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  ASSERT_TRUE(mcu->EraseBlock(2));
  const auto image = RandomBytes(0x8000, 5);
  ecu.Log().Clear();
  const auto counters = ecu.LinkCounters();
  ASSERT_TRUE(mcu->ProgramBlock(2, image.data()));
  const auto writes = ecu.Log().Writes();
  const std::size_t pages = 0x8000 / 64;
  // A page's run: control word, sixteen data words and the pulse start (5 frames each) with the
  // first poll's first frame; the previous page's closing frames ride along.
  const auto pageWrites = std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.size >= 6 * 91; });
  EXPECT_EQ(static_cast<std::size_t>(pageWrites), pages);
  // Everything else is a status poll (five single-frame writes), whose first write also carries
  // a pulse's closing and next starting frames.
  EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const auto& w) { return w.size >= 6 * 91 || w.size <= 6 * 16; }));
  const std::uint64_t usbWrites = ecu.LinkCounters().writes - counters.writes;
  EXPECT_EQ(usbWrites, writes.size());
  // Six pulses a page, each ended before its first poll has come back.
  EXPECT_LE(usbWrites, pages * 6 * 5 + 16);
  const double perPage = static_cast<double>(usbWrites) / static_cast<double>(pages);
  ::testing::Test::RecordProperty("usb_writes_per_page", std::to_string(perPage));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), ecu.Ecu().InternalFlash().begin() + 2 * 0x8000));
}

TEST(ProgramCoreCost, Mpc563LoadsAndRunsOneRoutinePerPage) {
  SimulatedEcu ecu({McuModel::kMpc563});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  ASSERT_TRUE(mcu->EraseBlock(5));
  const auto image = RandomBytes(0x10000, 6);
  ecu.Log().Clear();
  const auto runsBefore = ecu.AdapterCounters().routineRuns;
  ASSERT_TRUE(mcu->ProgramBlock(5, image.data()));
  const std::size_t pages = 0x10000 / 64;
  EXPECT_EQ(ecu.AdapterCounters().routineRuns - runsBefore, pages);
  EXPECT_EQ(ecu.Log().Count(cmdLoadRoutine), pages);
  EXPECT_EQ(ecu.Log().Count(cmdRunRoutine), pages);
  // Besides them only the register loads: r5/r2 once, r1/r4 per page, and the MCR and closing
  // control words (5 frames each).
  EXPECT_EQ(ecu.Log().Count(cmdBdmShift), 4 + 4 * pages + 3 * 5);
}

// ---------------------------------------------------------------- HVS bound

TEST(HvsBound, AnEraseThatNeverEndsFailsAfterTheBoundInVirtualTime) {
  for (const McuModel model : {McuModel::kMpc555, McuModel::kMpc563}) {
    sim::SimFaults faults;
    faults.eraseNeverCompletes = true;
    SimulatedEcu ecu({model}, faults);
    ASSERT_TRUE(ecu.PowerUp());
    const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
    const auto start = ecu.Clock().MonotonicMicros();
    EXPECT_FALSE(mcu->EraseBlock(1));
    const auto elapsedMs = (ecu.Clock().MonotonicMicros() - start) / 1000;
    EXPECT_GE(elapsedMs, kHvsTimeoutMs);
    EXPECT_LT(elapsedMs, kHvsTimeoutMs + 1000);
    // The target is still usable afterwards.
    std::vector<std::uint8_t> chunk(4096);
    EXPECT_TRUE(mcu->ReadChunk(0, chunk.data()));
  }
}

}  // namespace
}  // namespace quorix::memtest
