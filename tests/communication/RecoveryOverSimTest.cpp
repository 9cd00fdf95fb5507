// Recovery after a failed exchange, on the simulated adapter and ECU: whatever the core was left
// waiting for and whatever reply is still on its way, Recover() brings the link and the port back
// in step, and the reads that follow give the ECU's own bytes. A block read after a lost reply
// fails rather than read from the wrong place.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "communication/CCommunication.h"
#include "languages/Texts.h"
#include "sim/boards/Simulator.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {
namespace {

// A powered family-2 ECU (MPC555, its flash at 0) with the watchdog off; `fault` on the link.
struct PoweredEcu {
  explicit PoweredEcu(const std::string& fault = {}) {
    sim::SimulatorOptions options;
    options.faults = fault;
    std::string error;
    sim = sim::Simulator::Create("family-2", options, &error);
    if (!sim) throw std::runtime_error(error);
    usb = std::make_unique<TUsb2bdm>(sim->Device(), sim->HostClock(), texts);
    if (!usb->Open(kAdapterSerialNumber) || !usb->PowerOn()) throw std::runtime_error("no power-on");
  }
  std::uint64_t Exchanges() { return sim->D2xx().Exchanges(); }
  std::vector<std::uint8_t> Flash(std::uint32_t address, std::size_t bytes) {
    const auto flash = sim->Ecu().InternalFlash();
    return {flash.begin() + address, flash.begin() + address + bytes};
  }
  std::uint32_t FlashWord(std::uint32_t address) {
    const auto b = Flash(address, 4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }

  Texts texts;
  std::unique_ptr<sim::Simulator> sim;
  std::unique_ptr<TUsb2bdm> usb;
};

// Leaves the core in a state a failed operation leaves it in.
struct LeftState {
  const char* what;
  std::function<void(TUsb2bdm&)> leave;
};

const std::vector<LeftState>& LeftStates() {
  static const std::vector<LeftState> states = {
      {"nothing pending", [](TUsb2bdm&) {}},
      // mfspr r2,DPDR sent, its data frame never: the core waits for data.
      {"core waits for data", [](TUsb2bdm& u) { u.BdmExec(ppc::MfsprR2Dpdr); }},
      // An instruction while the core waited for data: the sequencing error goes out with the next
      // frame, which the core ignores.
      {"sequencing error to report",
       [](TUsb2bdm& u) {
         u.BdmExec(ppc::MfsprR2Dpdr);
         u.BdmExec(ppc::Nop);
       }},
      // A load from nowhere: the interrupt goes out with the next frame.
      {"bus error to report",
       [](TUsb2bdm& u) {
         u.BdmExec(ppc::MfsprR2Dpdr);
         u.BdmData(0x00500000);
         u.BdmExec(ppc::LwzR1R2);
       }},
  };
  return states;
}

TEST(Recovery, SettlesTheCoreWhateverItWaitedForAndTheNextReadsAreRight) {
  for (const LeftState& state : LeftStates()) {
    SCOPED_TRACE(state.what);
    PoweredEcu ecu;
    state.leave(*ecu.usb);
    ASSERT_TRUE(ecu.usb->Recover());
    std::uint32_t word = 0;
    ASSERT_TRUE(ecu.usb->ReadWord32(0x00000100, word));
    EXPECT_EQ(word, ecu.FlashWord(0x100));
    std::vector<std::uint8_t> block(kBlockSize);
    ASSERT_TRUE(ecu.usb->ReadBlock(0x00010000, block.data()));
    EXPECT_EQ(block, ecu.Flash(0x10000, kBlockSize));
  }
}

// A reply lost, damaged or late on each exchange of a word read in turn: the read fails (or, for a
// damaged data byte, says nothing), and after the recovery the same read gives the right word.
TEST(Recovery, AfterAnyFaultOnAnyExchangeOfAReadTheReadIsRight) {
  for (const char* kind : {"drop-reply=", "corrupt-reply=", "late-reply="}) {
    for (std::uint64_t step = 1; step <= 5; ++step) {
      SCOPED_TRACE(std::string(kind) + std::to_string(step));
      std::uint64_t before = 0;
      {
        PoweredEcu counting;
        before = counting.Exchanges();
      }
      std::string fault = kind + std::to_string(before + step);
      if (fault.rfind("late", 0) == 0) fault += ":3000";
      PoweredEcu ecu(fault);
      const std::uint64_t faults = ecu.usb->LinkFaults();
      std::uint32_t word = 0;
      const bool first = ecu.usb->ReadWord32(0x00000200, word);
      if (ecu.usb->LinkFaults() != faults) {
        EXPECT_FALSE(first);
        ASSERT_TRUE(ecu.usb->Recover());
      }
      // The exchanges after the recovery carry their own replies, whatever came late.
      for (std::uint32_t address : {0x00000200u, 0x00000300u, 0x00000400u}) {
        ASSERT_TRUE(ecu.usb->ReadWord32(address, word));
        EXPECT_EQ(word, ecu.FlashWord(address)) << std::hex << address;
      }
    }
  }
}

// The campaign's case: the reply to a block read's r2 load is lost. The next block read finds the
// core out of step (its data frame refused) and fails instead of reading from where r2 was left;
// after a recovery it reads the right bytes.
TEST(Recovery, ABlockReadAfterALostReplyFailsRatherThanReadElsewhere) {
  std::uint64_t before = 0;
  {
    PoweredEcu counting;
    before = counting.Exchanges();
  }
  PoweredEcu ecu("drop-reply=" + std::to_string(before + 1));
  std::vector<std::uint8_t> block(kBlockSize, 0xAB);
  EXPECT_FALSE(ecu.usb->ReadBlock(0x00008000, block.data()));
  EXPECT_FALSE(ecu.usb->ReadBlock(0x00020000, block.data()));
  EXPECT_EQ(block, std::vector<std::uint8_t>(kBlockSize, 0xAB));
  ASSERT_TRUE(ecu.usb->Recover());
  ASSERT_TRUE(ecu.usb->ReadBlock(0x00020000, block.data()));
  EXPECT_EQ(block, ecu.Flash(0x20000, kBlockSize));
}

// A block read answered 3 s late: the recovery waits the reply out, and neither its bytes nor the
// block's own reach the reads after it.
TEST(Recovery, ALateBlockReplyIsWaitedOutAndDropped) {
  std::uint64_t before = 0;
  {
    PoweredEcu counting;
    before = counting.Exchanges();
  }
  // r2's instruction, its data, then the block command.
  PoweredEcu ecu("late-reply=" + std::to_string(before + 3) + ":3000");
  std::vector<std::uint8_t> block(kBlockSize);
  EXPECT_FALSE(ecu.usb->ReadBlock(0x00030000, block.data()));
  const std::uint64_t started = ecu.sim->HostClock().MonotonicMicros();
  ASSERT_TRUE(ecu.usb->Recover());
  EXPECT_GE(ecu.sim->HostClock().MonotonicMicros() - started, kLateReplyWaitMs * 1000ull);
  ASSERT_TRUE(ecu.usb->ReadBlock(0x00040000, block.data()));
  EXPECT_EQ(block, ecu.Flash(0x40000, kBlockSize));
  std::uint32_t word = 0;
  ASSERT_TRUE(ecu.usb->ReadWord32(0x00000500, word));
  EXPECT_EQ(word, ecu.FlashWord(0x500));
}

// Without a target that answers in step there is nothing to recover to.
TEST(Recovery, FailsWhenTheTargetNoLongerAnswers) {
  std::uint64_t before = 0;
  {
    PoweredEcu counting;
    before = counting.Exchanges();
  }
  PoweredEcu ecu("power-cut=" + std::to_string(before));
  std::uint32_t word = 0;
  EXPECT_FALSE(ecu.usb->ReadWord32(0x100, word));
  EXPECT_FALSE(ecu.usb->Recover());
}

// A step that failed on a link fault runs once more; one that failed on the target's own answer
// does not (a probe that meets a bus error is an answer, not a glitch).
TEST(Recovery, WithOneRecoveryRepeatsOnlyAfterALinkFault) {
  std::uint64_t before = 0;
  {
    PoweredEcu counting;
    before = counting.Exchanges();
  }
  PoweredEcu ecu("drop-reply=" + std::to_string(before + 2));
  int runs = 0;
  std::uint32_t word = 0;
  EXPECT_TRUE(ecu.usb->WithOneRecovery([&] {
    ++runs;
    return ecu.usb->ReadWord32(0x00000600, word);
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(word, ecu.FlashWord(0x600));

  runs = 0;
  EXPECT_FALSE(ecu.usb->WithOneRecovery([&] {
    ++runs;
    return ecu.usb->ReadWord32(0x00500000, word);  // nothing answers there: a bus error
  }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quorix
