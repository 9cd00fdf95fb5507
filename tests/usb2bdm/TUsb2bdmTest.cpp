/*
 * Tests of the adapter driver TUsb2bdm against a scripted D2xx device on a virtual clock, so every
 * time-out and pause is measured in virtual time rather than waited for. The Adapter fixture
 * builds the clock, the scripted device, the texts, recording callbacks and the adapter; each test
 * scripts replies (ReplyAck, Reply or a responder), calls the adapter, then checks the recorded
 * device calls, written bytes, timings and reports. PowerSequence adds a responder that
 * acknowledges routine loads, acknowledges routine runs from a queue and answers shifts, for the
 * power-on, line and power-off routines. The last tests check the routine bytes themselves, and
 * feed random noise to every operation to bound its time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <thread>

#include "communication/QueuedRun.h"
#include "testkit/BdmFrames.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/ScriptedD2xx.h"
#include "usb2bdm/LineRoutines.h"
#include "usb2bdm/TUsb2bdm.h"

namespace quorix {
namespace {

using testing::D2xxCall;
using testing::D2xxOpName;
using testing::Data;
using testing::Exec;
using testing::Frame;
using testing::FramesIn;
using testing::ScriptedD2xx;
using testing::ScriptedReply;
using Bytes = std::vector<std::uint8_t>;
using Op = D2xxCall::Op;

// The load command that puts `routine` into the adapter.
Bytes LoadRequest(const Routine& routine) {
  // The request is one command byte followed by the routine; filling it with cmdLoadRoutine and
  // then copying from index 1 leaves only byte 0 as the command. A 256-byte routine gives 257
  // bytes, the size the PowerSequence responder recognises as a load.
  Bytes request(1 + routine.size(), cmdLoadRoutine);
  std::copy(routine.begin(), routine.end(), request.begin() + 1);
  return request;
}

// Members are built in declaration order and destroyed in reverse, so the adapter, which holds the
// device, clock and texts, is built last and destroyed first; its destructor's power-off and close
// therefore still reach a live scripted device.
class Adapter : public ::testing::Test {
 protected:
  Adapter() { adapter.SetCallbacks(&events); }

  // Opens with the speed acknowledged, then forgets the calls so far.
  void OpenAdapter() {
    // Open sends the speed command and waits for its 0x55 acknowledge; clearing the calls
    // afterwards lets each test compare only its own device traffic.
    d2xx.ReplyAck();
    ASSERT_TRUE(adapter.Open(kAdapterSerialNumber));
    d2xx.ClearCalls();
  }
  std::uint64_t ElapsedMs() { return clock.MonotonicMicros() / 1000; }

  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  Texts texts;  // no language files: English defaults
  testing::RecordingCallbacks events;
  TUsb2bdm adapter{d2xx, clock, texts};
};

TEST_F(Adapter, StartsClosedWithTheInitialValues) {
  EXPECT_EQ(adapter.Handle, kInvalidHandle);
  EXPECT_EQ(adapter.Busy.load(), 0);
  EXPECT_EQ(adapter.AdapterRevision, 1);
  EXPECT_EQ(adapter.AdapterSerial, 0);
  EXPECT_EQ(adapter.SerialSize, 8192u);
  EXPECT_TRUE(adapter.ImageTransformable);
  EXPECT_TRUE(d2xx.Calls().empty());
}

// Open must reset, set 8 data bits with no parity, no flow control, divisor 8, a 200 ms read
// time-out, 16384-byte USB buffers, purge both directions and a 1 ms latency timer before it sends
// the speed command 0xA0 0x00 and reads one acknowledge byte.
TEST_F(Adapter, OpenConfiguresTheDeviceInThisOrder) {
  d2xx.ReplyAck();
  ASSERT_TRUE(adapter.Open(kAdapterSerialNumber));
  EXPECT_NE(adapter.Handle, kInvalidHandle);
  struct Expected {
    Op op;
    std::vector<std::uint32_t> args;
    Bytes bytes;
  } expected[] = {
      {Op::OpenEx, {kFtOpenBySerialNumber}, {}},
      {Op::ResetDevice, {}, {}},
      {Op::SetDataCharacteristics, {8, 0, 0}, {}},
      {Op::SetFlowControl, {0, 0, 0}, {}},
      {Op::SetDivisor, {8}, {}},
      {Op::SetTimeouts, {200, 0}, {}},
      {Op::SetUSBParameters, {16384, 0}, {}},
      {Op::Purge, {3}, {}},
      {Op::SetLatencyTimer, {1}, {}},
      {Op::Write, {1}, {0xA0}},
      {Op::Write, {1}, {0x00}},
      {Op::Read, {1, 200}, {0x55}},
  };
  const auto calls = d2xx.Calls();
  ASSERT_EQ(calls.size(), std::size(expected));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(D2xxOpName(expected[i].op));
    EXPECT_EQ(calls[i].op, expected[i].op);
    EXPECT_EQ(calls[i].args, expected[i].args);
    EXPECT_EQ(calls[i].bytes, expected[i].bytes);
    // OpenEx runs before any handle exists, so only the later calls are checked against the handle
    // Open kept.
    if (i > 0) {
      EXPECT_EQ(calls[i].handle, adapter.Handle);
    }
  }
  EXPECT_EQ(calls[0].serialNumber, "DAVAVADU");
}

// The cases pin down the derivation: revision is the descriptor's high byte (0x1000 gives 16), the
// serial is the digits of the serial string joined (A1B2C3D4E5 gives 12345), capped at 0x7FFFFFFF,
// and no descriptor gives revision -1 and serial 0.
TEST_F(Adapter, OpenReportsRevisionAndSerialFromTheDescriptor) {
  struct Case {
    std::optional<FtDeviceInfo> info;
    std::int32_t revision, serial;
    const char* line;
  } cases[] = {
      {std::nullopt, -1, 0, "Firmware Revision: V.-01    SN: 0000"},
      {FtDeviceInfo{"DAVAVADU", 0x0600}, 6, 0, "Firmware Revision: V.06    SN: 0000"},
      {FtDeviceInfo{"QX0042", 0x1000}, 16, 42, "Firmware Revision: V.16    SN: 0042"},
      {FtDeviceInfo{"A1B2C3D4E5", 0x0300}, 3, 12345, "Firmware Revision: V.03    SN: 12345"},
      {FtDeviceInfo{"99999999999999", 0x0300}, 3, 0x7FFFFFFF, "Firmware Revision: V.03    SN: 2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::RecordingCallbacks seen;
    // A fresh adapter per case starts from the initial revision and serial; it shares the
    // fixture's device, so each case must close it again before the next.
    TUsb2bdm fresh(d2xx, clock, texts);
    fresh.SetCallbacks(&seen);
    d2xx.SetDeviceInfo(c.info);
    d2xx.ReplyAck();
    ASSERT_TRUE(fresh.Open(kAdapterSerialNumber));
    EXPECT_EQ(fresh.AdapterRevision, c.revision);
    EXPECT_EQ(fresh.AdapterSerial, c.serial);
    ASSERT_FALSE(seen.Reports().empty());
    EXPECT_EQ(seen.Reports().front().text, c.line);
    d2xx.ReplyAck();  // the power-off routine of Close
    fresh.Close();
  }
}

// A second Open returns false before touching the device or reporting anything, so the first
// handle stays valid.
TEST_F(Adapter, OpenTwiceIsRefusedAndChangesNothing) {
  OpenAdapter();
  const FtHandle handle = adapter.Handle;
  const auto reports = events.Reports().size();
  EXPECT_FALSE(adapter.Open(kAdapterSerialNumber));
  EXPECT_EQ(adapter.Handle, handle);
  EXPECT_TRUE(d2xx.Calls().empty());
  EXPECT_EQ(events.Reports().size(), reports);
}

TEST_F(Adapter, OpenFailureLeavesTheObjectClosed) {
  struct Case {
    const char* what;
    std::vector<std::string> devices;
    FtStatus failure;
  } cases[] = {
      {"no adapter", {}, kFtOk}, {"other device", {"A600XYZ"}, kFtOk}, {"open error", {"DAVAVADU"}, kFtIoError}};
  // Each failure (no device, only a non-matching serial, an open error) must stop after the single
  // OpenEx call with no report, and a later Resync or InitLines on the still-closed object must
  // add no call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d2xx.ClearCalls();
    d2xx.SetDevices(c.devices);
    d2xx.FailOpenWith(c.failure);
    EXPECT_FALSE(adapter.Open(kAdapterSerialNumber));
    EXPECT_EQ(adapter.Handle, kInvalidHandle);
    EXPECT_EQ(d2xx.Ops(), std::vector<Op>{Op::OpenEx});
    EXPECT_TRUE(events.Reports().empty());
    adapter.Resync();
    EXPECT_FALSE(adapter.InitLines());
    EXPECT_EQ(d2xx.Ops(), std::vector<Op>{Op::OpenEx}) << "nothing more on a closed object";
  }
}

TEST_F(Adapter, SetSpeedClampsAndWantsTheAcknowledge) {
  OpenAdapter();
  struct Case {
    std::uint8_t value;
    std::uint8_t sent;
    Bytes reply;
    std::uint32_t delayMs;
    bool result;
  } cases[] = {
      {255, 100, {0x55}, 0, true}, {60, 60, {0x55}, 0, true}, {0, 0, {0x55}, 0, true},      {101, 100, {0x55}, 0, true},
      {30, 30, {0x54}, 0, false},  {30, 30, {}, 0, false},    {30, 30, {0x55}, 250, false},
  };
  // Values above 100 are sent as 100 (255 and 101 both become 100); a wrong byte, no reply, or a
  // reply 250 ms late, past the 200 ms time-out, gives false, and the elapsed check shows the
  // adapter never waits beyond that time-out.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    d2xx.ClearCalls();
    d2xx.Reply(c.reply, c.delayMs);
    const auto start = ElapsedMs();
    EXPECT_EQ(adapter.SetSpeed(c.value), c.result);
    EXPECT_LE(ElapsedMs() - start, 200u);
    EXPECT_EQ(d2xx.Writes(), (std::vector<Bytes>{{0xA0}, {c.sent}}));
    // The purge in Resync discards whatever a case left unread, so it cannot answer the next
    // case's speed command.
    adapter.Resync();
  }
}

// A closed object ignores Resync, SetSpeed and PowerOn: both calls return false, nothing reaches
// the device, and no virtual time passes.
TEST_F(Adapter, ResyncOnAClosedObjectWritesNothing) {
  adapter.Resync();
  EXPECT_TRUE(d2xx.Calls().empty());
  EXPECT_FALSE(adapter.SetSpeed(10));
  EXPECT_FALSE(adapter.PowerOn());
  EXPECT_TRUE(d2xx.Calls().empty());
  EXPECT_EQ(ElapsedMs(), 0u);
}

// Resync writes 512 zero bytes, waits 100 ms (100000 µs between the two call starts) and purges
// with argument 3.
TEST_F(Adapter, ResyncWritesZerosPausesAndPurges) {
  OpenAdapter();
  adapter.Resync();
  EXPECT_EQ(d2xx.Ops(), (std::vector<Op>{Op::Write, Op::Purge}));
  EXPECT_EQ(d2xx.Writes(), std::vector<Bytes>{Bytes(512, 0)});
  EXPECT_EQ(d2xx.Calls()[1].args, std::vector<std::uint32_t>{3});
  EXPECT_EQ(d2xx.Calls()[1].startMicros - d2xx.Calls()[0].startMicros, 100000u);
}

// An adapter that acknowledges routine loads, runs as scripted, and a target that answers shifts.
class PowerSequence : public Adapter {
 protected:
  // A 257-byte write starting with cmdLoadRoutine is a routine load and is acknowledged; a run
  // that is not acknowledged gets no reply at all, so the adapter meets a read time-out.
  void SetUp() override {
    OpenAdapter();
    d2xx.SetResponder([this](std::span<const std::uint8_t> w) -> std::vector<ScriptedReply> {
      if (w.size() == 257 && w[0] == cmdLoadRoutine) return {{{0x55}}};
      if (w.size() == 2 && w[0] == cmdRunRoutine && w[1] == cmdReadBlock) {
        const bool ack = runs.empty() || runs.front();
        if (!runs.empty()) runs.pop_front();
        return ack ? std::vector<ScriptedReply>{{{0x55}}} : std::vector<ScriptedReply>{};
      }
      // Six-byte writes starting with 0xA4 are shifts; the reply's error flag comes from
      // watchdogSequencingError, so one flag turns the target into one that refuses the watchdog
      // write.
      if (w.size() == 6 && w[0] == 0xA4) return {{testing::ShiftReply(false, watchdogSequencingError)}};
      return {};
    });
  }
  std::deque<bool> runs;  // acknowledge of each routine run, in order; empty = acknowledge
  bool watchdogSequencingError = false;
};

// A routine run that is not acknowledged is a link fault: the power-on is tried once more from the
// supply routine, after the link is recovered. A target that refuses the watchdog write answered.
TEST_F(PowerSequence, PowerOnCases) {
  // Cases read as run queues: in "debug entry not acknowledged once", runs {true, false, true,
  // true} acknowledge the supply routine, drop the debug entry, then acknowledge a second supply
  // run and debug entry, giving loads {on, debug, on, debug} and two dot rows.
  const Bytes on = LoadRequest(routinePowerOn);
  const Bytes debug = LoadRequest(routineEnterDebug);
  // The watchdog write moves the address 0x002FC004 and the value 0xFFFFFF0B into r2 and r3
  // through DPDR, then stores r3 at r2; a refused first shift stops the sequence after its first
  // frame.
  const std::vector<Frame> watchdog = {Exec(ppc::MfsprR2Dpdr), Data(0x002FC004), Exec(ppc::MfsprR3Dpdr),
                                       Data(0xFFFFFF0B), Exec(ppc::StwR3R2)};
  struct Case {
    const char* what;
    std::deque<bool> runs;
    bool sequencingError;
    bool result;
    std::size_t dotRows;
    std::vector<Bytes> loads;
    std::vector<Frame> frames;
  } cases[] = {
      {"alive", {true, true}, false, true, 1, {on, debug}, watchdog},
      {"supply routine not acknowledged once", {false, true, true}, false, true, 1, {on, on, debug}, watchdog},
      {"supply routine never acknowledged", {false, false}, false, false, 0, {on, on}, {}},
      {"debug entry not acknowledged once", {true, false, true, true}, false, true, 2, {on, debug, on, debug}, watchdog},
      {"debug entry never acknowledged", {true, false, true, false}, false, false, 2, {on, debug, on, debug}, {}},
      {"watchdog write refused", {true, true}, true, false, 1, {on, debug}, {Exec(ppc::MfsprR2Dpdr)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordingCallbacks seen;
    adapter.SetCallbacks(&seen);
    d2xx.ClearCalls();
    // Assigning the case's queue replaces whatever an earlier case left unconsumed.
    runs = c.runs;
    watchdogSequencingError = c.sequencingError;
    const auto start = ElapsedMs();
    EXPECT_EQ(adapter.PowerOn(), c.result);
    std::vector<Bytes> loads;
    for (const auto& w : d2xx.Writes())
      if (w.size() == 257) loads.push_back(w);
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(FramesIn(d2xx.Writes()), c.frames);
    const auto log = seen.Log();
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), ". . . . . . . . . . ")), c.dotRows);
    // Each dot row is ten dots 400 ms apart, so every row costs at least 4000 ms of virtual time.
    EXPECT_GE(ElapsedMs() - start, 4000u * c.dotRows);
  }
}

// Timeline stamps the virtual time of every append; the row starts as its own report line, and ten
// appends each 400 ms apart fill it to ten ". " pairs.
TEST_F(PowerSequence, DotsGrowOnTheirOwnLineEvery400Ms) {
  struct Timeline : testing::RecordingCallbacks {
    explicit Timeline(VirtualClock& c) : clock(c) {}
    void AppendToLastReportLine(const std::string& text) override {
      RecordingCallbacks::AppendToLastReportLine(text);
      times.push_back(clock.MonotonicMicros() / 1000);
    }
    VirtualClock& clock;
    std::vector<std::uint64_t> times;
  } timeline(clock);
  adapter.SetCallbacks(&timeline);
  events.AppendReportLine("earlier line");
  ASSERT_TRUE(adapter.PowerOn());
  ASSERT_EQ(timeline.times.size(), 10u);
  for (std::size_t i = 1; i < timeline.times.size(); ++i) EXPECT_EQ(timeline.times[i] - timeline.times[i - 1], 400u);
  EXPECT_EQ(timeline.Log(), std::vector<std::string>{". . . . . . . . . . "});
}

// InitLines loads routineInitLines and runs it once; an unacknowledged run makes it return false.
TEST_F(PowerSequence, InitLinesRunsItsRoutine) {
  EXPECT_TRUE(adapter.InitLines());
  EXPECT_EQ(d2xx.Writes(), (std::vector<Bytes>{LoadRequest(routineInitLines), {0xA7, 0xA5}}));
  runs = {false};
  EXPECT_FALSE(adapter.InitLines());
}

// CountedFlash and CountedMcu count their destruction into a shared int, so a test can see that
// power-off destroys the models the adapter owns; their overrides are stubs returning zero or
// false.
class CountedFlash final : public CExternalFlash {
 public:
  CountedFlash(const AdapterLink& link, FtHandle handle, int& freed)
      : CExternalFlash(link, handle, FlashChipKind::Am29BL802C, 0), freed_(freed) {}
  ~CountedFlash() override { ++freed_; }
  std::uint32_t SectorSize(std::uint32_t) override { return 0; }
  std::uint32_t SectorOffset(std::uint32_t) override { return 0; }
  bool ReadChunk(std::uint32_t, std::uint8_t*) override { return false; }
  bool EraseSector(std::uint32_t) override { return false; }
  bool ProgramSector(std::uint32_t, const std::uint8_t*) override { return false; }

 private:
  int& freed_;
};

class CountedMcu final : public CMicrocontroller {
 public:
  CountedMcu(const AdapterLink& link, FtHandle handle, int& freed) : CMicrocontroller(link, handle), freed_(freed) {}
  ~CountedMcu() override { ++freed_; }

 private:
  int& freed_;
};

// Power-off must destroy both owned models (freed reaches 2), empty both pointers, clear all three
// flags and send the power-off routine load and run.
TEST_F(PowerSequence, PowerOffForgetsTheTargetAndSwitchesTheSupplyOff) {
  int freed = 0;
  adapter.ExtFlash = std::make_unique<CountedFlash>(adapter.GetLink(), adapter.Handle, freed);
  adapter.Mcu = std::make_unique<CountedMcu>(adapter.GetLink(), adapter.Handle, freed);
  adapter.FamilyIdentified = adapter.TargetReady = adapter.SerialPresent = true;

  EXPECT_TRUE(adapter.PowerOff());
  EXPECT_EQ(freed, 2);
  EXPECT_FALSE(adapter.ExtFlash);
  EXPECT_FALSE(adapter.Mcu);
  EXPECT_FALSE(adapter.FamilyIdentified || adapter.TargetReady || adapter.SerialPresent);
  const std::vector<Bytes> offRoutine{LoadRequest(routinePowerOff), {0xA7, 0xA5}};
  EXPECT_EQ(d2xx.Writes(), offRoutine);

  d2xx.ClearCalls();
  // With the models already gone, freed stays 2 and the device traffic is the same routine again.
  EXPECT_TRUE(adapter.PowerOff());
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(d2xx.Writes(), offRoutine) << "a second power-off only sends the routine again";
}

// On a closed object power-off returns false yet still clears the three flags, and makes no device
// call.
TEST_F(Adapter, PowerOffWhenClosedOnlyClearsTheFlags) {
  adapter.FamilyIdentified = adapter.TargetReady = adapter.SerialPresent = true;
  EXPECT_FALSE(adapter.PowerOff());
  EXPECT_FALSE(adapter.FamilyIdentified || adapter.TargetReady || adapter.SerialPresent);
  EXPECT_TRUE(d2xx.Calls().empty());
}

// Close sends the power-off routine before the device Close, and a second Close makes no call at
// all.
TEST_F(PowerSequence, ClosePowersOffBeforeClosingTheDevice) {
  adapter.Close();
  EXPECT_EQ(adapter.Handle, kInvalidHandle);
  const auto ops = d2xx.Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back(), Op::Close);
  EXPECT_EQ(d2xx.Writes(), (std::vector<Bytes>{LoadRequest(routinePowerOff), {0xA7, 0xA5}}));
  d2xx.ClearCalls();
  adapter.Close();
  EXPECT_TRUE(d2xx.Calls().empty());
  EXPECT_FALSE(d2xx.IsOpen());
}

// Notify passes the Busy value and the report progress along with the text; with the callbacks
// removed, the second Notify reaches nobody and AskYesNo answers false.
TEST_F(Adapter, NotifyCarriesTheBusyFlagAndTheReportProgress) {
  adapter.Busy = 1;
  adapter.SetReportProgress(40);
  adapter.Notify("Reading Block at: 0x00010000");
  adapter.SetCallbacks(nullptr);
  adapter.Notify("nobody listens");
  EXPECT_FALSE(adapter.Events().AskYesNo("Continue?", "Warning"));
  const auto reports = events.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].busy, 1);
  EXPECT_EQ(reports[0].progress, 40u);
  EXPECT_EQ(reports[0].progress2, 0u);  // the step gauge moves through SetStepProgress
  EXPECT_EQ(reports[0].text, "Reading Block at: 0x00010000");
}

// The model receives the adapter's link and its Progress is recorded as a step value by the
// callbacks set after the model was built.
TEST_F(Adapter, ModelsReachTheCallbacksSetLater) {
  // The models keep the adapter's link; callbacks set afterwards still reach the window.
  CMicrocontroller mcu(adapter.GetLink(), adapter.Handle);
  testing::RecordingCallbacks later;
  adapter.SetCallbacks(&later);
  mcu.Progress(55);
  EXPECT_EQ(later.Steps(), std::vector<unsigned>{55});
}

// The inner scope ends the adapter's life before the checks; the responder acknowledges
// everything, so the destructor's power-off load is the first write and Close is the last
// operation.
TEST(AdapterLifetime, DestructionPowersOffThenCloses) {
  VirtualClock clock;
  ScriptedD2xx d2xx(clock);
  Texts texts;
  {
    TUsb2bdm adapter(d2xx, clock, texts);
    d2xx.ReplyAck();
    ASSERT_TRUE(adapter.Open(kAdapterSerialNumber));
    d2xx.ClearCalls();
    d2xx.SetResponder([](std::span<const std::uint8_t>) { return std::vector<ScriptedReply>{{{0x55}}}; });
  }
  const auto ops = d2xx.Ops();
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(d2xx.Writes().front()[0], cmdLoadRoutine);
  EXPECT_EQ(d2xx.Writes().front(), LoadRequest(routinePowerOff));
  EXPECT_EQ(ops.back(), Op::Close);
  EXPECT_FALSE(d2xx.IsOpen());
}

// Each routine is 256 bytes: code of codeSize bytes whose last three bytes are the jump, then 0xFF
// padding; for routineInitLines bytes 37 to 39 hold the jump and 40 to 255 are 0xFF.
TEST(LineRoutines, AreTheirCodeThenFFUpTo256Bytes) {
  struct Case {
    const Routine& routine;
    std::size_t codeSize;
    std::uint8_t change[3];  // the line change after the first delay loop
  } cases[] = {{routineInitLines, 40, {0x1C, 0x04, 0x02}},
               {routinePowerOn, 29, {0x1C, 0x04, 0x02}},
               {routineEnterDebug, 37, {0x1D, 0x08, 0x20}},
               {routinePowerOff, 29, {0x1D, 0x04, 0x02}}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.routine.size(), 256u);
    // Every routine ends with JMP $B6A3 back into the firmware.
    EXPECT_EQ(c.routine[c.codeSize - 3], 0x7E);
    EXPECT_EQ(c.routine[c.codeSize - 2], 0xB6);
    EXPECT_EQ(c.routine[c.codeSize - 1], 0xA3);
    EXPECT_TRUE(std::all_of(c.routine.begin() + static_cast<long>(c.codeSize), c.routine.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    // The three bytes at offsets 20 to 22 must equal the case's line change.
    EXPECT_TRUE(std::equal(c.change, c.change + 3, c.routine.begin() + 20));
  }
}

// An adapter that answers every write with noise: random lengths, bytes and delays. Every
// operation must come back within its own time-outs (in virtual time), whatever it returns.
TEST(AdapterUnderNoise, EveryOperationEndsWithinItsTimeOuts) {
  // Each of the 25 seeds gets its own clock, device and adapter, so one seed's leftover state
  // cannot affect another.
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    VirtualClock clock;
    ScriptedD2xx d2xx(clock);
    Texts texts;
    std::mt19937 rng(seed);
    d2xx.SetResponder([&rng](std::span<const std::uint8_t>) {
      static constexpr std::size_t kLengths[] = {0, 1, 1, 4, 5, 5, 6, 4100, 4101, 4102};
      static constexpr std::uint8_t kBytes[] = {0x00, 0x55, 0x55, 0x01, 0x02, 0x03, 0x04, 0xFF};
      // Each write gets zero to two replies; three in four bytes come from the table, the rest are
      // random, and three in four delays are under 150 ms, the rest under 2500 ms.
      std::vector<ScriptedReply> replies(rng() % 3);
      for (auto& reply : replies) {
        reply.bytes.resize(kLengths[rng() % std::size(kLengths)]);
        for (auto& b : reply.bytes)
          b = rng() % 4 ? kBytes[rng() % std::size(kBytes)] : static_cast<std::uint8_t>(rng());
        reply.delayMs = rng() % 4 ? rng() % 150 : rng() % 2500;
      }
      return replies;
    });
    TUsb2bdm adapter(d2xx, clock, texts);
    std::uint32_t value = 0, count = 3;
    std::uint16_t half = 0;
    Bytes block(kBlockSize), small(3);
    // The operations run in this order on one adapter, from Open to Close, so later ones meet
    // whatever state the noise left.
    const std::function<void()> operations[] = {
        [&] { adapter.Open(kAdapterSerialNumber); },
        [&] { adapter.Resync(); },
        [&] { adapter.SetSpeed(30); },
        [&] { adapter.InitLines(); },
        [&] { adapter.PowerOn(); },
        [&] { adapter.ReadWord32(0x002FC000, value); },
        [&] { adapter.ReadWord16(0x002FC000, half); },
        [&] { adapter.WriteWord32(0x002FC004, 0xFFFFFF0B); },
        [&] { adapter.ReadSpr(ppc::SprPvr, value); },
        [&] { adapter.ReadBlock(0x00000000, block.data()); },
        [&] { adapter.LoadRoutine(routineInitLines); },
        [&] { adapter.RunRoutine(); },
        [&] { adapter.ProgramBuffer(); },
        [&] { adapter.RunRoutineRead(small.data(), count, 1000); },
        [&] {
          // Twenty data words are issued between creating the queued run and sending it, to put
          // the queued path under noise too.
          QueuedRun run(adapter);
          for (int i = 0; i < 20; ++i) adapter.BdmData(static_cast<std::uint32_t>(i));
          run.Send();
        },
        [&] { adapter.PowerOff(); },
        [&] { adapter.Close(); },
    };
    for (const auto& operation : operations) {
      const auto start = clock.MonotonicMicros();
      operation();
      // The longest: a block read that fails ten times at every time-out.
      EXPECT_LE(clock.MonotonicMicros() - start, 30'000'000u);
      if (d2xx.IsOpen()) {
        // After every operation on an open device, the read time-out must be back at the standing
        // value.
        EXPECT_EQ(d2xx.ReadTimeoutMs(), kStandingReadTimeoutMs) << "a long command left its time-out in force";
      }
    }
    // Whatever the noise did, the final Close must leave the device closed.
    EXPECT_FALSE(d2xx.IsOpen());
  }
}

}  // namespace
}  // namespace quorix
