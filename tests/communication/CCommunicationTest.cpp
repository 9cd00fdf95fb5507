/*
 * Tests CCommunication against a scripted D2xx device that runs on a virtual clock. The tests
 * cover how shifts are encoded and how their five-byte replies are judged, queued runs that leave
 * in one write, routine and buffer commands with their own read time-outs, Resync, the word and
 * register operations built from instruction and data shifts, and block reads. Channel opens the
 * device and clears the call log, so each test sees only its own calls. Target and BlockRead add
 * responders that answer whatever is written.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <numeric>

#include "communication/CCommunication.h"
#include "communication/QueuedRun.h"
#include "testkit/BdmFrames.h"
#include "testkit/RecordingCallbacks.h"
#include "testkit/ScriptedD2xx.h"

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
using testing::ValidReply;
using Bytes = std::vector<std::uint8_t>;

// A command channel on an opened scripted device with the standing read time-out in force.
class Channel : public ::testing::Test {
protected:
  // Runs while Channel's members are being initialised. It applies the standing read time-out and
  // then clears the log, so the open and time-out calls never appear in a test's call list. If
  // OpenEx fails, the handle stays kInvalidHandle.
  FtHandle OpenDevice() {
    FtHandle handle = kInvalidHandle;
    d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle);
    d2xx.SetTimeouts(handle, kStandingReadTimeoutMs, 0);
    d2xx.ClearCalls();
    return handle;
  }
  // Truncates the virtual clock's microseconds, so 200999 µs reads as 200 ms. The scripted device
  // shares this clock, so the waits it models show up here.
  std::uint64_t ElapsedMs() { return clock.MonotonicMicros() / 1000; }

  // Members initialise in declaration order. The clock must come before d2xx and link, and handle
  // (whose initialiser uses d2xx) must come before comm, which takes it.
  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  testing::RecordingCallbacks events;
  AdapterLink link{d2xx, clock, events};
  FtHandle handle = OpenDevice();
  CCommunication comm{link, handle};
};

// --- frames and replies ---

TEST_F(Channel, EncodesShiftFrames) {
  // mode and control are the flags passed to the shift, and frame is the exact six bytes expected
  // in the single write.
  struct Case {
    bool mode, control;
    std::uint32_t data;
    Bytes frame;
  } cases[] = {
      {true, false, 0x45, {0xA4, 0xF9, 0x75, 0xFF, 0xFF, 0xFF}},
      {true, true, 0x45, {0xA4, 0xF8, 0x75, 0xFF, 0xFF, 0xFF}},
      {false, false, 0x7C569AA6, {0xA4, 0xFB, 0x83, 0xA9, 0x65, 0x59}},
      {false, true, 0x12345678, {0xA4, 0xFA, 0xED, 0xCB, 0xA9, 0x87}},
      {true, false, 0xFFFFFFFF, {0xA4, 0xF9, 0x01, 0xFF, 0xFF, 0xFF}},  // only 7 bits travel
  };
  // Each case clears the log and scripts one valid reply, so Writes holds only this shift's frame
  // and the last call is its read.
  for (const auto& c : cases) {
    d2xx.ClearCalls();
    d2xx.Reply(ValidReply());
    // BdmShift takes its arguments by reference and overwrites them from the reply, so the const
    // case values are copied into locals first.
    bool mode = c.mode, control = c.control;
    std::uint32_t data = c.data;
    EXPECT_TRUE(comm.BdmShift(mode, control, data));
    ASSERT_EQ(d2xx.Writes(), std::vector<Bytes>{c.frame}) << std::hex << c.data;
    const auto reads = d2xx.Calls().back();
    EXPECT_EQ(reads.op, D2xxCall::Op::Read);
    // args[0] of a read is the byte count asked for, and each shift asks for five.
    EXPECT_EQ(reads.args[0], 5u);
  }
}

// Each reply script goes through BdmShift, BdmExec and BdmData, each on a fresh channel. A reply
// at exactly the 200 ms standing time-out is still taken ("just in time"), while one at 250 ms
// fails ("late reply").
TEST_F(Channel, DecodesShiftReplies) {
  // first and second are what BdmShift writes back into mode and control. shift is its result,
  // which can be true even when the status reports trouble: "sequencing error" returns true with
  // control set.
  struct Case {
    const char* what;
    Bytes reply;
    std::uint32_t delayMs;
    bool shift;
    bool first, second;
    std::uint32_t data;
    bool exec;  // BdmExec and BdmData accept only (0,0) and (1,1)
  } cases[] = {
      {"valid data", {0x00, 0x12, 0x34, 0x56, 0x78}, 0, true, false, false, 0x12345678, true},
      {"short transfer", {0x02, 0x8A, 0x00, 0x00, 0x00}, 0, true, true, false, 0x45, false},
      {"null", {0x03, 0x8A, 0x11, 0x22, 0x33}, 0, true, true, true, 0x45, true},
      {"sequencing error", {0x01, 0x11, 0x22, 0x33, 0x44}, 0, true, false, true, 0x11223344, false},
      {"shift failed", {0x04, 0x12, 0x34, 0x56, 0x78}, 0, false, false, false, 0x12345678, false},
      {"short reply", {0x00, 0x12, 0x34, 0x56}, 0, false, false, false, 0x12345600, false},
      {"no reply", {}, 0, false, false, false, 0, false},
      {"late reply", {0x00, 0x12, 0x34, 0x56, 0x78}, 250, false, false, false, 0, false},
      {"just in time", {0x00, 0x12, 0x34, 0x56, 0x78}, 200, true, false, false, 0x12345678, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CCommunication fresh(link, handle);
      d2xx.Reply(c.reply, c.delayMs);
      bool mode = false, control = false;
      // Seeded with a value no case yields, so an untouched output would show. On a failed shift,
      // BdmExec sets data to 0 rather than leaving it.
      std::uint32_t data = 0xDEADBEEF;
      const auto start = ElapsedMs();
      EXPECT_EQ(fresh.BdmShift(mode, control, data), c.shift);
      // No case waits longer than the standing time-out, not even the late reply.
      EXPECT_LE(ElapsedMs() - start, kStandingReadTimeoutMs);
      EXPECT_EQ(mode, c.first);
      EXPECT_EQ(control, c.second);
      if (c.shift) {
        EXPECT_EQ(data, c.data);
      }
      fresh.Resync();  // drop whatever came late
    }
    {
      CCommunication fresh(link, handle);
      d2xx.Reply(c.reply, c.delayMs);
      std::uint32_t data = 0xDEADBEEF;
      // BdmExec still hands back the reply data when it returns false on the status. For "short
      // transfer", data becomes 0x45 and the result is false.
      EXPECT_EQ(fresh.BdmExec(ppc::Nop, data), c.exec);
      EXPECT_EQ(data, c.shift ? c.data : 0u);
      fresh.Resync();
      d2xx.Reply(c.reply, c.delayMs);
      // BdmData gives back no data, but it judges the reply by the same rule as BdmExec.
      EXPECT_EQ(fresh.BdmData(0x1234), c.exec);
      fresh.Resync();
    }
  }
}

// While a QueuedRun is alive, BdmExec and BdmData return true without touching the device. After
// Pause, the next shift carries the three queued frames and its own out in one write and reads
// four five-byte replies. The call fails if any reply fails, and its data comes from the last
// reply.
TEST_F(Channel, QueuedRunGoesOutInOneWriteAndEveryReplyCounts) {
  struct Case {
    const char* what;
    std::vector<Bytes> replies;
    bool result;
    std::uint32_t data;
    bool linkFault;  // a reply that is not a reply to its frame, as opposed to the target's answer
  } cases[] = {
      {"all valid or null", {ValidReply(), {0x03, 0, 0, 0, 0}, ValidReply(), ValidReply(0xCAFEF00D)}, true, 0xCAFEF00D,
       false},
      {"an earlier frame not ready", {{0x04, 0, 0, 0, 0}, ValidReply(), ValidReply(), ValidReply()}, false, 0, false},
      {"an earlier sequencing error", {ValidReply(), {0x01, 0, 0, 0, 0}, ValidReply(), ValidReply()}, false, 0, false},
      {"an earlier interrupt", {ValidReply(), ValidReply(), {0x02, 0, 0, 0, 0}, ValidReply()}, false, 0, false},
      {"an earlier first byte no port sends", {{0x55, 0, 0, 0, 0}, ValidReply(), ValidReply(), ValidReply()}, false, 0,
       true},
      {"last one judged", {ValidReply(), ValidReply(), ValidReply(), {0x04, 0, 0, 0, 0}}, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d2xx.ClearCalls();
    QueuedRun run(comm);
    std::uint32_t ignored = 0;
    EXPECT_TRUE(comm.BdmExec(ppc::MfsprR2Dpdr, ignored));
    EXPECT_TRUE(comm.BdmData(0x00001000));
    EXPECT_TRUE(comm.BdmExec(ppc::StwR3R2, ignored));
    EXPECT_TRUE(d2xx.Calls().empty()) << "nothing is sent while queued";
    EXPECT_EQ(run.PendingFrames(), 3u);
    // The run is paused but not ended, so the BdmExec below is what actually sends.
    run.Pause();
    EXPECT_TRUE(d2xx.Calls().empty()) << "pausing the run sends nothing";

    // The adapter answers every frame of the run with five bytes, all in one stream.
    Bytes stream;
    // Each reply is padded with zeros to five bytes and joined into one stream, which the channel
    // then takes five bytes per read.
    for (const auto& r : c.replies) {
      Bytes padded = r;
      padded.resize(5, 0);
      stream.insert(stream.end(), padded.begin(), padded.end());
    }
    d2xx.Reply(stream);
    std::uint32_t data = 0;
    const std::uint64_t faults = comm.LinkFaults();
    EXPECT_EQ(comm.BdmExec(ppc::Nop, data), c.result);
    // Only a first byte outside the reply statuses raises the link-fault counter. Target answers
    // such as not ready, a sequencing error or an interrupt fail the call but leave the counter
    // alone.
    EXPECT_EQ(comm.LinkFaults() != faults, c.linkFault);
    if (c.result) {
      EXPECT_EQ(data, c.data);
    }

    const auto writes = d2xx.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // Four frames of six bytes each.
    EXPECT_EQ(writes[0].size(), 24u);
    EXPECT_EQ(FramesIn(writes),
              (std::vector<Frame>{Exec(ppc::MfsprR2Dpdr), Data(0x1000), Exec(ppc::StwR3R2), Exec(ppc::Nop)}));
    int reads = 0;
    for (const auto& call : d2xx.Calls())
      if (call.op == D2xxCall::Op::Read) {
        ++reads;
        EXPECT_EQ(call.args[0], 5u);
      }
    EXPECT_EQ(reads, 4);
    // The queue is empty after the send, whatever the outcome.
    EXPECT_EQ(run.PendingFrames(), 0u);
  }
}

// Ninety-nine queued data frames and a Nop go out together. Reading stops at the first reply that
// cannot be filled, so the whole run costs one standing time-out rather than one per frame.
TEST_F(Channel, AQueuedRunStopsReadingAtTheFirstMissingReply) {
  struct Case {
    const char* what;
    std::vector<Bytes> replies;  // one scripted reply per read
    int reads;
  } cases[] = {
      {"silent adapter", {}, 1},
      {"third reply short", {ValidReply(), ValidReply(), {0x00, 0x01}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCommunication fresh(link, handle);
    d2xx.ClearCalls();
    QueuedRun run(fresh);
    // Return values are ignored because queued calls report true without an exchange.
    for (std::uint32_t i = 0; i < 99; ++i) fresh.BdmData(i);
    run.Pause();
    for (const auto& r : c.replies) d2xx.Reply(r);
    const auto start = ElapsedMs();
    std::uint32_t data = 0;
    EXPECT_FALSE(fresh.BdmExec(ppc::Nop, data));
    EXPECT_EQ(ElapsedMs() - start, kStandingReadTimeoutMs) << "one time-out, not one per frame";
    int reads = 0;
    for (const auto& call : d2xx.Calls()) reads += call.op == D2xxCall::Op::Read;
    // The silent adapter costs one read. With the third reply short, reads end after three even
    // though a hundred replies were due.
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(run.PendingFrames(), 0u);
    fresh.Resync();
  }
}

// Ending a run, whether by Send or by the destructor, flushes the pending frames plus one closing
// Nop in a single write. The reply to that Nop decides Send's result. With nothing pending,
// nothing is written and Send returns true. With two frames, three frames totalling 18 bytes
// leave, and the stream holds 15 reply bytes.
TEST_F(Channel, AQueuedRunEndsWithOneClosingNopAndNeverStaysOpen) {
  struct Case {
    const char* what;
    int frames;     // queued before the run ends
    bool send;      // ended by Send (else by going out of scope)
    Bytes closing;  // the reply to the last frame of the run
    bool result;
    int writes;
  } cases[] = {
      {"sent, closing reply valid", 2, true, ValidReply(), true, 1},
      {"sent, closing reply failed", 2, true, {0x04, 0, 0, 0, 0}, false, 1},
      {"sent with nothing pending", 0, true, {}, true, 0},
      {"left by scope", 2, false, ValidReply(), true, 1},
      {"left by scope with nothing pending", 0, false, {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d2xx.ClearCalls();
    Bytes stream;
    // One valid reply per queued data frame, then the reply to the closing Nop. With no frames and
    // no closing reply, nothing is scripted at all.
    for (int i = 0; i < c.frames; ++i) {
      const Bytes r = ValidReply();
      stream.insert(stream.end(), r.begin(), r.end());
    }
    stream.insert(stream.end(), c.closing.begin(), c.closing.end());
    if (!stream.empty()) d2xx.Reply(stream);
    {
      QueuedRun run(comm);
      for (int i = 0; i < c.frames; ++i) EXPECT_TRUE(comm.BdmData(static_cast<std::uint32_t>(i)));
      if (c.send) {
        // The closing reply alone decides the result: its 0x04 status makes Send false even though
        // both data frames were answered validly.
        EXPECT_EQ(run.Send(), c.result);
      }
    }
    const auto writes = d2xx.Writes();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(c.writes));
    if (c.writes == 1) {
      std::vector<Frame> wanted;
      for (int i = 0; i < c.frames; ++i) wanted.push_back(Data(static_cast<std::uint32_t>(i)));
      wanted.push_back(Exec(ppc::Nop));
      EXPECT_EQ(FramesIn(writes), wanted);
    }
    // The channel is no longer queuing: the next shift goes out on its own and is judged.
    d2xx.ClearCalls();
    // The 0x04 status fails a shift, so a false result proves this shift was sent and judged on
    // its own rather than queued.
    d2xx.Reply({0x04, 0, 0, 0, 0});
    EXPECT_FALSE(comm.BdmData(0x55));
    EXPECT_EQ(d2xx.Writes().size(), 1u);
    comm.Resync();
  }
}

// --- buffer and routine commands ---

TEST_F(Channel, LoadRoutineSendsExactly256Bytes) {
  // LoadRoutine accepts only exactly kRoutineSize (256) bytes. Other sizes, zero included, fail
  // before any device call. A routine of the right size goes out as one 257-byte write, the
  // command byte followed by the routine, and succeeds only on the single 0x55 acknowledge.
  struct Case {
    std::size_t size;
    Bytes reply;
    bool result;
  } cases[] = {{255, {0x55}, false}, {257, {0x55}, false}, {0, {0x55}, false},
               {256, {0x55}, true},  {256, {0x54}, false}, {256, {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    d2xx.ClearCalls();
    CCommunication fresh(link, handle);
    Bytes routine(c.size);
    // Bytes 0, 1, …, 255, so any shift or reordering in the write would show in the comparison
    // below.
    std::iota(routine.begin(), routine.end(), std::uint8_t{0});
    // Only the right size gets a reply, since the other sizes must never read.
    if (c.size == kRoutineSize) d2xx.Reply(c.reply);
    EXPECT_EQ(fresh.LoadRoutine(routine), c.result);
    if (c.size != kRoutineSize) {
      EXPECT_TRUE(d2xx.Calls().empty());
      continue;
    }
    const auto writes = d2xx.Writes();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].size(), 257u);
    EXPECT_EQ(writes[0][0], cmdLoadRoutine);
    EXPECT_TRUE(std::equal(routine.begin(), routine.end(), writes[0].begin() + 1));
  }
}

// Commands that wait longer than the standing 200 ms raise the read time-out around their own
// read only, and put it back whatever the outcome.
TEST_F(Channel, LongCommandsHonourTheirTimeOuts) {
  // request is the exact write the command makes, and timeoutMs is the read time-out it installs.
  // For RunRoutineRead, that time-out is the one passed in (1500).
  struct Case {
    const char* what;
    std::function<bool(CCommunication&)> run;
    Bytes request;
    std::uint32_t timeoutMs;
  } cases[] = {
      {"RunRoutine", [](CCommunication& c) { return c.RunRoutine(); }, {0xA7, 0xA5}, 1000},
      {"ProgramBuffer", [](CCommunication& c) { return c.ProgramBuffer(); }, {0xA6}, 2000},
      {"RunRoutineRead",
       [](CCommunication& c) {
         std::uint32_t count = 0;
         return c.RunRoutineRead(nullptr, count, 1500);
       },
       {0xA7, 0xA5},
       1500},
  };
  for (const auto& c : cases) {
    // The delays bracket the time-out. For ProgramBuffer, answers at 0, 1900 and 2000 ms succeed,
    // while one at 2100 ms fails.
    for (const std::uint32_t delay : {0u, c.timeoutMs - 100, c.timeoutMs, c.timeoutMs + 100}) {
      SCOPED_TRACE(std::string(c.what) + " answered after " + std::to_string(delay) + " ms");
      CCommunication fresh(link, handle);
      d2xx.ClearCalls();
      d2xx.ReplyAck(delay);
      const auto start = ElapsedMs();
      EXPECT_EQ(c.run(fresh), delay <= c.timeoutMs);
      // The command never waits past its own time-out, even when the acknowledge is late.
      EXPECT_LE(ElapsedMs() - start, c.timeoutMs);
      EXPECT_EQ(d2xx.Writes(), std::vector<Bytes>{c.request});
      std::vector<std::uint32_t> timeouts;
      for (const auto& call : d2xx.Calls()) {
        // args[0] of SetTimeouts is the read time-out, and args[1] of a read is the time-out in
        // force for it. Exactly two changes are expected, raise then restore, on success and
        // failure alike.
        if (call.op == D2xxCall::Op::SetTimeouts) timeouts.push_back(call.args[0]);
        if (call.op == D2xxCall::Op::Read) {
          EXPECT_EQ(call.args[1], c.timeoutMs);
        }
      }
      EXPECT_EQ(timeouts, (std::vector<std::uint32_t>{c.timeoutMs, kStandingReadTimeoutMs}));
      fresh.Resync();
    }
  }
}

// An acknowledge that arrives in time but is the wrong byte still fails RunRoutine and
// ProgramBuffer.
TEST_F(Channel, RunRoutineRejectsAWrongAcknowledge) {
  d2xx.Reply({0x54});
  EXPECT_FALSE(comm.RunRoutine());
  d2xx.Reply({0x00});
  EXPECT_FALSE(comm.ProgramBuffer());
}

// count is an in/out parameter: the number of bytes asked for on entry and the number received on
// exit. The routine's bytes are read first and the acknowledge after them. With only 0x55
// arriving, that byte fills the one data slot, no acknowledge follows, and the call fails with
// count 1.
TEST_F(Channel, RunRoutineReadTakesTheRoutinesBytesThenTheAcknowledge) {
  struct Case {
    const char* what;
    Bytes reply;
    std::uint32_t asked;
    std::uint32_t count;
    bool result;
  } cases[] = {
      {"one byte", {0x5A, 0x55}, 1, 1, true},
      {"three bytes", {1, 2, 3, 0x55}, 3, 3, true},
      {"nothing but the acknowledge", {0x55}, 1, 1, false},  // the 'U' is taken as data
      {"silent", {}, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCommunication fresh(link, handle);
    d2xx.Reply(c.reply);
    Bytes buffer(c.asked, 0xEE);
    std::uint32_t count = c.asked;
    EXPECT_EQ(fresh.RunRoutineRead(buffer.data(), count, 1000), c.result);
    EXPECT_EQ(count, c.count);
    // Only the received bytes are compared, since the rest of the buffer keeps its 0xEE fill.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + count, c.reply.begin()));
    fresh.Resync();
  }
}

// The shift waits its 200 ms and fails. Resync then waits 100 ms, putting the clock at 300 ms,
// past the reply's arrival at 250 ms. It writes 512 zero bytes and purges the adapter. The next
// exchange must then get its own 0x22222222, not the stale 0x11111111.
TEST_F(Channel, ResyncFlushesTheAdapterAndDropsALateReply) {
  // A shift answered too late fails; the late bytes must not be taken for the next reply.
  d2xx.Reply(ValidReply(0x11111111), 250);
  bool mode = false, control = false;
  std::uint32_t data = 0;
  EXPECT_FALSE(comm.BdmShift(mode, control, data));
  d2xx.ClearCalls();
  const auto start = ElapsedMs();
  comm.Resync();
  EXPECT_EQ(ElapsedMs() - start, 100u);
  EXPECT_EQ(d2xx.Writes(), std::vector<Bytes>{Bytes(512, 0)});
  // Resync makes just two calls, the zero write and the purge, and no read.
  ASSERT_EQ(d2xx.Calls().size(), 2u);
  EXPECT_EQ(d2xx.Calls()[1].op, D2xxCall::Op::Purge);
  EXPECT_EQ(d2xx.Calls()[1].args[0], 3u);

  d2xx.Reply(ValidReply(0x22222222));
  EXPECT_TRUE(comm.BdmExec(ppc::Nop, data));
  EXPECT_EQ(data, 0x22222222u);
}

// --- target access ---

// A target that answers every shift with valid data; reads return `value`.
class Target : public Channel {
protected:
  // For each whole six-byte frame in a write that starts with 0xA4, the responder gives one reply
  // carrying value. The one exception is the shift whose running number (from 0, across writes
  // since reset) equals failAt, which gets a sequencing error. A trailing partial frame and any
  // other write get no reply.
  void SetUp() override {
    d2xx.SetResponder([this](std::span<const std::uint8_t> written) {
      std::vector<ScriptedReply> replies;
      for (std::size_t i = 0; i + 6 <= written.size() && written[0] == 0xA4; i += 6) {
        const bool fail = failAt >= 0 && shifts == failAt;
        ++shifts;
        replies.push_back({fail ? testing::ShiftReply(false, true) : ValidReply(value)});
      }
      return replies;
    });
  }
  // Decodes every write since the last clear into its frames, in order.
  std::vector<Frame> Frames() const { return FramesIn(d2xx.Writes()); }

  std::uint32_t value = 0;
  int failAt = -1;  // the shift answered with a sequencing error
  int shifts = 0;
};

// Each operation must send exactly these frames. ReadWord16 gives back the low half of the answer
// (0xC3D4 from 0xA1B2C3D4). WriteWord16 and WriteByte send only the low 16 or 8 bits of the value
// (0x5678 and 0x78). ReadSpr and WriteSpr carry the SPR number inside the instruction word rather
// than in a data frame.
TEST_F(Target, WordAndRegisterOperationsFeedTheseInstructions) {
  using ppc::LhzR1R2, ppc::LwzR1R2, ppc::MfsprR2Dpdr, ppc::MfsprR3Dpdr, ppc::MtsprDpdrR1, ppc::Nop;
  struct Case {
    const char* what;
    std::function<bool(CCommunication&, std::uint32_t&)> run;
    std::vector<Frame> frames;
    std::uint32_t result;  // what the operation gives back when the target answers 0xA1B2C3D4
  } cases[] = {
      {"ReadWord32",
       [](CCommunication& c, std::uint32_t& out) { return c.ReadWord32(0x00001000, out); },
       {Exec(MfsprR2Dpdr), Data(0x1000), Exec(LwzR1R2), Exec(MtsprDpdrR1), Exec(Nop)},
       0xA1B2C3D4},
      {"ReadWord16",
       [](CCommunication& c, std::uint32_t& out) {
         std::uint16_t half = 0;
         const bool ok = c.ReadWord16(0x00002002, half);
         out = half;
         return ok;
       },
       {Exec(MfsprR2Dpdr), Data(0x2002), Exec(LhzR1R2), Exec(MtsprDpdrR1), Exec(Nop)},
       0xC3D4},
      {"WriteWord32",
       [](CCommunication& c, std::uint32_t&) { return c.WriteWord32(0x002FC004, 0xFFFFFF0B); },
       {Exec(MfsprR2Dpdr), Data(0x002FC004), Exec(MfsprR3Dpdr), Data(0xFFFFFF0B), Exec(ppc::StwR3R2)},
       0},
      {"WriteWord16",
       [](CCommunication& c, std::uint32_t&) { return c.WriteWord16(0x00003000, 0x12345678); },
       {Exec(MfsprR2Dpdr), Data(0x3000), Exec(MfsprR3Dpdr), Data(0x5678), Exec(ppc::SthR3R2)},
       0},
      {"WriteByte",
       [](CCommunication& c, std::uint32_t&) { return c.WriteByte(0x00003001, 0x12345678); },
       {Exec(MfsprR2Dpdr), Data(0x3001), Exec(MfsprR3Dpdr), Data(0x78), Exec(ppc::StbR3R2)},
       0},
      {"ReadSpr(630)",
       [](CCommunication& c, std::uint32_t& out) { return c.ReadSpr(630, out); },
       {Exec(0x7C369AA6), Exec(MtsprDpdrR1), Exec(Nop)},
       0xA1B2C3D4},
      {"ReadSpr(22)",
       [](CCommunication& c, std::uint32_t& out) { return c.ReadSpr(22, out); },
       {Exec(0x7C3602A6), Exec(MtsprDpdrR1), Exec(Nop)},
       0xA1B2C3D4},
      {"ReadSpr(287)",
       [](CCommunication& c, std::uint32_t& out) { return c.ReadSpr(ppc::SprPvr, out); },
       {Exec(0x7C3F42A6), Exec(MtsprDpdrR1), Exec(Nop)},
       0xA1B2C3D4},
      {"WriteSpr(638)",
       [](CCommunication& c, std::uint32_t&) { return c.WriteSpr(638, 0x00000000); },
       {Exec(MfsprR2Dpdr), Data(0), Exec(0x7C5E9BA6)},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every step in turn fails: the operation stops right there.
    for (int fail = -1; fail < static_cast<int>(c.frames.size()); ++fail) {
      d2xx.ClearCalls();
      value = 0xA1B2C3D4;
      failAt = fail;
      shifts = 0;
      std::uint32_t out = 0;
      // The operation returns true only when no step failed.
      EXPECT_EQ(c.run(comm, out), fail < 0) << "failing step " << fail;
      if (fail < 0) {
        EXPECT_EQ(Frames(), c.frames);
        EXPECT_EQ(out, c.result);
      } else {
        // The frames sent are those up to and including the failed one, with nothing after it.
        EXPECT_EQ(Frames(), std::vector<Frame>(c.frames.begin(), c.frames.begin() + fail + 1));
      }
    }
  }
}

// ReadBlock: a target answering shifts, and an adapter answering each block command with the
// next of a list of replies.
class BlockRead : public Channel {
protected:
  // Good is a whole reply. Short lacks the final acknowledge byte, BadAcknowledge ends in 0x54
  // instead of 0x55, and Silent sends nothing.
  enum class Kind { Good, Short, BadAcknowledge, Silent };

  // The responder answers each six-byte shift with five bytes. The mfspr r2 instruction gets 0x04
  // when failFirstExec is set, data frames get a sequencing error when refuseData is set, and
  // everything else gets a valid reply. A lone block command consumes the next attempt and is
  // answered after 30 ms with the stale word, the content and 0x55, which is 4 + kBlockSize + 1
  // bytes. Anything else, or a command with no attempts left, gets no reply.
  void Script(std::vector<Kind> attempts) {
    attempts_.assign(attempts.begin(), attempts.end());
    d2xx.SetResponder([this](std::span<const std::uint8_t> written) -> std::vector<ScriptedReply> {
      if (written.size() == 6 && written[0] == 0xA4) {
        const auto frame = testing::DecodeFrame(written.data(), 6);
        const bool fail = failFirstExec && frame->data == ppc::MfsprR2Dpdr;
        const bool refused = refuseData && frame->control;
        return {{fail ? Bytes{0x04, 0, 0, 0, 0} : refused ? testing::ShiftReply(false, true) : ValidReply()}};
      }
      // The block command is a single byte, and once the attempts run out, further commands go
      // unanswered.
      if (written.size() != 1 || written[0] != cmdReadBlock || attempts_.empty()) return {};
      const Kind kind = attempts_.front();
      attempts_.pop_front();
      Bytes reply(4, 0x99);  // the stale word
      // ReadBlock must skip the four stale bytes, because dest is compared with content alone.
      reply.insert(reply.end(), content.begin(), content.end());
      reply.push_back(0x55);
      if (kind == Kind::Short) reply.pop_back();
      if (kind == Kind::BadAcknowledge) reply.back() = 0x54;
      if (kind == Kind::Silent) reply.clear();
      return {{reply, 30}};
    });
  }
  // Counts Resync's 512-zero write, to show ReadBlock never resyncs on its own.
  int Resyncs() const {
    int count = 0;
    for (const auto& w : d2xx.Writes()) count += w == Bytes(512, 0);
    return count;
  }
  int BlockCommands() const {
    int count = 0;
    for (const auto& w : d2xx.Writes()) count += w == Bytes{cmdReadBlock};
    return count;
  }

  // Each byte is i*7+3 kept to 8 bits (3, 10, 17, …), so neighbouring bytes differ and a
  // misaligned copy would show.
  Bytes content = [] {
    Bytes bytes(kBlockSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
  }();
  bool failFirstExec = false;
  bool refuseData = false;
  std::deque<Kind> attempts_;
};

// One attempt, every reply judged: the caller recovers and tries its whole step again.
TEST_F(BlockRead, OneAttemptWithEveryReplyJudged) {
  using K = Kind;
  // commands is how many block commands were sent. "r2 not loaded" sends none, because the refused
  // data frame ends the read first. A refused frame is the core's answer, so it is not counted as
  // a link fault, while short, damaged or missing block replies are.
  struct Case {
    const char* what;
    Kind kind;
    bool dataRefused;  // the core answers r2's data frame with a sequencing error
    bool result;
    int commands;
    bool linkFault;
  } cases[] = {
      {"whole", K::Good, false, true, 1, false},
      {"one byte short", K::Short, false, false, 1, true},
      {"acknowledge damaged", K::BadAcknowledge, false, false, 1, true},
      {"no reply", K::Silent, false, false, 1, true},
      {"r2 not loaded", K::Good, true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d2xx.ClearCalls();
    refuseData = c.dataRefused;
    Script({c.kind});
    Bytes dest(kBlockSize, 0xAB);
    const std::uint64_t faults = comm.LinkFaults();
    EXPECT_EQ(comm.ReadBlock(0x00010000, dest.data()), c.result);
    EXPECT_EQ(BlockCommands(), c.commands);
    EXPECT_EQ(Resyncs(), 0);
    EXPECT_EQ(comm.LinkFaults() != faults, c.linkFault);
    // dest is written only when the whole reply is accepted. Every failure leaves its 0xAB fill.
    EXPECT_EQ(dest, c.result ? content : Bytes(kBlockSize, 0xAB));
    // The block command's raised time-out is restored in every case.
    EXPECT_EQ(d2xx.ReadTimeoutMs(), kStandingReadTimeoutMs);
    comm.Resync();
  }
}

TEST_F(BlockRead, OneAttemptIsThisExchange) {
  Script({Kind::Good});
  Bytes dest(kBlockSize, 0);
  ASSERT_TRUE(comm.ReadBlock(0x00000000, dest.data()));
  // r2 = address - 4: the adapter's loads pre-increment.
  EXPECT_EQ(FramesIn(d2xx.Writes()), (std::vector<Frame>{Exec(ppc::MfsprR2Dpdr), Data(0xFFFFFFFC), Exec(ppc::Nop)}));
  // Each entry is the operation name, plus the byte count or time-out for reads and time-out
  // changes and the byte size for writes. The 4101-byte read is 4 stale bytes, 4096 block bytes
  // and the acknowledge, all taken in one read under the 2000 ms time-out. For address 0, r2 wraps
  // around to 0xFFFFFFFC.
  std::vector<std::string> sequence;
  for (const auto& call : d2xx.Calls()) {
    std::string entry = D2xxOpName(call.op);
    if (call.op == D2xxCall::Op::SetTimeouts || call.op == D2xxCall::Op::Read)
      entry += " " + std::to_string(call.args[0]);
    if (call.op == D2xxCall::Op::Write) entry += " " + std::to_string(call.bytes.size());
    sequence.push_back(entry);
  }
  EXPECT_EQ(sequence,
            (std::vector<std::string>{"FT_Write 6", "FT_Read 5", "FT_Write 6", "FT_Read 5", "FT_SetTimeouts 2000",
                                      "FT_Write 1", "FT_Read 4101", "FT_SetTimeouts 200", "FT_Write 6", "FT_Read 5"}));
}

// When the mfspr r2 instruction fails, the read stops after that first write, with no data frame
// and no block command, and dest is untouched.
TEST_F(BlockRead, AFailingInstructionShiftEndsAtOnce) {
  failFirstExec = true;
  Script({Kind::Good});
  Bytes dest(kBlockSize, 0xAB);
  EXPECT_FALSE(comm.ReadBlock(0x00010000, dest.data()));
  EXPECT_EQ(d2xx.Writes().size(), 1u);
  EXPECT_EQ(dest, Bytes(kBlockSize, 0xAB));
}

// Progress only passes each value on to the step events and never touches the device.
TEST_F(Channel, ProgressMovesTheStepGauge) {
  comm.Progress(0);
  comm.Progress(42);
  comm.Progress(100);
  EXPECT_EQ(events.Steps(), (std::vector<unsigned>{0, 42, 100}));
  EXPECT_TRUE(d2xx.Calls().empty());
}

// With an invalid handle, every operation fails and Resync does nothing. No device call is made
// and the virtual clock does not move.
TEST_F(Channel, NothingTouchesTheDeviceWhenClosed) {
  CCommunication closed(link, kInvalidHandle);
  Bytes routine(kRoutineSize), block(kBlockSize);
  std::uint32_t value = 0, count = 1;
  std::uint16_t half = 0;
  bool mode = false, control = false;
  EXPECT_FALSE(closed.BdmShift(mode, control, value));
  EXPECT_FALSE(closed.BdmExec(ppc::Nop, value));
  EXPECT_FALSE(closed.BdmData(1));
  EXPECT_FALSE(closed.LoadRoutine(routine));
  EXPECT_FALSE(closed.RunRoutine());
  EXPECT_FALSE(closed.RunRoutineRead(block.data(), count, 1000));
  EXPECT_FALSE(closed.ProgramBuffer());
  closed.Resync();
  EXPECT_FALSE(closed.ReadWord32(0, value));
  EXPECT_FALSE(closed.ReadWord16(0, half));
  EXPECT_FALSE(closed.WriteWord32(0, 0));
  EXPECT_FALSE(closed.WriteWord16(0, 0));
  EXPECT_FALSE(closed.WriteByte(0, 0));
  EXPECT_FALSE(closed.ReadSpr(630, value));
  EXPECT_FALSE(closed.WriteSpr(638, 0));
  EXPECT_FALSE(closed.ReadBlock(0, block.data()));
  EXPECT_TRUE(d2xx.Calls().empty());
  EXPECT_EQ(ElapsedMs(), 0u);
}

}  // namespace
}  // namespace quorix
