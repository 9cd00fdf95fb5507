// The external flash drivers against a scripted adapter with a fake frozen CPU behind it: the
// chip answers are scripted per address; the tests look at the bus cycles and transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "externalflash/CAm29BDD160G.h"
#include "externalflash/CAm29BL802C.h"
#include "externalflash/CM58BW016DB.h"
#include "externalflash/ExternalFlashProbe.h"
#include "testkit/FakeBdmTarget.h"
#include "testkit/RandomBytes.h"
#include "testkit/RoutineFrames.h"

namespace quorix {
namespace {

using testing::BusAccess;
using testing::FakeAdapter;
using testing::RandomBytes;
using testing::StoresFrom;

// Counts recorded bus reads at one address; the erase tests use it to count status polls on the
// sector.
std::size_t LoadsAt(const std::vector<BusAccess>& loads, std::uint32_t address) {
  return static_cast<std::size_t>(
      std::count_if(loads.begin(), loads.end(), [&](const BusAccess& l) { return l.address == address; }));
}

enum class Chip { Am29BL802C, Am29BDD160G, M58BW016DB };

// Builds the chosen driver at `base`; each constructor runs its identification against the
// scripted target, and tests that only need the sector map do not care whether it succeeds.
std::unique_ptr<CExternalFlash> Make(Chip chip, FakeAdapter& a, std::uint32_t base) {
  switch (chip) {
    case Chip::Am29BL802C:
      return std::make_unique<CAm29BL802C>(a.link, a.handle, base);
    case Chip::Am29BDD160G:
      return std::make_unique<CAm29BDD160G>(a.link, a.handle, base);
    case Chip::M58BW016DB:
      return std::make_unique<CM58BW016DB>(a.link, a.handle, base);
  }
  // Reached only for a value outside the three enumerators.
  return nullptr;
}

// ---------------------------------------------------------------- sector maps

struct SectorCase {
  Chip chip;
  std::uint32_t index;
  std::uint32_t size;
  std::uint32_t offset;
};

// Sector 8 of the Am29BL802C ends at 0xC0000 + 0x40000 = 0x100000, so index 9 is the first
// outside. The Am29BDD160G has eight 0x2000 sectors, thirty of 0x10000 (8 to 37) and eight of
// 0x2000 from 0x1F0000, 46 in all. The M58BW016DB has eight 0x2000 sectors, then 31 of 0x10000 up
// to 0x200000, 39 in all. Any index past a map, 0xFFFFFFFF included, gives size and offset 0.
TEST(SectorMaps, EdgesOfEachMapAndZeroOutsideIt) {
  const SectorCase cases[] = {
      {Chip::Am29BL802C, 0, 0x4000, 0},          {Chip::Am29BL802C, 2, 0x2000, 0x6000},
      {Chip::Am29BL802C, 3, 0x18000, 0x8000},    {Chip::Am29BL802C, 4, 0x20000, 0x20000},
      {Chip::Am29BL802C, 8, 0x40000, 0xC0000},   {Chip::Am29BL802C, 9, 0, 0},
      {Chip::Am29BDD160G, 7, 0x2000, 0xE000},    {Chip::Am29BDD160G, 8, 0x10000, 0x10000},
      {Chip::Am29BDD160G, 37, 0x10000, 0x1E0000}, {Chip::Am29BDD160G, 38, 0x2000, 0x1F0000},
      {Chip::Am29BDD160G, 45, 0x2000, 0x1FE000}, {Chip::Am29BDD160G, 46, 0, 0},
      {Chip::M58BW016DB, 7, 0x2000, 0xE000},     {Chip::M58BW016DB, 8, 0x10000, 0x10000},
      {Chip::M58BW016DB, 38, 0x10000, 0x1F0000}, {Chip::M58BW016DB, 39, 0, 0},
      {Chip::M58BW016DB, 0xFFFFFFFF, 0, 0},
  };
  for (const auto& c : cases) {
    FakeAdapter a;
    auto flash = Make(c.chip, a, 0);
    EXPECT_EQ(flash->SectorSize(c.index), c.size) << static_cast<int>(c.chip) << " " << c.index;
    EXPECT_EQ(flash->SectorOffset(c.index), c.offset) << static_cast<int>(c.chip) << " " << c.index;
  }
}

// ---------------------------------------------------------------- identification

constexpr std::uint32_t kBr0 = 0x2FC100;

struct Bl802cCase {
  const char* what;
  int chipSelect;  // where the chip answers; -1 nowhere
  std::uint16_t answer;
  // Whether identification must succeed; the chip-select registers are checked against it
  // afterwards.
  bool found;
  // The wiring the driver must report: on an EDC16 board the chip's device code arrives in its
  // EDC16 command form.
  DataLines wiring;
};

// The scripted chip answers its device code at base + 2, on a 16-bit read, only while its chip
// select's register holds 0x00800809. The driver must leave only that chip select's two registers
// set and clear every other one it tried, or all of them when nothing answered.
TEST(Am29BL802C, FindsTheChipOnItsChipSelectInEitherWiring) {
  const Bl802cCase cases[] = {
      {"plain on CS2", 2, 0x2281, true, DataLines::Plain},
      {"EDC16 on CS0", 0, Edc16CommandForm16(0x2281), true, DataLines::Edc16},
      {"EDC16 on CS3", 3, Edc16CommandForm16(0x2281), true, DataLines::Edc16},
      {"wrong device code", 1, 0x2282, false, DataLines::Plain},
      {"nothing", -1, 0, false, DataLines::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAdapter a;
    std::map<std::uint32_t, std::uint32_t> regs;
    // Keeps the last value stored at each address, so the read handler can see which chip select
    // the driver has set up.
    a.target.write = [&](const BusAccess& s) { regs[s.address] = s.value; };
    a.target.read = [&](std::uint32_t address, unsigned width) -> std::uint32_t {
      const bool selected = c.chipSelect >= 0 && regs[kBr0 + 8 * static_cast<std::uint32_t>(c.chipSelect)] == 0x00800809;
      if (selected && address == 0x800002 && width == 2) return c.answer;
      // An undriven bus reads all ones.
      return 0xFFFF;
    };
    CAm29BL802C flash(a.link, a.handle, 0x800000);
    EXPECT_EQ(flash.Found, c.found);
    EXPECT_EQ(flash.Wiring, c.wiring);
    EXPECT_EQ(flash.Name, c.found ? "Am29BL802C" : "");
    EXPECT_EQ(flash.Size, c.found ? 0x100000u : 0u);
    EXPECT_EQ(flash.SectorCount, c.found ? 9u : 0u);
    // The word at kBr0 + 8 * cs and the one 4 above it form each chip select's register pair.
    for (std::uint32_t cs = 0; cs < 4; ++cs) {
      const bool keeps = c.found && static_cast<int>(cs) == c.chipSelect;
      EXPECT_EQ(regs[kBr0 + 8 * cs], keeps ? 0x00800809u : 0u) << cs;
      EXPECT_EQ(regs[kBr0 + 8 * cs + 4], keeps ? 0xFFF00930u : 0u) << cs;
    }
    if (c.found) {
      // Back to read mode, in the wiring's form.
      const auto stores = a.target.Stores();
      const std::uint16_t reset = c.wiring == DataLines::Edc16 ? Edc16CommandForm16(0xFF) : 0xFF;
      EXPECT_EQ(stores.back(), (BusAccess{0x800000, reset, 2}));
    }
  }
}

// The Am29BDD160G is accepted when 0x04 reads 0x7E, 0x38 reads 0x08 and 0x3C reads 0 or 1; 2 or
// all ones at 0x3C reject it. Either way the first store is 0xAA to 0x1554 as a 32-bit write, and
// a found chip gets 0xF0 at offset 0 last.
TEST(Am29BDD160G, AcceptsBothBootBlockVariants) {
  const std::pair<std::uint32_t, bool> cases[] = {{0x00, true}, {0x01, true}, {0x02, false}, {0xFFFFFFFF, false}};
  for (const auto& [last, found] : cases) {
    SCOPED_TRACE(last);
    FakeAdapter a;
    a.target.read = [&](std::uint32_t address, unsigned) -> std::uint32_t {
      switch (address) {
        case 0x04: return 0x7E;
        case 0x38: return 0x08;
        case 0x3C: return last;
        default: return 0xFFFFFFFF;
      }
    };
    CAm29BDD160G flash(a.link, a.handle, 0);
    EXPECT_EQ(flash.Found, found);
    EXPECT_EQ(flash.Name, found ? "Am29BDD160G" : "");
    EXPECT_EQ(flash.SectorCount, found ? 46u : 0u);
    EXPECT_EQ(flash.Size, found ? 0x200000u : 0u);
    const auto stores = a.target.Stores();
    EXPECT_EQ(stores.front(), (BusAccess{0x1554, 0xAA, 4}));
    if (found) {
      EXPECT_EQ(stores.back(), (BusAccess{0, 0xF0, 4}));
    }
  }
}

struct M58Case {
  const char* what;
  bool edc16;
  // The chip answers only once the driver has set bit 0 of the register at 0x2FC118.
  bool needsOpenBus;
  bool present;
};

// The registers start with 0x00007000 at 0x2FC000 and 0x00800000 at 0x2FC118. The scripted chip
// gives its code at base + 4 only after the base holds the signature command in the board's form.
TEST(M58BW016DB, FindsTheChipInEitherWiringAndBehindAClosedChipSelect) {
  const M58Case cases[] = {
      {"EDC16", true, false, true},
      {"plain", false, false, true},
      {"plain, bus closed", false, true, true},
      {"nothing", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAdapter a;
    const std::uint32_t base = 0x800000;
    std::map<std::uint32_t, std::uint32_t> regs = {{0x2FC000, 0x00007000}, {0x2FC118, 0x00800000}};
    a.target.write = [&](const BusAccess& s) { regs[s.address] = s.value; };
    a.target.read = [&](std::uint32_t address, unsigned) -> std::uint32_t {
      if (address != base + 4) return regs[address];
      // In the closed-bus case a present chip stays unreachable until the driver sets bit 0 at
      // 0x2FC118.
      const bool reachable = c.present && (!c.needsOpenBus || (regs[0x2FC118] & 1) != 0);
      const std::uint32_t signatureCommand = c.edc16 ? Edc16ChipToBus32(0xFFFFFF90) : 0xFFFFFF90;
      // A read before the signature command, or with the chip unreachable, gives all ones.
      if (!reachable || regs[base] != signatureCommand) return 0xFFFFFFFF;
      return c.edc16 ? Edc16ChipToBus32(0x8835) : 0x8835;
    };
    CM58BW016DB flash(a.link, a.handle, base);
    EXPECT_EQ(flash.Found, c.present);
    EXPECT_EQ(flash.Wiring, c.edc16 ? DataLines::Edc16 : DataLines::Plain);
    EXPECT_EQ(flash.Name, c.present ? "M58BW016DB" : "");
    EXPECT_EQ(flash.SectorCount, c.present ? 39u : 0u);
    // The driver changes the two registers only when its first attempt finds nothing: 0x2FC118
    // then gets bit 0 and 0x2FC000 becomes 0x00001000, while a chip found at once leaves both as
    // they were.
    const bool opened = c.needsOpenBus || !c.present;
    EXPECT_EQ(regs[0x2FC118], opened ? 0x00800001u : 0x00800000u);
    EXPECT_EQ(regs[0x2FC000], opened ? 0x00001000u : 0x00007000u);
  }
}

TEST(M58BW016DB, ReadsTheArrayAfterSwitchingTheChipBackToIt) {
  FakeAdapter a;
  // Each read returns its own address, so the bytes in the buffer show which addresses were read.
  a.target.read = [](std::uint32_t address, unsigned) { return address; };
  CM58BW016DB flash(a.link, a.handle, 0x800000);
  const auto before = a.target.Stores().size();
  std::vector<std::uint8_t> buffer(4096);
  ASSERT_TRUE(flash.ReadChunk(0x1000, buffer.data()));
  // Reading stores exactly once, 0xFFFFFFFF to the base, before its loads.
  EXPECT_EQ(StoresFrom(a.target.Stores(), before), (std::vector<BusAccess>{{0x800000, 0xFFFFFFFF, 4}}));
  // The first word comes from 0x800000 + 0x1000 = 0x00801000 and lands most significant byte
  // first: 00 80 10 00.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4), (std::vector<std::uint8_t>{0, 0x80, 0x10, 0}));
}

// On every supported part the probe must still return a driver object, unfound, unnamed and of
// size zero, and programming through it must fail instead of waiting.
TEST(ExternalFlashProbe, ASilentAdapterFindsNoChipAndNothingHangs) {
  for (const McuPart model : {McuPart::Mpc555, McuPart::Mpc561, McuPart::Mpc563}) {
    SCOPED_TRACE(static_cast<int>(model));
    FakeAdapter a;
    a.target.GoSilent();
    const auto start = a.clock.MonotonicMicros();
    const auto flash = ProbeExternalFlash(model, a.link, a.handle);
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->Found);
    EXPECT_EQ(flash->Name, "");
    EXPECT_EQ(flash->Size, 0u);
    // Every exchange waits out its 200 ms read time-out; one recovery (about 4 s) finds nothing that
    // answers and no later one waits again; no loop waits longer than that.
    EXPECT_LT(a.clock.MonotonicMicros() - start, 25'000'000u);
    // 0x40000 bytes covers the largest sector of any map above.
    std::vector<std::uint8_t> sector(0x40000, 0);
    EXPECT_FALSE(flash->ProgramSector(0, sector.data()));
  }
}

// The MPC555 and MPC563 report a driver at 0x800000 and the MPC561 at 0. Only the MPC561 names the
// Am29BDD160G from its answers at 0x04, 0x38 and 0x3C, and on an all-ones bus it still reports an
// unnamed driver at 0.
TEST(ExternalFlashProbe, TriesTheChipsOfEachMicrocontroller) {
  struct Case {
    McuPart model;
    bool bddAnswers;
    const char* name;
    std::uint32_t base;
  };
  const Case cases[] = {
      {McuPart::Mpc555, false, "", 0x800000},
      {McuPart::Mpc561, true, "Am29BDD160G", 0},
      {McuPart::Mpc561, false, "", 0},
      {McuPart::Mpc563, true, "", 0x800000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.model)) + c.name);
    FakeAdapter a;
    a.target.read = [&](std::uint32_t address, unsigned) -> std::uint32_t {
      if (!c.bddAnswers) return 0xFFFFFFFF;
      return address == 0x04 ? 0x7E : address == 0x38 ? 0x08 : address == 0x3C ? 0x01 : 0xFFFFFFFF;
    };
    auto flash = ProbeExternalFlash(c.model, a.link, a.handle);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->Name, c.name);
    EXPECT_EQ(flash->BaseAddress, c.base);
  }
  FakeAdapter a;
  // Part value 3 gives no driver at all, unlike a part on which no chip is found.
  EXPECT_EQ(ProbeExternalFlash(static_cast<McuPart>(3), a.link, a.handle), nullptr);  // no such part
  // The MPC561 tries the ST chip first and keeps the AMD driver as the last one tried.
  auto last = ProbeExternalFlash(McuPart::Mpc561, a.link, a.handle);
  EXPECT_NE(dynamic_cast<CAm29BDD160G*>(last.get()), nullptr);
}

// ---------------------------------------------------------------- erase

struct EraseCase {
  Chip chip;
  std::uint32_t base;
  std::uint32_t sector;
  std::uint32_t pauseMs;
};

// Reads of 0 never show a finished erase, so each driver polls the sector's own address exactly 20
// times with a pause between, then fails. The pause is per chip: 500 ms, 300 ms and 1000 ms, so
// the clock moves 10 s, 6 s and 20 s.
TEST(ExternalFlashErase, AnEraseThatNeverEndsFailsAfterItsTwentyPolls) {
  const EraseCase cases[] = {{Chip::Am29BL802C, 0x800000, 3, 500},
                             {Chip::Am29BDD160G, 0, 40, 300},
                             {Chip::M58BW016DB, 0x800000, 9, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    FakeAdapter a;
    auto flash = Make(c.chip, a, c.base);
    // Polls go to base plus sector offset, e.g. 0x800000 + 0x8000 for sector 3 of the Am29BL802C.
    const std::uint32_t sector = c.base + flash->SectorOffset(c.sector);
    a.target.read = [](std::uint32_t, unsigned) { return 0x00000000u; };  // busy, never ready
    const auto loadsBefore = LoadsAt(a.target.Loads(), sector);
    const auto start = a.clock.MonotonicMicros();
    EXPECT_FALSE(flash->EraseSector(c.sector));
    EXPECT_EQ(LoadsAt(a.target.Loads(), sector) - loadsBefore, 20u);
    // The clock's advance must equal exactly twenty of the chip's pauses.
    EXPECT_EQ((a.clock.MonotonicMicros() - start) / 1000, 20 * c.pauseMs);
  }
}

// Two busy reads, then all ones: the AMD drivers stop on the third poll, when the sector reads
// erased.
TEST(ExternalFlashErase, AmdChipsAreDoneWhenTheSectorReadsErased) {
  for (const Chip chip : {Chip::Am29BL802C, Chip::Am29BDD160G}) {
    FakeAdapter a;
    auto flash = Make(chip, a, 0x800000);
    int polls = 0;
    a.target.read = [&](std::uint32_t, unsigned) { return ++polls < 3 ? 0x00800080u : 0xFFFFFFFFu; };
    EXPECT_TRUE(flash->EraseSector(4));
    EXPECT_EQ(polls, 3);
  }
}

// The six-cycle erase of sector 1 (offset 0x4000): unlock cycles at sector base + 0xAAA and +
// 0x554, so 0x804AAA and 0x804554, and the last cycle at the sector itself, each data word in the
// detected wiring's command form.
TEST(ExternalFlashErase, Am29BL802CCommandsInTheDetectedWiring) {
  for (const DataLines wiring : {DataLines::Plain, DataLines::Edc16}) {
    FakeAdapter a;
    a.target.read = [&](std::uint32_t address, unsigned width) -> std::uint32_t {
      if (address == 0x800002 && width == 2) return wiring == DataLines::Edc16 ? Edc16CommandForm16(0x2281) : 0x2281;
      return 0xFFFFFFFF;
    };
    CAm29BL802C flash(a.link, a.handle, 0x800000);
    ASSERT_EQ(flash.Wiring, wiring);
    const auto before = a.target.Stores().size();
    ASSERT_TRUE(flash.EraseSector(1));
    auto f = [&](std::uint16_t c) -> std::uint32_t { return wiring == DataLines::Edc16 ? Edc16CommandForm16(c) : c; };
    EXPECT_EQ(StoresFrom(a.target.Stores(), before), (std::vector<BusAccess>{{0x804AAA, f(0xAA), 2},
                                                                             {0x804554, f(0x55), 2},
                                                                             {0x804AAA, f(0x80), 2},
                                                                             {0x804AAA, f(0xAA), 2},
                                                                             {0x804554, f(0x55), 2},
                                                                             {0x804000, f(0x30), 2}}));
  }
}

// Status is read at the sector: ready is bit 0x80 on a plain board and Edc16ChipToBus32(0x80) on
// an EDC16 board, so a plain 0x80 on an EDC16 board never reads ready. A ready chip costs one 1000
// ms pause; a never-ready one costs twenty, 20000 ms.
TEST(ExternalFlashErase, M58BW016DBReadsReadinessAtTheWiringsBitPosition) {
  struct Case {
    bool edc16;
    std::uint32_t status;
    bool done;
  };
  const Case cases[] = {{false, 0x80, true},
                        {false, 0x7F, false},
                        {true, Edc16ChipToBus32(0x80), true},
                        {true, 0x80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeAdapter a;
    const std::uint32_t sector = 0x800000 + 0x10000;
    a.target.read = [&](std::uint32_t address, unsigned) -> std::uint32_t {
      if (address == 0x800004) return c.edc16 ? Edc16ChipToBus32(0x8835) : 0x8835;
      return address == sector ? c.status : 0xFFFFFFFF;
    };
    CM58BW016DB flash(a.link, a.handle, 0x800000);
    ASSERT_TRUE(flash.Found);
    const auto before = a.target.Stores().size();
    const auto start = a.clock.MonotonicMicros();
    EXPECT_EQ(flash.EraseSector(8), c.done);
    EXPECT_EQ((a.clock.MonotonicMicros() - start) / 1000, c.done ? 1000u : 20000u);
    // Block erase setup, confirm and read status, as the chip must see them on DQ31..DQ0.
    auto bus = [&](std::uint32_t chipWord) { return c.edc16 ? Edc16ChipToBus32(chipWord) : chipWord; };
    const auto stores = StoresFrom(a.target.Stores(), before);
    ASSERT_GE(stores.size(), 3u);
    EXPECT_EQ(stores[0], (BusAccess{sector, bus(0x20), 4}));
    EXPECT_EQ(stores[1], (BusAccess{sector, bus(0xD0), 4}));
    EXPECT_EQ(stores[2], (BusAccess{sector, bus(0x70), 4}));
  }
}

// The first index past each map, its sector count, is refused by EraseSector and ProgramSector
// before any bus store.
TEST(ExternalFlashErase, SectorsOutsideTheMapAreRefusedUntouched) {
  for (const Chip chip : {Chip::Am29BL802C, Chip::Am29BDD160G, Chip::M58BW016DB}) {
    FakeAdapter a;
    auto flash = Make(chip, a, 0);
    const std::uint32_t past = chip == Chip::Am29BL802C ? 9 : chip == Chip::Am29BDD160G ? 46 : 39;
    const std::vector<std::uint8_t> data(0x40000, 0);
    const auto before = a.target.Stores().size();
    EXPECT_FALSE(flash->EraseSector(past));
    EXPECT_FALSE(flash->ProgramSector(past, data.data()));
    EXPECT_EQ(a.target.Stores().size(), before);
  }
}

// ---------------------------------------------------------------- program

TEST(ExternalFlashProgram, Am29BL802CLoadsFourBuffersPerKilobyte) {
  // Sector 3 of the Am29BL802C is 0x18000 = 98304 bytes, loaded in 256-byte program buffers: 98304
  // / 256 = 384 = 96 × 4, each load holding the next 256 data bytes unchanged.
  for (const DataLines wiring : {DataLines::Plain, DataLines::Edc16}) {
    SCOPED_TRACE(static_cast<int>(wiring));
    FakeAdapter a;
    a.target.read = [&](std::uint32_t address, unsigned width) -> std::uint32_t {
      if (address == 0x800002 && width == 2) return wiring == DataLines::Edc16 ? Edc16CommandForm16(0x2281) : 0x2281;
      return 0xFFFFFFFF;
    };
    CAm29BL802C flash(a.link, a.handle, 0x800000);
    ASSERT_TRUE(flash.Found);
    const auto data = RandomBytes(0x18000, 3);
    const auto before = a.target.Stores().size();
    ASSERT_TRUE(flash.ProgramSector(3, data.data()));  // the 96 KB sector

    const auto loads = a.target.Routines();
    ASSERT_EQ(loads.size(), 96u * 4);
    EXPECT_EQ(a.target.ProgramBuffers(), 96u * 4);
    for (std::size_t i = 0; i < loads.size(); ++i)
      ASSERT_TRUE(std::equal(loads[i].begin(), loads[i].end(), data.begin() + static_cast<std::ptrdiff_t>(256 * i))) << i;
    auto f = [&](std::uint16_t c) -> std::uint32_t { return wiring == DataLines::Edc16 ? Edc16CommandForm16(c) : c; };
    // Register 2 starts one 16-bit word below the sector, 0x800000 + 0x8000 - 2, and register 1
    // holds the program command in the board's form.
    EXPECT_EQ(a.target.GprAtFirstRun(2), 0x808000u - 2);
    EXPECT_EQ(a.target.GprAtFirstRun(1), f(0xA0));
    // Around the buffers the only direct stores are the entry cycles at sector base + 0xAAA and +
    // 0x554, then two exit cycles at the sector.
    EXPECT_EQ(StoresFrom(a.target.Stores(), before),
              (std::vector<BusAccess>{{0x808AAA, f(0xAA), 2},
                                      {0x808554, f(0x55), 2},
                                      {0x808AAA, f(0x20), 2},
                                      {0x808000, f(0x90), 2},
                                      {0x808000, f(0x00), 2}}));
    const auto steps = a.events.Steps();
    // 97 step events: the 96th reports 100 and a final 0 follows.
    ASSERT_EQ(steps.size(), 97u);
    EXPECT_EQ(steps[95], 100u);
    EXPECT_EQ(steps[96], 0u);
  }
}

struct RoutineCase {
  Chip chip;
  std::uint32_t base;
  std::uint32_t sector;
  std::uint32_t command;
};

// The 32-bit chips write 128 bytes per run, each routine being ProgramRoutine32's first 128 bytes
// followed by the 128 data bytes inverted. Sector 1 of the Am29BDD160G (0x2000 bytes) takes 64
// runs; sector 8 of the M58BW016DB (0x10000 bytes) takes 512.
TEST(ExternalFlashProgram, ThirtyTwoBitChipsLoadAndRunOneRoutinePer128Bytes) {
  const RoutineCase cases[] = {{Chip::Am29BDD160G, 0, 1, 0xA0}, {Chip::M58BW016DB, 0x800000, 8, 0x40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    FakeAdapter a;
    auto flash = Make(c.chip, a, c.base);
    const std::uint32_t size = flash->SectorSize(c.sector);
    const auto data = RandomBytes(size, size);
    ASSERT_TRUE(flash->ProgramSector(c.sector, data.data()));
    const auto routines = a.target.Routines();
    ASSERT_EQ(routines.size(), size / 128);
    EXPECT_EQ(a.target.Runs(), size / 128);
    const auto& code = ProgramRoutine32();
    for (std::size_t k = 0; k < routines.size(); ++k) {
      ASSERT_TRUE(std::equal(code.begin(), code.begin() + 128, routines[k].begin())) << k;
      for (std::size_t i = 0; i < 128; ++i)
        ASSERT_EQ(routines[k][128 + i], static_cast<std::uint8_t>(~data[k * 128 + i])) << k;
    }
    // Register 2 starts one 32-bit word below the sector's first address; register 1 holds the
    // chip's program command, 0xA0 or 0x40.
    EXPECT_EQ(a.target.GprAtFirstRun(2), c.base + flash->SectorOffset(c.sector) - 4);
    EXPECT_EQ(a.target.GprAtFirstRun(1), c.command);
    EXPECT_EQ(a.events.Steps().back(), 0u);
  }
}

// The adapter's programming sends each word's command to the word before it, which for the
// chip's first sector lies outside the chip: there the first load's worth goes as direct
// command + word writes inside the chip, in one transfer, and the adapter takes over after it.
TEST(ExternalFlashProgram, TheChipsFirstSectorNeverSendsACommandBelowTheChip) {
  struct Case {
    Chip chip;
    std::uint32_t base;
    std::uint32_t unit;  // bytes of one load
    // Bytes per bus write: 2 for the 16-bit chip, 4 for the 32-bit ones.
    unsigned width;
    std::uint32_t command;
  };
  const Case cases[] = {{Chip::Am29BL802C, 0x800000, 256, 2, 0xA0},
                        {Chip::Am29BDD160G, 0, 128, 4, 0xA0},
                        {Chip::M58BW016DB, 0x800000, 128, 4, 0x40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    FakeAdapter a;
    auto flash = Make(c.chip, a, c.base);
    const std::uint32_t size = flash->SectorSize(0);
    const auto data = RandomBytes(size, 4);
    const auto before = a.target.Stores().size();
    const auto writesBefore = a.FrameWrites();
    const std::size_t firstWrite = a.d2xx.Writes().size();
    ASSERT_TRUE(flash->ProgramSector(0, data.data()));
    std::vector<BusAccess> direct;
    for (const auto& st : StoresFrom(a.target.Stores(), before)) {
      // No store may fall in the 64 KB just below the chip's base.
      EXPECT_FALSE(st.address < c.base && st.address >= c.base - 0x10000) << std::hex << st.address;
      // Stores inside the first load's range are the direct writes.
      if (st.address >= c.base && st.address < c.base + c.unit) direct.push_back(st);
    }
    // Two stores per word: 256 / 2 × 2 = 256 for the Am29BL802C, 128 / 4 × 2 = 64 for the others.
    ASSERT_GE(direct.size(), 2 * c.unit / c.width);
    for (std::uint32_t w = 0; w < c.unit / c.width; ++w) {
      std::uint32_t word = 0;
      // Words are assembled most significant byte first, as the big-endian bus stores them.
      for (unsigned i = 0; i < c.width; ++i) word = (word << 8) | data[w * c.width + i];
      EXPECT_EQ(direct[2 * w], (BusAccess{c.base + w * c.width, c.command, c.width}));
      EXPECT_EQ(direct[2 * w + 1], (BusAccess{c.base + w * c.width, word, c.width}));
    }
    // The adapter begins with the second load, one word below base + unit.
    EXPECT_EQ(a.target.GprAtFirstRun(2), c.base + c.unit - c.width);
    const auto loads = a.target.Routines();
    // The first load went direct, so 0x4000 / 256 - 1 = 63 loads remain for the Am29BL802C and
    // 0x2000 / 128 - 1 = 63 for the other two.
    ASSERT_EQ(loads.size(), size / c.unit - 1);
    if (c.chip == Chip::Am29BL802C)
      EXPECT_TRUE(std::equal(loads[0].begin(), loads[0].end(), data.begin() + c.unit));
    else
      EXPECT_EQ(loads[0][128], static_cast<std::uint8_t>(~data[c.unit]));
    // Unlock cycles, register loads, the direct run (one transfer per 64 bytes) and the exit
    // cycles: a handful of transfers.
    EXPECT_LE(a.FrameWrites() - writesBefore, 30u + c.unit / 64 - 1);
    // No transfer carries more than 64 bytes of the direct writes: per word two stores of five
    // 6-byte frames each, and the closing no-op that judges the transfer.
    std::size_t largest = 0;
    const auto& writes = a.d2xx.Writes();
    for (std::size_t w = firstWrite; w < writes.size(); ++w) largest = std::max(largest, writes[w].size());
    // Worked bound: 64 / 2 × 2 × 5 × 6 + 6 = 1926 bytes for 16-bit words, 64 / 4 × 2 × 5 × 6 + 6 =
    // 966 for 32-bit ones.
    EXPECT_LE(largest, 64 / c.width * 2 * 5 * 6 + 6);
  }
}

// An EDC16 signature at offset 4 sets the wiring, and register 1 then carries the program
// command's EDC16 bus form.
TEST(ExternalFlashProgram, M58BW016DBProgramsWithTheEdc16CommandForm) {
  FakeAdapter a;
  a.target.read = [](std::uint32_t address, unsigned) { return address == 4 ? Edc16ChipToBus32(0x8835) : 0u; };
  CM58BW016DB flash(a.link, a.handle, 0);
  ASSERT_EQ(flash.Wiring, DataLines::Edc16);
  const std::vector<std::uint8_t> data(0x2000, 0x5A);
  ASSERT_TRUE(flash.ProgramSector(1, data.data()));
  EXPECT_EQ(a.target.GprAtFirstRun(1), Edc16ChipToBus32(0x40));
}

TEST(ExternalFlashProgram, StopsAtTheFirstExchangeThatFails) {
  for (const Chip chip : {Chip::Am29BL802C, Chip::Am29BDD160G, Chip::M58BW016DB}) {
    SCOPED_TRACE(static_cast<int>(chip));
    FakeAdapter a;
    auto flash = Make(chip, a, 0);
    const std::vector<std::uint8_t> data(0x10000, 0);
    // The Am29BL802C fails before its first buffer load; the 32-bit chips stop when the adapter
    // goes quiet at the second run, leaving the count at two.
    if (chip == Chip::Am29BL802C) {
      a.target.GoSilent();
      EXPECT_FALSE(flash->ProgramSector(4, data.data()));
      EXPECT_EQ(a.target.ProgramBuffers(), 0u);
    } else {
      a.target.GoSilentAtRun(2);
      EXPECT_FALSE(flash->ProgramSector(8, data.data()));
      EXPECT_EQ(a.target.Runs(), 2u);
    }
  }
}

// What the 32-bit routine sends per word, decoded from its 68HC11 code.
TEST(ExternalFlashProgram, ThirtyTwoBitRoutineSendsCommandThenWord) {
  const auto& code = ProgramRoutine32();
  const std::vector<int> out = testing::RoutineOutput(code, 128);
  // For 128 bytes of data the routine puts out exactly twenty entries; frames 0, 1 and 3 must be
  // the listed instructions and frame 2 a control frame.
  ASSERT_EQ(out.size(), 20u);
  auto frame = [&](std::size_t k) { return testing::RoutineFrame(out, k); };
  EXPECT_EQ(frame(0), testing::Exec(0x94220000));  // stwu r1,0(r2)
  EXPECT_EQ(frame(1), testing::Exec(0x7C769AA6));  // mfspr r3,DPDR
  EXPECT_TRUE(frame(2).control);
  // Entries 11 to 14 must be -1 to -4 rather than fixed values.
  EXPECT_EQ(std::vector<int>(out.begin() + 11, out.begin() + 15), (std::vector<int>{-1, -2, -3, -4}));
  EXPECT_EQ(frame(3), testing::Exec(0x94620004));  // stwu r3,4(r2)
}

}  // namespace
}  // namespace quorix
