/*
 * Checks the fault-list parser and then runs the simulated bridge with each fault switched on,
 * counting exchanges (complete adapter commands) to show when each fault strikes. ParseSimFaults
 * turns a comma-separated list of name, name=count or name=count:ms items into a SimFaults value,
 * or fails and fills an error text. FaultRun builds a fresh SimD2xx from the parsed faults in
 * Start, which must be called first because d2xx is null until then, and its helpers ignore the
 * returned statuses so that a faulted exchange shows only as a short or empty reply.
 */
#include <gtest/gtest.h>

#include "sim/adapter/SimD2xx.h"
#include "sim/adapter/SimFaults.h"
#include "testkit/HostRoutines.h"
#include "testkit/RecordingConnector.h"

namespace quorix::sim::test {
namespace {

using testing::Hex;
using testing::Image;
using testing::kPowerOn;
using testing::LineEvent;
using testing::RecordingConnector;

using Bytes = std::vector<std::uint8_t>;

TEST(ParseSimFaults, ReadsEveryItem) {
  // A space after a comma is accepted, and late-reply takes its exchange number and its delay in
  // milliseconds after the colon.
  const auto f = ParseSimFaults(
      "drop-reply=120, corrupt-reply=7,late-reply=3:250,silent,power-cut=9,no-debug,erase-stuck,weak-bits,"
      "eeprom-protected");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->dropReplyAt, 120u);
  EXPECT_EQ(f->corruptReplyAt, 7u);
  EXPECT_EQ(f->lateReplyAt, 3u);
  EXPECT_EQ(f->lateReplyMs, 250u);
  EXPECT_TRUE(f->silentAdapter);
  EXPECT_EQ(f->powerCutAfter, 9u);
  EXPECT_TRUE(f->neverEntersDebug);
  EXPECT_TRUE(f->eraseNeverCompletes);
  EXPECT_TRUE(f->weakBits);
  EXPECT_TRUE(f->eepromProtected);
  // A list with no items is valid and switches every fault off.
  const auto none = ParseSimFaults("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->dropReplyAt || none->silentAdapter);
}

TEST(ParseSimFaults, RefusesMalformedItemsWithAMessage) {
  // Each text breaks one rule: a missing, empty, zero, non-numeric, negative or overflowing count,
  // a late-reply without both parts, a value on a flag, an unknown name, or an empty item at the
  // start, end or middle; each must also leave a message.
  for (const char* text : {"drop-reply", "drop-reply=", "drop-reply=0", "drop-reply=x", "drop-reply=-1",
                           "power-cut=99999999999999999999", "late-reply=3", "late-reply=3:", "late-reply=:5",
                           "silent=1", "bogus", "silent,,no-debug", "silent,", ",silent"}) {
    std::string error;
    EXPECT_FALSE(ParseSimFaults(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

class FaultRun : public ::testing::Test {
protected:
  void Start(const char* faults) {
    const auto parsed = ParseSimFaults(faults);
    ASSERT_TRUE(parsed);
    // The faults are fixed when the bridge is built, which is why each test builds its own through
    // Start instead of a fixture constructor.
    d2xx = std::make_unique<SimD2xx>(link, adapter, *parsed);
    ASSERT_EQ(d2xx->OpenEx("DAVAVADU", kFtOpenBySerialNumber, &h), kFtOk);
    d2xx->SetDivisor(h, 8);
    d2xx->SetTimeouts(h, 200, 0);
    d2xx->SetLatencyTimer(h, 1);
  }
  void Write(const Bytes& bytes) {
    std::uint32_t n = 0;
    d2xx->Write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n);
  }
  Bytes Read(std::uint32_t count) {
    Bytes b(count);
    std::uint32_t n = 0;
    d2xx->Read(h, b.data(), count, &n);
    b.resize(n);
    return b;
  }
  // One speed command, written in two parts as the host does, counting as one exchange; its reply
  // is the 0x55 acknowledge or empty.
  Bytes SetSpeed() {
    Write({0xA0});
    Write({0x00});
    return Read(1);
  }
  // Two exchanges: the load, whose acknowledge is read and discarded, then the run, read with a 1
  // s time-out long enough for a short routine and restored to 200 ms afterwards.
  Bytes RunRoutine(const std::string& code) {
    Bytes load{0xA2};
    const Bytes image = Image(Hex(code));
    load.insert(load.end(), image.begin(), image.end());
    Write(load);
    Read(1);
    Write({0xA7, 0xA5});
    d2xx->SetTimeouts(h, 1000, 0);
    Bytes r = Read(1);
    d2xx->SetTimeouts(h, 200, 0);
    return r;
  }

  VirtualClock clock;
  LinkModel link{clock};
  RecordingConnector target{&link};
  VirtualAdapter adapter{target, link};
  std::unique_ptr<SimD2xx> d2xx;
  FtHandle h = kInvalidHandle;
};

TEST_F(FaultRun, DropLosesTheWholeReplyOfThatExchangeOnly) {
  Start("drop-reply=2");
  EXPECT_EQ(SetSpeed(), Bytes{0x55});
  // Only the second exchange loses its reply; it still counts, so three speed commands give three
  // exchanges.
  EXPECT_EQ(SetSpeed(), Bytes{});
  EXPECT_EQ(SetSpeed(), Bytes{0x55});
  EXPECT_EQ(d2xx->Exchanges(), 3u);
}

TEST_F(FaultRun, CorruptChangesTheLastReplyByte) {
  Start("corrupt-reply=1");
  // The scripted target reply is what the exchange sends back; corrupt-reply=1 alters only its
  // last byte, 0x78 becoming 0x87, and the next exchange is clean.
  target.Script({0x00, 0x12, 0x34, 0x56, 0x78});
  Write({0xA4, 0xFB, 0x83, 0xA9, 0x65, 0x59});
  EXPECT_EQ(Read(5), (Bytes{0x00, 0x12, 0x34, 0x56, 0x87}));
  EXPECT_EQ(SetSpeed(), Bytes{0x55});
}

TEST_F(FaultRun, LateReplyMissesTheTimeOutAndComesLater) {
  // 300 ms is past the 200 ms time-out, so the speed read comes back empty and the acknowledge
  // arrives on the next read.
  Start("late-reply=1:300");
  EXPECT_EQ(SetSpeed(), Bytes{});
  EXPECT_EQ(Read(1), Bytes{0x55});
}

TEST_F(FaultRun, SilentAdapterAnswersNothing) {
  Start("silent");
  EXPECT_EQ(SetSpeed(), Bytes{});
  EXPECT_EQ(RunRoutine("7E B6 A3"), Bytes{});
  // A silent adapter does not even count exchanges, so neither the speed command nor the two
  // routine exchanges add any.
  EXPECT_EQ(d2xx->Exchanges(), 0u);
}

TEST_F(FaultRun, PowerCutTurnsTheSupplyOffForGood) {
  Start("power-cut=3");
  // The power-on routine switches the supply on, so the cut after exchange 3 has something to turn
  // off.
  EXPECT_EQ(RunRoutine(kPowerOn), Bytes{0x55});  // exchanges 1 (load) and 2 (run)
  target.Clear();
  EXPECT_EQ(SetSpeed(), Bytes{0x55});  // exchange 3, then the cut
  // After the cut the only line change is the supply going low.
  ASSERT_EQ(target.events.size(), 1u);
  EXPECT_EQ(target.events[0], (LineEvent{'P', false, 0}));
  target.Clear();
  EXPECT_EQ(RunRoutine(kPowerOn), Bytes{0x55});
  // The cut is permanent: running the power-on routine again never drives the supply line high.
  for (const LineEvent& e : target.events) EXPECT_FALSE(e.line == 'P' && e.level);
}

TEST_F(FaultRun, WritesWithoutACompleteCommandAreNoExchange) {
  Start("drop-reply=2");
  Write({0xA0});       // not yet a command
  Write(Bytes(3, 0));  // completes the speed command: exchange 1
  EXPECT_EQ(Read(1), Bytes{0x55});
  // Zero bytes outside a command resynchronise the adapter without forming an exchange, so the
  // counter stays at 1 and the next speed command is exchange 2, the dropped one.
  Write(Bytes(512, 0));  // resync: no exchange
  EXPECT_EQ(d2xx->Exchanges(), 1u);
  EXPECT_EQ(SetSpeed(), Bytes{});  // exchange 2 is the dropped one
}

}  // namespace
}  // namespace quorix::sim::test
