// The microcontroller models against a scripted adapter with a fake frozen CPU behind it: what
// they store where, in which order, and how many USB transfers it takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "microcontroller/CMPC555.h"
#include "microcontroller/CMPC561.h"
#include "microcontroller/CMPC563.h"
#include "testkit/FakeBdmTarget.h"
#include "testkit/RandomBytes.h"
#include "testkit/RoutineFrames.h"

namespace quorix {
namespace {

using testing::BusAccess;
using testing::FakeAdapter;
using testing::RandomBytes;
using testing::StoresFrom;

// The first module's control register (module base 0x2FC800 plus 8, where the MPC555 erase test
// finds its control words). The MPC563 erase pulses land here too, and the EPEE test answers reads
// of it with the line state.
constexpr std::uint32_t kCtlA = 0x2FC808;
// The PVR the identification table treats as the MPC500 family; with 0x00030020 nothing is
// recognised and Immr reads back as 0.
constexpr std::uint32_t kMpc500 = 0x00020020;

// Keeps the stores in their original order and matches the address exactly, so accesses at other
// offsets in the same word are left out; returns an empty vector when nothing went there.
std::vector<BusAccess> StoresTo(const std::vector<BusAccess>& stores, std::uint32_t address) {
  std::vector<BusAccess> out;
  std::copy_if(stores.begin(), stores.end(), std::back_inserter(out),
               [&](const BusAccess& s) { return s.address == address; });
  return out;
}

// Drops address and size so that sequences of written values can be compared as plain lists.
std::vector<std::uint32_t> Values(const std::vector<BusAccess>& accesses) {
  std::vector<std::uint32_t> v;
  for (const auto& a : accesses) v.push_back(a.value);
  return v;
}

// The part the fake CPU reports: its PVR and IMMR.
void Part(FakeAdapter& a, std::uint32_t immr, std::uint32_t pvr = kMpc500) {
  // Set this before constructing a model or probing: construction already talks to the target, as
  // the EPEE test shows with stores recorded right after the constructor.
  a.target.spr[ppc::SprPvr] = pvr;
  a.target.spr[ppc::SprImmr] = immr;
}

// Each test gets a fresh adapter and CPU; tests that need several parts make their own local
// FakeAdapter per case.
struct Mcu : ::testing::Test {
  FakeAdapter adapter;
};

// ---------------------------------------------------------------- identification

struct IdCase {
  std::uint32_t pvr;
  std::uint32_t immr;
  const char* model;
  // nullopt, together with an empty model name, marks a part the probe could not place.
  std::optional<McuPart> part;
  bool mpc500;
  bool flash;
  // All three stay 0 for parts without supported flash.
  std::uint32_t flashSize, blockCount, configBlockSize;
};

TEST_F(Mcu, ProbeTellsThePartsApartByTheTopByteOfImmr) {
  // Only the top byte of IMMR selects the part: 0x36110000 is still MPC563/4, and 0x37 is an
  // MPC500 with no model. With a foreign PVR, even a known IMMR is ignored.
  const IdCase cases[] = {
      {kMpc500, 0x30200000, "MPC555/6", McuPart::Mpc555, true, true, 0x70000, 14, 256},
      {kMpc500, 0x35300000, "MPC561/2", McuPart::Mpc561, true, false, 0, 0, 0},
      {kMpc500, 0x36110000, "MPC563/4", McuPart::Mpc563, true, true, 0x80000, 8, 512},
      {kMpc500, 0x37000000, "", std::nullopt, true, false, 0, 0, 0},
      {0x00030020, 0x30200000, "", std::nullopt, false, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A new adapter per case, because a probe of a flash part rewrites IMMR in the fake's SPRs.
    FakeAdapter a;
    Part(a, c.immr, c.pvr);
    // The probe returns an object even for an unknown part, so it is asserted non-null before any
    // field is read.
    const auto mcu = ProbeMicrocontroller(a.link, a.handle);
    SCOPED_TRACE(c.immr);
    ASSERT_NE(mcu, nullptr);
    EXPECT_EQ(mcu->ModelName, c.model);
    EXPECT_EQ(mcu->Part, c.part);
    // Recognized must hold exactly when the model name is non-empty.
    EXPECT_EQ(mcu->Recognized, *c.model != 0);
    EXPECT_EQ(mcu->IsMpc500, c.mpc500);
    EXPECT_EQ(mcu->ProcessorFamily, c.mpc500 ? "MPC500" : "");
    EXPECT_EQ(mcu->Pvr, c.pvr);
    // IMMR is only kept when the family matched.
    EXPECT_EQ(mcu->Immr, c.mpc500 ? c.immr : 0u);
    EXPECT_EQ(mcu->FlashSupported, c.flash);
    EXPECT_EQ(mcu->FlashSize, c.flashSize);
    EXPECT_EQ(mcu->BlockCount, c.blockCount);
    EXPECT_EQ(mcu->ConfigBlockSize, c.configBlockSize);
    // The flash parts move the internal register space to 0 and enable the flash.
    EXPECT_EQ(a.target.spr[ppc::SprImmr], c.flash ? 0x800u : c.immr);
  }
}

TEST_F(Mcu, ASilentAdapterRecognisesNothingAndEveryOperationFails) {
  adapter.target.GoSilent();
  const auto mcu = ProbeMicrocontroller(adapter.link, adapter.handle);
  ASSERT_NE(mcu, nullptr);
  EXPECT_FALSE(mcu->Recognized);
  EXPECT_FALSE(mcu->IsMpc500);
  EXPECT_EQ(mcu->ModelName, "");
  // A model that was recognised before the link went quiet fails at its first exchange.
  FakeAdapter a;
  // Top byte 0x30 makes the constructor accept it as an MPC555 before the link goes quiet.
  Part(a, 0x30000000);
  CMPC555 mpc555(a.link, a.handle);
  a.target.GoSilent();
  // 0x8000 bytes is one MPC555 block, large enough for both ProgramBlock and the config block.
  const std::vector<std::uint8_t> data(0x8000, 0);
  const auto start = a.clock.MonotonicMicros();
  EXPECT_FALSE(mpc555.EraseBlock(1));
  EXPECT_FALSE(mpc555.ProgramBlock(1, data.data()));
  EXPECT_FALSE(mpc555.ProgramConfigBlock(data.data()));
  // On the virtual clock, all three failures together must take under a second: none may wait out
  // a poll timeout against a silent link.
  EXPECT_LT(a.clock.MonotonicMicros() - start, 1'000'000u);
}

TEST_F(Mcu, GeometryOfTheFlashParts) {
  Part(adapter, 0x30000000);
  CMPC555 mpc555(adapter.link, adapter.handle);
  // MPC555 blocks are 0x8000 bytes, so block 13 starts at 0x68000; 14 of them give the 0x70000
  // flash size.
  EXPECT_EQ(mpc555.BlockSize(13), 0x8000u);
  EXPECT_EQ(mpc555.BlockAddress(13), 13 * 0x8000u);
  Part(adapter, 0x36000000);
  CMPC563 mpc563(adapter.link, adapter.handle);
  // MPC563 blocks are 0x10000 bytes; 8 of them give 0x80000.
  EXPECT_EQ(mpc563.BlockSize(7), 0x10000u);
  EXPECT_EQ(mpc563.BlockAddress(7), 0x70000u);
}

TEST_F(Mcu, Mpc561AnswersEveryFlashOperationWithoutTouchingTheTarget) {
  Part(adapter, 0x35300000);
  CMPC561 mcu(adapter.link, adapter.handle);
  ASSERT_TRUE(mcu.Recognized);
  // Drops the USB calls made during construction, so the check below sees only what the flash
  // operations sent.
  adapter.d2xx.ClearCalls();
  std::vector<std::uint8_t> buffer(4096, 0xA5);
  EXPECT_EQ(mcu.BlockSize(0), 0u);
  EXPECT_EQ(mcu.BlockAddress(1), 0u);
  EXPECT_FALSE(mcu.SetSiumcrMode(1));
  EXPECT_FALSE(mcu.CheckEpee());
  EXPECT_FALSE(mcu.ReadChunk(0, buffer.data()));
  EXPECT_FALSE(mcu.ReadConfigBlock(buffer.data()));
  EXPECT_FALSE(mcu.EraseBlock(0));
  EXPECT_FALSE(mcu.ProgramBlock(0, buffer.data()));
  EXPECT_FALSE(mcu.ProgramConfigBlock(buffer.data()));
  EXPECT_TRUE(adapter.d2xx.Calls().empty());
}

// ---------------------------------------------------------------- SIU and reads

TEST_F(Mcu, SetSiumcrModeReplacesOnlyItsField) {
  Part(adapter, 0x30000000);
  CMPC555 mcu(adapter.link, adapter.handle);
  // SIUMCR reads as all ones, so any bit the method keeps from the read shows as 1 in the store.
  adapter.target.read = [](std::uint32_t address, unsigned) { return address == 0x2FC000 ? 0xFFFFFFFFu : 0u; };
  ASSERT_TRUE(mcu.SetSiumcrMode(2));
  // 0xFFFFDFFF differs from the all-ones read only in 0x2000, so the method kept every other bit
  // it read.
  EXPECT_EQ(Values(StoresTo(adapter.target.Stores(), 0x2FC000)).back(), 0xFFFFDFFFu);
}

TEST_F(Mcu, ConfigurationBlockIsReadWithTheShadowRowMapped) {
  // Per part, the MCR stores expected: first with 0x08000000 set (0x89FF0000 vs 0x81FF0000,
  // 0x49FF0000 vs 0x41FF0000), then back without it.
  const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
      {0x30000000, {0x89FF0000, 0x81FF0000}},
      {0x36000000, {0x49FF0000, 0x41FF0000}},
  };
  for (const auto& [immr, mcrs] : cases) {
    FakeAdapter a;
    Part(a, immr);
    auto mcu = ProbeMicrocontroller(a.link, a.handle);
    bool mapped = false;
    // Tracks whether the last MCR store had the mapping bit set.
    a.target.write = [&](const BusAccess& s) {
      if (s.address == 0x2FC800) mapped = (s.value & 0x08000000) != 0;
    };
    // Reads return a marker only while mapped, so a read made before mapping or after unmapping
    // would show zeros.
    a.target.read = [&](std::uint32_t address, unsigned) { return mapped ? 0xC0DE0000u | address : 0u; };
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_TRUE(mcu->ReadConfigBlock(buffer.data()));
    EXPECT_EQ(Values(StoresTo(a.target.Stores(), 0x2FC800)), mcrs);
    // Big-endian words read at 0 and 4 while mapped: C0 DE 00 00 and C0 DE 00 04.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8),
              (std::vector<std::uint8_t>{0xC0, 0xDE, 0x00, 0x00, 0xC0, 0xDE, 0x00, 0x04}));
  }
}

// ---------------------------------------------------------------- EPEE

// A board wires EPEE to one GPIO line: it reads high once every register below holds `value`
// under `mask` (the registers as the host left them).
struct Condition {
  std::uint32_t address;
  std::uint32_t mask;
  std::uint32_t value;
};
struct EpeeCase {
  const char* wiring;
  std::uint32_t immr;
  std::vector<Condition> when;
  // 0 means the host must store nothing at all.
  std::uint32_t lastRegisterTouched;
};

TEST_F(Mcu, CheckEpeeFindsEachBoardWiringAndStopsThere) {
  // SIUMCR, the two GPIO data registers and the GPIO control register, as the cases name them.
  const std::uint32_t siumcr = 0x2FC000, dt1 = 0x2FC024, dt2 = 0x2FC028, cr = 0x2FC02C;
  const EpeeCase cases[] = {
      {"MPC555 pulled up", 0x30000000, {}, 0},
      {"MPC555 SGPIODT2 bit 1", 0x30000000,
       {{siumcr, 0xC00, 0x800}, {cr, 0x40000000, 0x40000000}, {dt2, 0x40000000, 0x40000000}}, dt2},
      {"MPC555 SGPIODT1", 0x30000000, {{cr, 0xFFFFFFFF, 0x4000}, {dt1, 0x20000, 0x20000}}, dt1},
      {"MPC555 SGPIODT2 low", 0x30000000, {{cr, 0xFFFFFFFF, 0x20000000}, {dt2, 0xFFFFFFFF, 0}}, dt2},
      {"MPC563 pulled up", 0x36000000, {}, 0},
      {"MPC563 SGPIODT2", 0x36000000,
       {{siumcr, 0x60C00, 0x20800}, {cr, 0x02000000, 0x02000000}, {dt2, 0x02000000, 0x02000000}}, dt2},
      {"MPC563 pin registers", 0x36000000, {{0x306102, 0x800, 0x800}, {0x306100, 0x800, 0x800}}, 0x306100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wiring);
    FakeAdapter a;
    Part(a, c.immr);
    const bool mpc555 = c.immr >> 24 == 0x30;
    // Unknown registers read 0 through operator[]; SIUMCR starts at 0x00061C00. In that value
    // 0xC00 is set under mask 0xC00, so the SGPIODT2 bit 1 wiring only reads high after the host
    // rewrites SIUMCR.
    std::map<std::uint32_t, std::uint32_t> regs = {{siumcr, 0x00061C00}};
    // Stores update the map, so later reads and the conditions see what the host wrote.
    a.target.write = [&](const BusAccess& s) { regs[s.address] = s.value; };
    a.target.read = [&](std::uint32_t address, unsigned) -> std::uint32_t {
      if (address != kCtlA) return regs[address];
      // An empty condition list makes the line high at once: the pulled-up boards.
      const bool high = std::all_of(c.when.begin(), c.when.end(),
                                    [&](const Condition& k) { return (regs[k.address] & k.mask) == k.value; });
      // The two parts report the line differently: 0x20 vs 0 on the MPC555, and on the MPC563 the
      // two replies differ only in 0x08000000.
      return high ? (mpc555 ? 0x20u : 0x18000000u) : (mpc555 ? 0u : 0x10000000u);
    };
    const auto mcu = ProbeMicrocontroller(a.link, a.handle);
    ASSERT_TRUE(mcu->Recognized);
    EXPECT_TRUE(mcu->EpeeHigh);
    const auto stores = a.target.Stores();
    // Nothing is tried after the wiring that worked, and nothing at all when EPEE is already high.
    if (c.lastRegisterTouched == 0)
      EXPECT_TRUE(stores.empty());
    else
      EXPECT_EQ(stores.back().address, c.lastRegisterTouched);
  }
}

TEST_F(Mcu, CheckEpeeGivesUpAfterEveryWiringWasTried) {
  Part(adapter, 0x30000000);
  CMPC555 mcu(adapter.link, adapter.handle);
  EXPECT_FALSE(mcu.EpeeHigh);
  const auto stores = adapter.target.Stores();
  // One GPIO control store per MPC555 wiring that needs one: three, each tried once.
  EXPECT_EQ(StoresTo(stores, 0x2FC02C).size(), 3u);
  // Retrying does not succeed either, and EpeeHigh stays false.
  EXPECT_FALSE(mcu.CheckEpee());
  EXPECT_FALSE(mcu.EpeeHigh);
}

// ---------------------------------------------------------------- erase

struct BlockCase {
  std::uint32_t block;
  std::uint32_t moduleBase;
  std::uint32_t mask;
};

TEST_F(Mcu, Mpc555EraseUsesTheBlocksModuleAndMaskWithEightTimedPulses) {
  // Blocks 0 to 7 belong to module 0x2FC800 and 8 to 13 to 0x2FC840; the mask is 0x8000 >> (block
  // % 8), so block 7 gives 0x0100 and block 13 gives 0x8000 >> 5 = 0x0400.
  const BlockCase cases[] = {{0, 0x2FC800, 0x8000}, {7, 0x2FC800, 0x0100}, {8, 0x2FC840, 0x8000}, {13, 0x2FC840, 0x0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    FakeAdapter a;
    Part(a, 0x30000000);
    CMPC555 mcu(a.link, a.handle);
    // Leaves out the stores made during construction.
    const auto before = a.target.Stores().size();
    ASSERT_TRUE(mcu.EraseBlock(c.block));
    const auto stores = StoresFrom(a.target.Stores(), before);

    // The normal-array MCR value goes first, as a 4-byte store.
    EXPECT_EQ(stores.front(), (BusAccess{0x2FC800, 0x81FF0000, 4}));
    const auto ctl = StoresTo(stores, c.moduleBase + 8);
    for (const auto& s : ctl) {
      EXPECT_EQ(s.value & 0xFFFF0000, 0x181E0000u);
      EXPECT_EQ(s.value & 0xFF00, c.mask);
    }
    // Eight control stores with the low three bits all set: one per timed pulse.
    EXPECT_EQ(std::count_if(ctl.begin(), ctl.end(), [](const BusAccess& s) { return (s.value & 7) == 7; }), 8);
    // The last control word keeps the mask and clears the low bits.
    EXPECT_EQ(ctl.back().value, 0x181E0000u | c.mask);
    EXPECT_EQ(Values(StoresTo(stores, c.moduleBase + 4)),
              (std::vector<std::uint32_t>{0xC20, 0xC20, 0xD20, 0xE20, 0xF20, 0x420, 0x520, 0x620, 0x720}));
    // The interlock: exactly one byte store of 0 at the block's start address.
    EXPECT_EQ(StoresTo(stores, c.block * 0x8000), (std::vector<BusAccess>{{c.block * 0x8000, 0, 1}}));
    const std::uint32_t other = c.moduleBase == 0x2FC800 ? 0x2FC840 : 0x2FC800;
    // The module that does not own the block receives no control store.
    EXPECT_TRUE(StoresTo(stores, other + 8).empty());
  }
}

TEST_F(Mcu, Mpc563EraseIsOneSelfTimedPulseOnTheBlockMask) {
  for (std::uint32_t block : {0u, 3u, 7u}) {
    SCOPED_TRACE(block);
    FakeAdapter a;
    Part(a, 0x36000000);
    CMPC563 mcu(a.link, a.handle);
    const auto before = a.target.Stores().size();
    ASSERT_TRUE(mcu.EraseBlock(block));
    const auto stores = StoresFrom(a.target.Stores(), before);
    // Block 3 gives 0x1000 and block 7 gives 0x0100.
    const std::uint32_t m = 0x8000u >> block;
    EXPECT_EQ(Values(StoresTo(stores, kCtlA)), (std::vector<std::uint32_t>{0, m | 6, m | 7, m | 6, m | 4, 0}));
    EXPECT_EQ(Values(StoresTo(stores, 0x2FC800)), std::vector<std::uint32_t>{0x41FF0000});
    // The interlock is a single zero byte at block * 0x10000.
    EXPECT_EQ(StoresTo(stores, block * 0x10000), (std::vector<BusAccess>{{block * 0x10000, 0, 1}}));
  }
}

TEST_F(Mcu, BlocksPastTheEndAreRefused) {
  const std::vector<std::uint8_t> data(0x10000, 0);
  struct Case {
    std::uint32_t immr;
    std::uint32_t block;
  };
  // The first block past the end for each part: BlockCount is 14 on the MPC555 and 8 on the
  // MPC563.
  for (const auto c : {Case{0x30000000, 14}, Case{0x36000000, 8}}) {
    SCOPED_TRACE(c.block);
    FakeAdapter a;
    Part(a, c.immr);
    auto mcu = ProbeMicrocontroller(a.link, a.handle);
    const auto before = a.target.Stores().size();
    EXPECT_FALSE(mcu->EraseBlock(c.block));
    EXPECT_FALSE(mcu->ProgramBlock(c.block, data.data()));
    // At most the normal-array MCR write; no control word, no interlock, no data.
    for (const auto& s : StoresFrom(a.target.Stores(), before)) EXPECT_EQ(s.address, 0x2FC800u);
    // No routine was run on the target either.
    EXPECT_EQ(a.target.Runs(), 0u);
  }
}

// ---------------------------------------------------------------- program

std::size_t FrameCount(const std::vector<std::uint8_t>& write, std::uint32_t instruction) {
  std::size_t n = 0;
  for (const auto& f : testing::FramesIn({write})) n += !f.control && f.data == instruction;
  return n;
}

TEST_F(Mcu, Mpc555ProgramSendsEachPageInOneTransferAndOtherwiseOnlyPolls) {
  Part(adapter, 0x30000000);
  CMPC555 mcu(adapter.link, adapter.handle);
  const auto data = RandomBytes(0x8000, 9);
  // From here on, only the USB writes made by programming are counted.
  adapter.d2xx.ClearCalls();
  const auto before = adapter.target.Stores().size();
  ASSERT_TRUE(mcu.ProgramBlock(9, data.data()));

  const auto stores = StoresFrom(adapter.target.Stores(), before);
  // The words land in the block in file order, most significant byte first.
  std::vector<std::uint8_t> landed;
  // Block 9 spans 0x48000 to 0x50000; each word is unpacked most significant byte first.
  for (const auto& s : stores)
    if (s.address >= 9 * 0x8000 && s.address < 10 * 0x8000)
      for (int shift = 24; shift >= 0; shift -= 8) landed.push_back(static_cast<std::uint8_t>(s.value >> shift));
  EXPECT_EQ(landed, data);

  // 512 pages of 64 bytes.
  const std::size_t pages = 0x8000 / 64;
  const auto writes = adapter.d2xx.Writes();
  // A transfer that carries at least 17 stw r3,0(r2) frames counts as one page sent.
  const auto pageWrites = std::count_if(writes.begin(), writes.end(),
                                        [](const auto& w) { return FrameCount(w, 0x90620000) >= 17; });
  EXPECT_EQ(static_cast<std::size_t>(pageWrites), pages);
  const auto loads = adapter.target.Loads();
  const auto polls = static_cast<std::size_t>(std::count_if(
      loads.begin(), loads.end(), [](const BusAccess& l) { return l.address == 0x2FC848; }));
  // Six polls of the control register per page: 3072 in all.
  EXPECT_EQ(polls, 6 * pages);
  // A ReadWord32 is five shifts; everything that is not a poll fits in a handful of transfers.
  EXPECT_LE(adapter.FrameWrites(), 5 * polls + 12);

  const auto ctl = StoresTo(stores, 0x2FC848);
  EXPECT_EQ(ctl.back().value, 0x23340000u | 0x4000);  // sequence ended, and sent before returning
  // Block 9 lies in module 0x2FC840, whose +4 register gets the single value 0x720.
  EXPECT_EQ(Values(StoresTo(stores, 0x2FC844)), std::vector<std::uint32_t>{0x720});
  const auto steps = adapter.events.Steps();
  // One progress step per page, with 100 on the last page, then a closing 0.
  ASSERT_EQ(steps.size(), pages + 1);
  EXPECT_EQ(steps[pages - 1], 100u);
  EXPECT_EQ(steps.back(), 0u);
}

TEST_F(Mcu, ConfigurationBlocksAreProgrammedWithTheShadowRowMappedAndNoGauge) {
  struct Case {
    std::uint32_t immr;
    std::uint32_t size;
    std::uint32_t mapped, normal;
  };
  // The sizes match ConfigBlockSize from the identification table.
  for (const auto c : {Case{0x30000000, 256, 0x89FF0000, 0x81FF0000}, Case{0x36000000, 512, 0x49FF0000, 0x41FF0000}}) {
    SCOPED_TRACE(c.size);
    FakeAdapter a;
    Part(a, c.immr);
    auto mcu = ProbeMicrocontroller(a.link, a.handle);
    const auto data = RandomBytes(c.size, c.size);
    const auto before = a.target.Stores().size();
    ASSERT_TRUE(mcu->ProgramConfigBlock(data.data()));
    const auto stores = StoresFrom(a.target.Stores(), before);
    EXPECT_EQ(stores.front(), (BusAccess{0x2FC800, c.mapped, 4}));
    EXPECT_EQ(stores.back(), (BusAccess{0x2FC800, c.normal, 4}));
    // Only the closing 0: programming a configuration block reports no per-page progress.
    EXPECT_EQ(a.events.Steps(), std::vector<unsigned>{0});
    if (c.size == 512) {
      // 512 / 64 = 8 pages.
      EXPECT_EQ(a.target.Runs(), 8u);  // pages through the adapter routine
    } else {
      // The 256 MPC555 bytes go as 64 word stores below 0x100.
      EXPECT_EQ(std::count_if(stores.begin(), stores.end(), [](const BusAccess& s) { return s.address < 0x100; }), 64);
    }
  }
}

TEST_F(Mcu, Mpc563ProgramLoadsAndRunsOneRoutinePerPage) {
  Part(adapter, 0x36000000);
  CMPC563 mcu(adapter.link, adapter.handle);
  const auto data = RandomBytes(0x10000, 2);
  ASSERT_TRUE(mcu.ProgramBlock(2, data.data()));

  const auto routines = adapter.target.Routines();
  // 0x10000 / 64 = 1024 routines, each loaded once and run once.
  ASSERT_EQ(routines.size(), 1024u);
  EXPECT_EQ(adapter.target.Runs(), 1024u);
  const auto& code = CMPC563::ProgramRoutine();
  for (std::size_t p = 0; p < routines.size(); ++p) {
    // Each routine is the 192 code bytes followed by its page's 64 data bytes, each complemented.
    ASSERT_TRUE(std::equal(code.begin(), code.begin() + 192, routines[p].begin())) << p;
    for (std::size_t i = 0; i < 64; ++i)
      ASSERT_EQ(routines[p][192 + i], static_cast<std::uint8_t>(~data[p * 64 + i])) << p;
  }
  // r5 -> CTL, r2 just below the block, r1/r4 end and start a pulse on block 2.
  EXPECT_EQ(adapter.target.GprAtFirstRun(5), kCtlA);
  // Block 2's mask 0x8000 >> 2 = 0x2000, with low bits 2 in r1 and 3 in r4.
  EXPECT_EQ(adapter.target.GprAtFirstRun(1), 0x2002u);
  EXPECT_EQ(adapter.target.GprAtFirstRun(4), 0x2003u);
  const auto ctl = Values(StoresTo(adapter.target.Stores(), kCtlA));
  // The last two control stores are 0x2, then 0.
  EXPECT_EQ(std::vector<std::uint32_t>(ctl.end() - 2, ctl.end()), (std::vector<std::uint32_t>{0x2, 0x0}));
  EXPECT_EQ(adapter.events.Steps().back(), 0u);
  EXPECT_EQ(adapter.events.Steps()[1023], 100u);
}

TEST_F(Mcu, Mpc563ProgramStopsAtTheFirstRoutineThatIsNotAcknowledged) {
  Part(adapter, 0x36000000);
  CMPC563 mcu(adapter.link, adapter.handle);
  const std::vector<std::uint8_t> data(0x10000, 0x12);
  adapter.target.GoSilentAtRun(3);
  EXPECT_FALSE(mcu.ProgramBlock(0, data.data()));
  // The silent third run ends the operation: no fourth routine is run.
  EXPECT_EQ(adapter.target.Runs(), 3u);
}

// What the MPC563 routine sends per word, decoded from its 68HC11 code: frame bytes are
// "LDAA #b; JSR 0xB650", data bytes "LDAA n,Y; JSR 0xB650".
TEST_F(Mcu, Mpc563RoutineSendsTheFourFramesOfEachWord) {
  const auto& code = CMPC563::ProgramRoutine();
  const std::vector<int> out = testing::RoutineOutput(code, 158);
  // 25 output values for one word; frame(k) groups them into frames.
  ASSERT_EQ(out.size(), 25u);
  auto frame = [&](std::size_t k) { return testing::RoutineFrame(out, k); };
  EXPECT_EQ(frame(0), testing::Exec(0x94250000));  // stwu r1,0(r5)
  EXPECT_EQ(frame(1), testing::Exec(0x7C769AA6));  // mfspr r3,DPDR
  EXPECT_TRUE(frame(2).control);                   // the data word, bytes 0..3 of the word's slot
  // The negative entries stand for bytes 0 to 3 taken from Y, not constants.
  EXPECT_EQ(std::vector<int>(out.begin() + 11, out.begin() + 15), (std::vector<int>{-1, -2, -3, -4}));
  EXPECT_EQ(frame(3), testing::Exec(0x94620004));  // stwu r3,4(r2)
  EXPECT_EQ(frame(4), testing::Exec(0x94850000));  // stwu r4,0(r5)
}

// ---------------------------------------------------------------- HVS bound

TEST_F(Mcu, AStuckHighVoltageEndsTheOperationInBoundedTime) {
  struct Case {
    const char* what;
    std::uint32_t immr;
    std::uint32_t ctl;
    bool program;
  };
  const Case cases[] = {{"MPC555 erase", 0x30000000, 0x2FC848, false},
                        {"MPC555 program", 0x30000000, 0x2FC848, true},
                        {"MPC563 erase", 0x36000000, kCtlA, false}};
  const std::vector<std::uint8_t> data(0x10000, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAdapter a;
    Part(a, c.immr);
    auto mcu = ProbeMicrocontroller(a.link, a.handle);
    // The control register always reads 0x80000000, the stuck state in every case.
    a.target.read = [&](std::uint32_t address, unsigned) { return address == c.ctl ? 0x80000000u : 0u; };
    a.target.SetReplyDelayMs(1);  // every exchange costs a millisecond of link time
    const auto start = a.clock.MonotonicMicros();
    // 9 & (BlockCount - 1) is 9 & 13 = 9 on the MPC555 and 9 & 7 = 1 on the MPC563, so every erase
    // targets a valid block.
    EXPECT_FALSE(c.program ? mcu->ProgramBlock(9, data.data()) : mcu->EraseBlock(9 & (mcu->BlockCount - 1)));
    const auto elapsedMs = (a.clock.MonotonicMicros() - start) / 1000;
    EXPECT_GE(elapsedMs, kHvsTimeoutMs);
    // The operation must give up between kHvsTimeoutMs and 100 ms later.
    EXPECT_LT(elapsedMs, kHvsTimeoutMs + 100);
    // The high voltage is taken off before giving up.
    EXPECT_EQ(StoresTo(a.target.Stores(), c.ctl).back().value & 1, 0u);
  }
}

TEST_F(Mcu, AStuckHighVoltageEndsAfterAPollLimitWhenTheClockStandsStill) {
  Part(adapter, 0x30000000);
  CMPC555 mcu(adapter.link, adapter.handle);
  // No reply delay, so the virtual clock never advances; only the poll count can end the wait.
  // Block 0's control register is kCtlA.
  adapter.target.read = [](std::uint32_t address, unsigned) { return address == kCtlA ? 0x80000000u : 0u; };
  const auto before = adapter.target.Loads().size();
  EXPECT_FALSE(mcu.EraseBlock(0));
  const auto loads = adapter.target.Loads();
  // Exactly kHvsPollLimit polls of the control register, no more.
  EXPECT_EQ(static_cast<std::uint32_t>(std::count_if(loads.begin() + static_cast<std::ptrdiff_t>(before), loads.end(),
                                                     [](const BusAccess& l) { return l.address == kCtlA; })),
            kHvsPollLimit);
}

}  // namespace
}  // namespace quorix
