// The external flash drivers end to end on virtual boards: identification in each wiring and on
// each chip select, reads against the chip, erase and program checked in the chip itself, the
// erase time-out, and what programming costs on the link.

#include <gtest/gtest.h>

#include <algorithm>

#include "SimulatedEcu.h"
#include "externalflash/Edc16Transform.h"
#include "externalflash/ExternalFlashProbe.h"
#include "microcontroller/CMicrocontroller.h"

namespace quorix::memtest {
namespace {

using sim::FlashDataLines;
using sim::McuModel;

struct BoardCase {
  const char* what;
  EcuBoard board;
  const char* name;
  std::uint32_t base, size, sectors;
  DataLines wiring;
  std::vector<std::uint32_t> sectorsToWrite;
};

// 32-bit port (PS 0), valid; a 2 MB window.
constexpr std::uint32_t kBr32At0 = 0x00000001;
constexpr std::uint32_t kBr32At8M = 0x00800001;
constexpr std::uint32_t kOr2M = 0xFFE00000;

const BoardCase kBoards[] = {
    {"Mpc555Am29BL802CPlain", {McuModel::kMpc555, sim::EpeeWiring::kTiedHigh, "Am29BL802C", FlashDataLines::Plain, 0},
     "Am29BL802C", 0x800000, 0x100000, 9, DataLines::Plain, {0, 3, 8}},
    {"Mpc555Am29BL802CEdc16", {McuModel::kMpc555, sim::EpeeWiring::kTiedHigh, "Am29BL802C", FlashDataLines::Edc16, 0},
     "Am29BL802C", 0x800000, 0x100000, 9, DataLines::Edc16, {1, 7}},
    {"Mpc555Am29BL802COnCs2", {McuModel::kMpc555, sim::EpeeWiring::kTiedHigh, "Am29BL802C", FlashDataLines::Plain, 2},
     "Am29BL802C", 0x800000, 0x100000, 9, DataLines::Plain, {2}},
    {"Mpc561M58BW016DBPlain",
     {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Plain, 0, kBr32At0, kOr2M},
     "M58BW016DB", 0, 0x200000, 39, DataLines::Plain, {0, 8, 38}},
    {"Mpc561M58BW016DBEdc16",
     {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Edc16, 0, kBr32At0, kOr2M},
     "M58BW016DB", 0, 0x200000, 39, DataLines::Edc16, {7, 20}},
    {"Mpc561M58BW016DBBehindClosedCs3",
     {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Plain, 3, 0x00000000, kOr2M},
     "M58BW016DB", 0, 0x200000, 39, DataLines::Plain, {1}},
    {"Mpc561Am29BDD160GTopBoot",
     {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "Am29BDD160G", FlashDataLines::Plain, 0, kBr32At0, kOr2M},
     "Am29BDD160G", 0, 0x200000, 46, DataLines::Plain, {0}},
    {"Mpc561Am29BDD160GBottomBoot",
     {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "Am29BDD160G-B", FlashDataLines::Plain, 0, kBr32At0, kOr2M},
     "Am29BDD160G", 0, 0x200000, 46, DataLines::Plain, {38}},
    {"Mpc563M58BW016DBPlain",
     {McuModel::kMpc563, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Plain, 1, kBr32At8M, kOr2M},
     "M58BW016DB", 0x800000, 0x200000, 39, DataLines::Plain, {0, 38}},
    {"Mpc563M58BW016DBEdc16",
     {McuModel::kMpc563, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Edc16, 1, kBr32At8M, kOr2M},
     "M58BW016DB", 0x800000, 0x200000, 39, DataLines::Edc16, {9}},
};

class OnBoard : public ::testing::TestWithParam<BoardCase> {
protected:
  void SetUp() override {
    ecu_ = std::make_unique<SimulatedEcu>(GetParam().board);
    ASSERT_TRUE(ecu_->PowerUp());
    mcu_ = ProbeMicrocontroller(ecu_->Link(), ecu_->Handle());
    ASSERT_TRUE(mcu_->Recognized);
    flash_ = ProbeExternalFlash(*mcu_->Part, ecu_->Link(), ecu_->Handle());
    ASSERT_NE(flash_, nullptr);
  }

  std::unique_ptr<SimulatedEcu> ecu_;
  std::unique_ptr<CMicrocontroller> mcu_;
  std::unique_ptr<CExternalFlash> flash_;
};

TEST_P(OnBoard, IdentifiesTheChipAndItsWiring) {
  const auto& c = GetParam();
  EXPECT_TRUE(flash_->Found);
  EXPECT_EQ(flash_->Name, c.name);
  EXPECT_EQ(flash_->BaseAddress, c.base);
  EXPECT_EQ(flash_->Size, c.size);
  EXPECT_EQ(flash_->SectorCount, c.sectors);
  EXPECT_EQ(flash_->Wiring, c.wiring);
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < flash_->SectorCount; ++i) {
    EXPECT_EQ(flash_->SectorOffset(i), total);
    total += flash_->SectorSize(i);
  }
  EXPECT_EQ(total, flash_->Size);
  if (c.board.model == McuModel::kMpc555) {
    // The chip select that answered keeps the 1 MB window; those tried before it are cleared.
    auto& cs = ecu_->Ecu().Mcu().ChipSelects();
    for (unsigned n = 0; n < c.board.chipSelect; ++n) {
      EXPECT_EQ(cs.Br(n), 0u) << n;
      EXPECT_EQ(cs.Or(n), 0u) << n;
    }
    EXPECT_EQ(cs.Br(c.board.chipSelect), 0x00800809u);
    EXPECT_EQ(cs.Or(c.board.chipSelect), 0xFFF00930u);
  }
}

TEST_P(OnBoard, ReadsEverySectorAsTheChipHoldsIt) {
  const auto view = ecu_->ChipView(0, flash_->Size);
  std::vector<std::uint8_t> chunk(4096);
  for (std::uint32_t i = 0; i < flash_->SectorCount; ++i)
    for (std::uint32_t off = 0; off < flash_->SectorSize(i); off += 4096) {
      const std::uint32_t at = flash_->SectorOffset(i) + off;
      ASSERT_TRUE(flash_->ReadChunk(at, chunk.data())) << at;
      ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), view.begin() + at)) << at;
    }
}

TEST_P(OnBoard, EraseThenProgramLeavesExactlyTheImageInTheChip) {
  auto expected = ecu_->ChipView(0, flash_->Size);
  for (const std::uint32_t sector : GetParam().sectorsToWrite) {
    SCOPED_TRACE(sector);
    const std::uint32_t at = flash_->SectorOffset(sector), size = flash_->SectorSize(sector);
    ASSERT_TRUE(flash_->EraseSector(sector));
    const auto erased = ecu_->ChipView(at, size);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }));
    const auto image = RandomBytes(size, sector + 1000);
    ASSERT_TRUE(flash_->ProgramSector(sector, image.data()));
    std::copy(image.begin(), image.end(), expected.begin() + at);
    std::vector<std::uint8_t> chunk(4096);
    for (std::uint32_t off = 0; off < size; off += 4096) {
      ASSERT_TRUE(flash_->ReadChunk(at + off, chunk.data()));
      ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), image.begin() + off)) << off;
    }
  }
  EXPECT_EQ(ecu_->ChipView(0, flash_->Size), expected);
  // On an EDC16 board the 16-bit chip holds the file view of what was written.
  if (GetParam().board.chip == std::string("Am29BL802C") && flash_->Wiring == DataLines::Edc16) {
    Edc16Decode(expected);
    const auto own = ecu_->Chip().Contents();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), own.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, OnBoard, ::testing::ValuesIn(kBoards),
                         [](const auto& info) { return std::string(info.param.what); });

// The unlock-bypass exit is two halfword writes to the 32-bit chip; the bus repeats their data on
// both halves, so the chip leaves bypass and takes the next erase sequence.
TEST(Am29BDD160GOverSim, IsBackInReadModeAfterProgramming) {
  SimulatedEcu ecu({McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "Am29BDD160G", FlashDataLines::Plain, 0, kBr32At0, kOr2M});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  const auto flash = ProbeExternalFlash(*mcu->Part, ecu.Link(), ecu.Handle());
  const auto image = RandomBytes(flash->SectorSize(8), 8);
  ASSERT_TRUE(flash->EraseSector(8));
  ASSERT_TRUE(flash->ProgramSector(8, image.data()));
  ASSERT_TRUE(flash->EraseSector(9));
  EXPECT_EQ(ecu.ChipView(flash->SectorOffset(8), flash->SectorSize(8)), image);
}

// ---------------------------------------------------------------- erase time-out

TEST(ExternalEraseOverSim, AnEraseThatNeverCompletesFailsAfterItsTwentyPolls) {
  struct Case {
    EcuBoard board;
    std::uint32_t sector;
    std::uint32_t pauseMs;
  };
  const Case cases[] = {
      {{McuModel::kMpc555, sim::EpeeWiring::kTiedHigh, "Am29BL802C"}, 4, 500},
      {{McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "Am29BDD160G", FlashDataLines::Plain, 0, kBr32At0, kOr2M}, 9, 300},
      {{McuModel::kMpc563, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Plain, 1, kBr32At8M, kOr2M}, 9, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board.chip);
    sim::SimFaults faults;
    faults.eraseNeverCompletes = true;
    SimulatedEcu ecu(c.board, faults);
    ASSERT_TRUE(ecu.PowerUp());
    const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
    const auto flash = ProbeExternalFlash(*mcu->Part, ecu.Link(), ecu.Handle());
    ASSERT_TRUE(flash->Found);
    const auto before = ecu.ChipView(flash->SectorOffset(c.sector), flash->SectorSize(c.sector));
    const auto start = ecu.Clock().MonotonicMicros();
    EXPECT_FALSE(flash->EraseSector(c.sector));
    const auto elapsedMs = (ecu.Clock().MonotonicMicros() - start) / 1000;
    EXPECT_GE(elapsedMs, 20 * c.pauseMs);
    EXPECT_LT(elapsedMs, 20 * c.pauseMs + 1000);
    EXPECT_EQ(ecu.ChipView(flash->SectorOffset(c.sector), flash->SectorSize(c.sector)), before);
  }
}

// ---------------------------------------------------------------- link cost

TEST(ExternalProgramCost, Am29BL802CLoadsFourBuffersPerKilobyte) {
  SimulatedEcu ecu({McuModel::kMpc555, sim::EpeeWiring::kTiedHigh, "Am29BL802C"});
  ASSERT_TRUE(ecu.PowerUp());
  const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
  const auto flash = ProbeExternalFlash(*mcu->Part, ecu.Link(), ecu.Handle());
  ASSERT_TRUE(flash->EraseSector(3));
  const auto image = RandomBytes(flash->SectorSize(3), 3);
  ecu.Log().Clear();
  ASSERT_TRUE(flash->ProgramSector(3, image.data()));
  const std::size_t kilobytes = flash->SectorSize(3) / 1024;
  EXPECT_EQ(kilobytes, 96u);
  EXPECT_EQ(ecu.Log().Count(cmdLoadRoutine), 4 * kilobytes);
  EXPECT_EQ(ecu.Log().Count(cmdProgramBuffer), 4 * kilobytes);
  EXPECT_EQ(ecu.Log().Count(cmdRunRoutine), 0u);
  // Besides them: three unlock cycles, the two register loads, the two exit cycles.
  EXPECT_EQ(ecu.Log().Count(cmdBdmShift), 3 * 5 + 4 + 2 * 5);
  for (const auto& w : ecu.Log().Writes()) {
    if (w.command == cmdLoadRoutine) {
      ASSERT_EQ(w.size, 257u);
    }
  }
}

TEST(ExternalProgramCost, ThirtyTwoBitChipsLoadAndRunOneRoutinePer128Bytes) {
  const EcuBoard boards[] = {
      {McuModel::kMpc561, sim::EpeeWiring::kTiedHigh, "Am29BDD160G", FlashDataLines::Plain, 0, kBr32At0, kOr2M},
      {McuModel::kMpc563, sim::EpeeWiring::kTiedHigh, "M58BW016DB", FlashDataLines::Plain, 1, kBr32At8M, kOr2M},
  };
  for (const auto& board : boards) {
    SCOPED_TRACE(board.chip);
    SimulatedEcu ecu(board);
    ASSERT_TRUE(ecu.PowerUp());
    const auto mcu = ProbeMicrocontroller(ecu.Link(), ecu.Handle());
    const auto flash = ProbeExternalFlash(*mcu->Part, ecu.Link(), ecu.Handle());
    ASSERT_TRUE(flash->EraseSector(10));
    const auto image = RandomBytes(flash->SectorSize(10), 10);
    ecu.Log().Clear();
    const auto runsBefore = ecu.AdapterCounters().routineRuns;
    ASSERT_TRUE(flash->ProgramSector(10, image.data()));
    const std::size_t chunks = flash->SectorSize(10) / 128;
    EXPECT_EQ(ecu.AdapterCounters().routineRuns - runsBefore, chunks);
    EXPECT_EQ(ecu.Log().Count(cmdLoadRoutine), chunks);
    EXPECT_EQ(ecu.Log().Count(cmdRunRoutine), chunks);
    EXPECT_LE(ecu.Log().Count(cmdBdmShift), 4u + 5 * 5);
    EXPECT_EQ(ecu.ChipView(flash->SectorOffset(10), flash->SectorSize(10)), image);
  }
}

}  // namespace
}  // namespace quorix::memtest
