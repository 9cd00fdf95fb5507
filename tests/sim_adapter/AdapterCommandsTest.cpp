/*
 * Checks the simulated adapter's host command protocol end to end. Each test drives the adapter
 * with `Send`, `Load` or `Run` from `AdapterFixture` and reads the answer bytes with `Replies`. It
 * then checks what the recording `target` saw: decoded frames, raw DSDI bytes, line events or
 * scripted DSDO replies. Routine images call the firmware entries $B640 and $B650 and finish with
 * `jmp $B6A3`; the hang cases instead rely on the watchdog to restart the adapter.
 */
#include "testkit/AdapterFixture.h"
#include "testkit/HostRoutines.h"

namespace quorix::sim::test {
namespace {

using testing::AdapterFixture;
using testing::Hex;
using testing::Image;
using testing::kAck;
using testing::kPowerOn;
using testing::LineEvent;
using testing::SeenFrame;

using Bytes = std::vector<std::uint8_t>;

class AdapterCommands : public AdapterFixture {};

TEST_F(AdapterCommands, SetSpeedClampsToOneHundredAndAcknowledges) {
  // Each pair is the byte sent and the speed kept; 101 and 255 both clamp to 100, and an
  // out-of-range value is still acknowledged.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {60, 60}, {100, 100}, {101, 100}, {255, 100}};
  for (auto [sent, kept] : cases) {
    Send({0xA0, sent});
    EXPECT_EQ(Replies(), kAck) << int(sent);
    EXPECT_EQ(adapter.Speed(), kept) << int(sent);
  }
}

TEST_F(AdapterCommands, LoadStoresTheBufferAtItsAddressAndAcknowledges) {
  Bytes image(256);
  for (unsigned i = 0; i < 256; ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  Load(image);
  EXPECT_EQ(Replies(), kAck);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), adapter.RoutineBuffer()));
  // Loading alone must not clock anything to the target.
  EXPECT_TRUE(target.Dsdi().empty());
}

TEST_F(AdapterCommands, ShiftSendsTheFrameThroughTheInvertingDriverAndReturnsDsdoAsItIs) {
  // mfspr r2,DPDR as an instruction frame; a 7-bit command frame
  struct Case {
    Bytes request;
    SeenFrame seen;
  };
  // The frame bytes pass through the driver bit-inverted, for example 0xFB becomes control 0x04
  // and 0x83 0xA9 0x65 0x59 becomes 0x7C569AA6.
  const Case cases[] = {{{0xA4, 0xFB, 0x83, 0xA9, 0x65, 0x59}, {0x04, 0x7C569AA6}},
                        {{0xA4, 0xF9, 0x75, 0xFF, 0xFF, 0xFF}, {0x06, 0x8A000000}},
                        {{0xA4, 0xFA, 0xED, 0xCB, 0xA9, 0x87}, {0x05, 0x12345678}}};
  for (const Case& c : cases) {
    // Frames accumulate across iterations, so each case starts from an empty record.
    target.Clear();
    target.Script({0x00, 0x12, 0x34, 0x56, 0x78});
    Send(c.request);
    EXPECT_EQ(Replies(), (Bytes{0x00, 0x12, 0x34, 0x56, 0x78}));
    ASSERT_EQ(target.Frames().size(), 1u);
    EXPECT_EQ(target.Frames()[0], c.seen);
  }
  // Not ready, sequencing error: passed on unchanged for the host to judge.
  target.Script({0x05, 0xFF, 0xFF, 0xFF, 0xFF});
  Send({0xA4, 0xFB, 0x9F, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(Replies(), (Bytes{0x05, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(AdapterCommands, BlockReadClocksLwzuAndMtsprPairsAndAnswersStaleWordsThenAck) {
  // Every frame's reply carries its own index, so the reply shows which frames it came from.
  for (unsigned f = 0; f <= 2048; ++f) {
    // Reply bytes 1 and 2 carry the frame index, so frame 6 answers 0x00 0x06 0xC3 0x3C.
    target.Script({0x00, static_cast<std::uint8_t>(f >> 8), static_cast<std::uint8_t>(f), 0xC3, 0x3C});
  }
  Send({0xA5});
  const Bytes reply = Replies();
  // 1025 words of four bytes without the status byte, plus the closing 0x55.
  ASSERT_EQ(reply.size(), 4101u);
  EXPECT_EQ(reply[4100], 0x55);
  for (unsigned w = 0; w <= 1024; ++w) {
    // Only lwzu and nop replies are returned; mtspr replies are dropped. The first word therefore
    // holds DPDR as it was before the read started.
    const unsigned frame = 2 * w;  // the lwzu frames, and the closing nop
    ASSERT_EQ(reply[4 * w], frame >> 8) << w;
    ASSERT_EQ(reply[4 * w + 1], frame & 0xFF) << w;
    ASSERT_EQ(reply[4 * w + 2], 0xC3);
    ASSERT_EQ(reply[4 * w + 3], 0x3C);
  }
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 2049u);
  for (unsigned k = 0; k < 1024; ++k) {
    ASSERT_EQ(frames[2 * k], (SeenFrame{0x04, 0x84220004})) << k;      // lwzu r1,4(r2)
    ASSERT_EQ(frames[2 * k + 1], (SeenFrame{0x04, 0x7C369BA6})) << k;  // mtspr DPDR,r1
  }
  EXPECT_EQ(frames[2048], (SeenFrame{0x04, 0x60000000}));
}

TEST_F(AdapterCommands, ProgramBufferWritesOneHundredTwentyEightHalfwordsThroughR1AndR2) {
  Bytes image(256);
  for (unsigned i = 0; i < 256; ++i) image[i] = static_cast<std::uint8_t>(0xFF - i);
  Load(image);
  EXPECT_EQ(Replies(), kAck);
  target.Clear();
  Send({0xA6});
  EXPECT_EQ(Replies(), kAck);
  const auto frames = target.Frames();
  ASSERT_EQ(frames.size(), 4u * 128);
  for (unsigned h = 0; h < 128; ++h) {
    // Halfwords are big-endian; for h = 0 the bytes 0xFF, 0xFE give data frame 0x0000FFFE.
    const auto data = static_cast<std::uint32_t>(image[2 * h] << 8 | image[2 * h + 1]);
    ASSERT_EQ(frames[4 * h], (SeenFrame{0x04, 0xB0220000})) << h;      // sth r1,0(r2)
    ASSERT_EQ(frames[4 * h + 1], (SeenFrame{0x04, 0x7C769AA6})) << h;  // mfspr r3,DPDR
    ASSERT_EQ(frames[4 * h + 2], (SeenFrame{0x05, data})) << h;
    ASSERT_EQ(frames[4 * h + 3], (SeenFrame{0x04, 0xB4620002})) << h;  // sthu r3,2(r2)
  }
}

TEST_F(AdapterCommands, UnknownCodesAndZerosAreIgnored) {
  // After this stream of unrecognised codes, the speed command still being acknowledged shows that
  // no partial command was left pending.
  Send({0x00, 0xA1, 0xA3, 0xA8, 0xFF, 0x55, 0x00, 0x13});
  EXPECT_TRUE(Replies().empty());
  EXPECT_TRUE(target.Dsdi().empty());
  Send({0xA0, 0x07});
  EXPECT_EQ(Replies(), kAck);
}

TEST_F(AdapterCommands, ResyncZerosCompleteAPartialLoadAndLeaveTheAdapterIdle) {
  Bytes partial{0xA2};
  // The 0xA2 code plus 100 data bytes leaves 156 buffer bytes still to come.
  partial.resize(101, 0xEE);
  Send(partial);
  // 156 of the zeros complete the load and produce the ack; the other 356 are read as ignored zero
  // codes.
  Send(Bytes(512, 0x00));
  EXPECT_EQ(Replies(), kAck);  // the zeros filled the buffer; the rest were ignored
  EXPECT_EQ(adapter.RoutineBuffer()[99], 0xEE);
  EXPECT_EQ(adapter.RoutineBuffer()[100], 0x00);
  Send({0xA0, 0x03});
  EXPECT_EQ(Replies(), kAck);
  EXPECT_EQ(adapter.Speed(), 3);
}

TEST_F(AdapterCommands, ResyncInsideAShiftIsAnsweredOnceThenIdle) {
  // The shift still needs four of its five frame bytes; zeros supply them.
  Send({0xA4, 0xFB});
  Send(Bytes(512, 0x00));
  // Exactly one five-byte reply shows that the remaining zeros started no further shifts.
  EXPECT_EQ(Replies().size(), 5u);
  Send({0xA0, 0x00});
  EXPECT_EQ(Replies(), kAck);
}

TEST_F(AdapterCommands, RunNeedsTheKeyByte) {
  Load(Image(Hex("7E B6 A3")));
  EXPECT_EQ(Replies(), kAck);
  // 0xA5 is the only key byte that starts the routine; any other byte drops the run command
  // silently.
  Send({0xA7, 0xA4});
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(adapter.Counters().routineRuns, 0u);
  Send({0xA7, 0xA5});
  EXPECT_EQ(Replies(), kAck);
}

TEST_F(AdapterCommands, RoutineCanSendBytesToTheHostBeforeTheAck) {
  // The routine sends 0x42 from A, then 0x17 after tba. Each byte reaches the host through $B640
  // ahead of the 0x55 from $B6A3.
  EXPECT_EQ(Run(Image(Hex("86 42 BD B6 40 C6 17 17 BD B6 40 7E B6 A3"))), (Bytes{0x42, 0x17, 0x55}));
}

TEST_F(AdapterCommands, TopLevelRtsReturnsToTheMonitor) {
  EXPECT_EQ(Run(Image(Hex("39"))), kAck);
}

TEST_F(AdapterCommands, RoutineCanDriveTheSpiDataRegisterItself) {
  // ldaa #$FB; staa $2A,x; brclr $29,x #$80 *; ldaa $2A,x; jsr $B640; jmp $B6A3
  target.Script({0x3C});
  EXPECT_EQ(Run(Image(Hex("86 FB A7 2A 1F 29 80 FC A6 2A BD B6 40 7E B6 A3"))), (Bytes{0x3C, 0x55}));
  ASSERT_EQ(target.Dsdi().size(), 1u);
  // 0xFB reaches the target inverted as 0x04, and the scripted 0x3C comes back unchanged.
  EXPECT_EQ(target.Dsdi()[0], 0x04);
}

TEST_F(AdapterCommands, TimerCountsECycles) {
  // ldd $0E,x; std $40; ldd $0E,x; subd $40; jsr $B640 (low byte of the difference)
  EXPECT_EQ(Run(Image(Hex("EC 0E DD 40 EC 0E 93 40 17 BD B6 40 7E B6 A3"))), (Bytes{4 + 5, 0x55}));
}

TEST_F(AdapterCommands, FrameByteEntryExchangesAccumulatorA) {
  target.Script({0x00, 0x81});
  // $B650 shifts A out and returns the reply in A: 0xFB and 0x6B arrive as 0x04 and 0x94, and the
  // second reply 0x81 goes to the host.
  EXPECT_EQ(Run(Image(Hex("86 FB BD B6 50 86 6B BD B6 50 BD B6 40 7E B6 A3"))), (Bytes{0x81, 0x55}));
  EXPECT_EQ(target.Dsdi(), (Bytes{0x04, 0x94}));
}

// `name` becomes the test-name suffix; `code` is the hex image loaded as the routine.
struct HangCase {
  const char* name;
  const char* code;
};

class AdapterHangs : public AdapterFixture, public ::testing::WithParamInterface<HangCase> {};

TEST_P(AdapterHangs, NeverAnswersThenTheWatchdogRestartsTheFirmware) {
  // Supply on first, so the restart's effect on the lines shows.
  Run(Image(Hex(kPowerOn)));
  ASSERT_EQ(adapter.PortB() & 0x02, 0x02);
  target.Clear();
  Load(Image(Hex(GetParam().code)));
  EXPECT_EQ(Replies(), kAck);
  const std::uint64_t start = adapter.NowNs();
  Send({0xA7, 0xA5});
  // Both bytes of this command are counted in `bytesLost` while the adapter is unresponsive.
  Send({0xA0, 0x09});  // lost: the controller is stuck
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(adapter.Counters().watchdogResets, 1u);
  EXPECT_EQ(adapter.Counters().bytesLost, 2u);
  // The reset cannot come before one full COP period of E cycles has passed.
  EXPECT_GE(adapter.NowNs() - start, Cycles(VirtualAdapter::kCopPeriodCycles));
  // Power-up state: ECU off, reset held, SPI on.
  EXPECT_EQ(adapter.PortB(), 0x00);
  // The restart must switch the supply line off at least once.
  EXPECT_NE(std::find(target.events.begin(), target.events.end(), LineEvent{'P', false, 0}), target.events.end());
  // Once the restart is over it answers again.
  clock.AdvanceMicros(2000000);
  Send({0xA0, 0x01});
  EXPECT_EQ(Replies(), kAck);
}

INSTANTIATE_TEST_SUITE_P(Routines, AdapterHangs,
                         ::testing::Values(HangCase{"unknown_opcode", "86 01 41"}, HangCase{"endless_loop", "20 FE"},
                                           HangCase{"frame_byte_with_spi_off", "1D 28 40 86 FB BD B6 50 7E B6 A3"},
                                           HangCase{"jump_into_firmware", "7E B6 00"}, HangCase{"wai", "3E"},
                                           HangCase{"runs_off_the_buffer", "01"}),  // NOPs into 0x0200 and beyond
                         [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

TEST_F(AdapterCommands, FirmwareCommandsHangWhenARoutineLeftTheSpiOff) {
  // bclr $28,x #$40 clears the SPI enable bit in SPCR, and the routine returns normally.
  EXPECT_EQ(Run(Image(Hex("1D 28 40 7E B6 A3"))), kAck);
  Send({0xA4, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF});
  // The firmware shift then never completes, so the watchdog restarts the adapter and no byte
  // reaches DSDI.
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(adapter.Counters().watchdogResets, 1u);
  EXPECT_TRUE(target.Dsdi().empty());
}

}  // namespace
}  // namespace quorix::sim::test
