#include "testkit/AdapterFixture.h"
#include "testkit/HostRoutines.h"

namespace quorix::sim::test {
namespace {

using testing::AdapterFixture;
using testing::Hex;
using testing::Image;
using testing::kAck;
using testing::kEnterDebug;
using testing::kInitLines;
using testing::kMpc563Page;
using testing::kPowerOff;
using testing::kPowerOn;
using testing::kProgram32;
using testing::LineEvent;
using testing::SeenFrame;

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<LineEvent>;

class LineRoutines : public AdapterFixture {
protected:
  Events RunLines(const std::string& code) {
    EXPECT_EQ(Run(Image(Hex(code))), kAck);
    EXPECT_TRUE(target.Dsdi().empty());
    return target.events;
  }
  static LineEvent E(char line, bool level) { return {line, level, 0}; }
};

// The delay loops: LDY #n (4) then n times DEY/BNE (4 + 3), then the next bit instruction (7).
constexpr std::uint64_t DelayBetweenWrites(std::uint64_t loops) {
  return 4 + loops * 7 + 7;
}

TEST_F(LineRoutines, InitLinesPulsesTheSupplyForTheLongDelay) {
  const Events ev = RunLines(kInitLines);
  // SPI off hands DSCK to PD4 (high); reset and DSDI already idle from power-up.
  ASSERT_EQ(ev, (Events{E('C', true), E('P', true), E('P', false), E('C', false)}));
  EXPECT_EQ(ev[2].ns - ev[1].ns, Cycles(DelayBetweenWrites(0x8000)));
  EXPECT_EQ(ev[3].ns - ev[2].ns, Cycles(7));
  EXPECT_EQ(adapter.PortB() & 0x02, 0);
  EXPECT_EQ(adapter.PortD() & 0x38, 0x38);
}

TEST_F(LineRoutines, PowerOnLeavesTheSupplyOnWithResetHeld) {
  const Events ev = RunLines(kPowerOn);
  ASSERT_EQ(ev, (Events{E('C', true), E('P', true), E('C', false)}));
  // Lines idle, then 0x4000 loops before the supply comes on.
  EXPECT_EQ(ev[1].ns - ev[0].ns, Cycles(7 + 7 + 7 + DelayBetweenWrites(0x4000)));
  EXPECT_EQ(adapter.Spcr() & 0x40, 0x40);
}

TEST_F(LineRoutines, EnterDebugReleasesResetWhileDsckIsHighAndDsdiLow) {
  RunLines(kPowerOn);
  const Events ev = RunLines(kEnterDebug);
  ASSERT_EQ(ev, (Events{E('C', true), E('R', false), E('C', false)}));
  EXPECT_EQ(ev[1].ns - ev[0].ns, Cycles(7 + 7 + 7 + DelayBetweenWrites(0x4000)));
  // DSCK stays high for the second delay after reset is released, then the SPI takes it low.
  EXPECT_EQ(ev[2].ns - ev[1].ns, Cycles(DelayBetweenWrites(0x4000)));
  EXPECT_EQ(adapter.PortD() & 0x20, 0);
}

TEST_F(LineRoutines, PowerOffAssertsResetAndSwitchesTheSupplyOff) {
  RunLines(kPowerOn);
  RunLines(kEnterDebug);
  const Events ev = RunLines(kPowerOff);
  ASSERT_EQ(ev, (Events{E('C', true), E('R', true), E('P', false), E('C', false)}));
  EXPECT_EQ(adapter.PortB() & 0x02, 0);
}

TEST_F(LineRoutines, RoutinesTakeTheTimeOfTheirLoops) {
  Load(Image(Hex(kInitLines)));
  ASSERT_EQ(Replies(), kAck);
  const std::uint64_t before = clock.MonotonicMicros();
  Send({0xA7, 0xA5});
  std::uint8_t ack = 0;
  ASSERT_EQ(link.Read(&ack, 1, 1000), 1u);
  EXPECT_EQ(ack, 0x55);
  // 0x4000 + 0x8000 loops of 7 cycles at 2 MHz (172 ms), plus one USB turnaround.
  const std::uint64_t elapsed = clock.MonotonicMicros() - before;
  EXPECT_GT(elapsed, 172000u);
  EXPECT_LT(elapsed, 174000u);
}

class ProgramRoutines : public AdapterFixture {
protected:
  void SetUp() override {
    // Target ready, valid data on every byte.
    target.SetIdleReply(0x00);
  }
};

TEST_F(ProgramRoutines, ThirtyTwoBitRoutineWritesThirtyTwoWordsThroughR1AndR2) {
  const Bytes code = Hex(kProgram32);
  ASSERT_EQ(code.size(), 128u);
  Bytes image(code);
  std::vector<std::uint32_t> words;
  for (unsigned w = 0; w < 32; ++w) {
    const std::uint32_t word = 0x01020304u * (w + 1) ^ 0xA5A55A5Au;
    words.push_back(word);
    for (int s = 24; s >= 0; s -= 8) image.push_back(static_cast<std::uint8_t>(~(word >> s)));  // inverted by the host
  }
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(Run(image), kAck);
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 32u * 4);
  ASSERT_EQ(target.Dsdi().size(), 32u * 20);
  for (unsigned w = 0; w < 32; ++w) {
    ASSERT_EQ(frames[4 * w], (SeenFrame{0x04, 0x94220000})) << w;      // stwu r1,0(r2)
    ASSERT_EQ(frames[4 * w + 1], (SeenFrame{0x04, 0x7C769AA6})) << w;  // mfspr r3,DPDR
    ASSERT_EQ(frames[4 * w + 2], (SeenFrame{0x05, words[w]})) << w;
    ASSERT_EQ(frames[4 * w + 3], (SeenFrame{0x04, 0x94620004})) << w;  // stwu r3,4(r2)
  }
}

TEST_F(ProgramRoutines, Mpc563RoutineProgramsSixteenWordsWithAPulsePerWord) {
  const Bytes code = Hex(kMpc563Page);
  ASSERT_EQ(code.size(), 158u);
  Bytes image(code);
  image.resize(192, 0xFF);
  std::vector<std::uint32_t> words;
  for (unsigned w = 0; w < 16; ++w) {
    const std::uint32_t word = 0x11111111u * w + 0x0F0E0D0C;
    words.push_back(word);
    for (int s = 24; s >= 0; s -= 8) image.push_back(static_cast<std::uint8_t>(~(word >> s)));
  }
  EXPECT_EQ(Run(image), kAck);
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 16u * 5);
  const auto& times = target.ShiftTimes();
  for (unsigned w = 0; w < 16; ++w) {
    ASSERT_EQ(frames[5 * w], (SeenFrame{0x04, 0x94250000})) << w;      // stwu r1,0(r5): CTL, pulse ends
    ASSERT_EQ(frames[5 * w + 1], (SeenFrame{0x04, 0x7C769AA6})) << w;  // mfspr r3,DPDR
    ASSERT_EQ(frames[5 * w + 2], (SeenFrame{0x05, words[w]})) << w;
    ASSERT_EQ(frames[5 * w + 3], (SeenFrame{0x04, 0x94620004})) << w;  // stwu r3,4(r2)
    ASSERT_EQ(frames[5 * w + 4], (SeenFrame{0x04, 0x94850000})) << w;  // stwu r4,0(r5): pulse starts
    if (w + 1 < 16) {
      // The programming pulse lasts at least the 255-step delay loop.
      const std::uint64_t pulse = times[25 * (w + 1)] - times[25 * w + 24];
      EXPECT_GE(pulse, Cycles(2 + 255 * 5));
      EXPECT_LT(pulse, Cycles(2 + 255 * 5 + 100));
    }
  }
}

}  // namespace
}  // namespace quorix::sim::test

namespace quorix::sim::test {
namespace {

// The target's clock follows the adapter: a frame sent at the end of a long routine carries the
// routine's time, although the host's clock only moves when it reads the acknowledge.
class TargetClockDuringRoutine final : public TargetConnector {
public:
  explicit TargetClockDuringRoutine(Clock& clock) : clock_(clock) {}
  void SetSupply(bool) override {}
  void SetReset(bool) override {}
  void SetDsck(bool) override {}
  void SetDsdi(bool) override {}
  std::uint8_t ShiftByte(std::uint8_t) override {
    seenMicros = clock_.MonotonicMicros();
    seenTicks = clock_.TickCount();
    return 0;
  }
  std::uint64_t seenMicros = 0;
  std::uint32_t seenTicks = 0;

private:
  Clock& clock_;
};

TEST(TargetClock, ShowsTheAdapterTimeOfEachFrame) {
  VirtualClock clock;
  LinkModel link(clock);
  link.SetBaud(LinkModel::kAdapterBaud);
  TargetClockDuringRoutine target(link.TargetClock());
  VirtualAdapter adapter(target, link);
  // ldy #$FFFF; dey; bne; ldaa #$FB; jsr $B650; jmp $B6A3: one frame byte after ~229 ms.
  std::vector<std::uint8_t> bytes{0xA2};
  const auto image = Image(Hex("18 CE FF FF 18 09 26 FC 86 FB BD B6 50 7E B6 A3"));
  bytes.insert(bytes.end(), image.begin(), image.end());
  bytes.push_back(0xA7);
  bytes.push_back(0xA5);
  const std::uint64_t hostBefore = clock.MonotonicMicros();
  const std::uint32_t ticksBefore = clock.TickCount();
  for (std::uint8_t b : bytes) adapter.Receive(b, link.NextInboundArrivalNs());
  EXPECT_EQ(clock.MonotonicMicros(), hostBefore);  // nothing read yet
  // 259 bytes on the line, then the loop of 65535 x 7 cycles.
  const std::uint64_t expected = 259 * 26667 / 1000 + 65535ull * 7 / 2;
  EXPECT_GT(target.seenMicros, hostBefore + expected);
  EXPECT_LT(target.seenMicros, hostBefore + expected + 100);
  EXPECT_EQ(target.seenTicks - ticksBefore, static_cast<std::uint32_t>(target.seenMicros / 1000));
}

}  // namespace
}  // namespace quorix::sim::test
