/*
 * Tests the interchangeable D2XX backends through one shared interface: the scripted fake that
 * drives virtual time, the tracing decorator that logs each call it forwards, the libftdi backend
 * (not on Windows) and the loader of a vendor library. Most scripted tests use one fixture that
 * opens the fake device and measures each read against its VirtualClock. StatusesOnHandle is
 * shared by the fake, libftdi and loader tests: it runs every operation on a handle that is not
 * open and returns the statuses, so each backend can be held to the same refusals.
 */
#include <gtest/gtest.h>

#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/LibFtdiD2xx.h"
#endif
#include "platform/LoadedD2xx.h"
#include "platform/TracingD2xx.h"
#include "testkit/ScriptedD2xx.h"

namespace quorix {
namespace {

using testing::ScriptedD2xx;
using testing::ScriptedReply;

using Bytes = std::vector<std::uint8_t>;

// Every operation of `api` on a handle that is not open, as a list of statuses.
std::vector<FtStatus> StatusesOnHandle(D2xxApi& api, FtHandle handle) {
  // n starts at 99, not 0, so the checks below show that a refused Write or Read sets the count to
  // 0 itself.
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  std::uint32_t n = 99;
  // Write runs inside this initializer, before the check of n below. Close comes last so that
  // closing a handle that is not open is tested as well.
  std::vector<FtStatus> statuses = {
      api.ResetDevice(handle),
      api.SetDataCharacteristics(handle, kFtBits8, kFtStopBits1, kFtParityNone),
      api.SetFlowControl(handle, kFtFlowNone, 0, 0),
      api.SetDivisor(handle, 8),
      api.SetTimeouts(handle, 200, 0),
      api.SetUSBParameters(handle, 16384, 0),
      api.Purge(handle, kFtPurgeRx | kFtPurgeTx),
      api.SetLatencyTimer(handle, 1),
      api.Write(handle, buffer, 4, &n),
  };
  EXPECT_EQ(n, 0u);
  // Set back to 99 so the check after Read depends on Read alone.
  n = 99;
  statuses.push_back(api.Read(handle, buffer, 4, &n));
  EXPECT_EQ(n, 0u);
  statuses.push_back(api.Close(handle));
  return statuses;
}

// --- the scripted fake ---

class Scripted : public ::testing::Test {
 protected:
  // Every test starts with the one scripted device open and a 200 ms read time-out. Tests that
  // need another time-out set it again.
  Scripted() {
    d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle);
    d2xx.SetTimeouts(handle, 200, 0);
  }
  std::pair<Bytes, std::uint64_t> Read(std::uint32_t count) {
    Bytes buffer(count);
    std::uint32_t got = 0;
    // Elapsed virtual time in whole milliseconds, truncated: a reply delayed 150 ms moves the
    // clock by 150000 µs, which gives 150.
    const auto start = clock.MonotonicMicros();
    EXPECT_EQ(d2xx.Read(handle, buffer.data(), count, &got), kFtOk);
    buffer.resize(got);
    return {buffer, (clock.MonotonicMicros() - start) / 1000};
  }

  VirtualClock clock;
  ScriptedD2xx d2xx{clock};
  FtHandle handle = kInvalidHandle;
};

TEST_F(Scripted, AReplyIsSeenOnlyByAReadThatWaitsLongEnough) {
  struct Case {
    std::uint32_t delayMs, timeoutMs;
    bool seen;
    std::uint64_t elapsedMs;
  } cases[] = {{0, 200, true, 0},      {150, 200, true, 150},     {200, 200, true, 200}, {201, 200, false, 200},
               {900, 1000, true, 900}, {1100, 1000, false, 1000}, {0, 0, true, 0},       {5, 0, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delayMs) + " ms against " + std::to_string(c.timeoutMs));
    d2xx.SetTimeouts(handle, c.timeoutMs, 0);
    d2xx.Reply({0x55}, c.delayMs);
    const auto [bytes, elapsed] = Read(1);
    EXPECT_EQ(bytes, c.seen ? Bytes{0x55} : Bytes{});
    EXPECT_EQ(elapsed, c.elapsedMs);
    // Sleeping 2 s lets a reply that missed its read arrive, and the purge then drops it, so the
    // next case starts on an empty line.
    clock.Sleep(2000);
    d2xx.Purge(handle, kFtPurgeRx);
  }
}

TEST_F(Scripted, ALateReplyArrivesLaterUnlessPurged) {
  // The first read gives up at 200 of the 300 ms. The second read starts there and gets the reply
  // when it lands at 300.
  d2xx.Reply({1, 2, 3}, 300);
  EXPECT_EQ(Read(3).first, Bytes{});  // 200 ms: not yet
  EXPECT_EQ(Read(3).first, (Bytes{1, 2, 3}));
  d2xx.Reply({4, 5}, 300);
  EXPECT_EQ(Read(2).first, Bytes{});
  d2xx.Purge(handle, kFtPurgeRx);  // at 200 ms: still on its way, survives
  clock.Sleep(100);
  EXPECT_EQ(Read(2).first, (Bytes{4, 5}));
  d2xx.Reply({6, 7}, 300);
  EXPECT_EQ(Read(2).first, Bytes{});
  clock.Sleep(100);
  d2xx.Purge(handle, kFtPurgeRx);  // at 300 ms: arrived, dropped
  // No delay, so the next read finds it at once. Asking for 2 and getting 1 shows a read returns
  // what came rather than failing.
  d2xx.Reply({8});
  EXPECT_EQ(Read(2).first, Bytes{8});
}

// A long reply stays on the line until reads have drained it, and only then is the next scripted
// reply taken.
TEST_F(Scripted, ScriptedRepliesAreTakenOnePerReadThatFindsTheLineEmpty) {
  d2xx.Reply({1, 2, 3, 4, 5, 6, 7});
  d2xx.Reply({9});
  EXPECT_EQ(Read(5).first, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(Read(5).first, (Bytes{6, 7}));  // the rest of the first reply, not the next reply
  EXPECT_EQ(Read(5).first, Bytes{9});
  // Every scripted reply has been used up.
  EXPECT_EQ(d2xx.PendingReplies(), 0u);
}

TEST_F(Scripted, AResponderAnswersWrites) {
  // The responder is called with the bytes of each write and returns the replies to queue, here
  // the bytes reversed and delayed 50 ms.
  d2xx.SetResponder([](std::span<const std::uint8_t> w) {
    return std::vector<ScriptedReply>{{Bytes(w.rbegin(), w.rend()), 50}};
  });
  const Bytes request{1, 2, 3};
  std::uint32_t written = 0;
  EXPECT_EQ(d2xx.Write(handle, request.data(), 3, &written), kFtOk);
  EXPECT_EQ(written, 3u);
  const auto [bytes, elapsed] = Read(3);
  EXPECT_EQ(bytes, (Bytes{3, 2, 1}));
  EXPECT_EQ(elapsed, 50u);
  // Writes() keeps the bytes of each Write call in order.
  EXPECT_EQ(d2xx.Writes(), std::vector<Bytes>{request});
}

TEST_F(Scripted, OpensOneDeviceOnceAndRefusesClosedHandles) {
  FtHandle second = kInvalidHandle;
  // The same serial number a second time is refused as not opened, and an unknown one as not
  // found. Neither refusal changes second.
  EXPECT_EQ(d2xx.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &second), kFtDeviceNotOpened);
  EXPECT_EQ(d2xx.OpenEx("OTHER", kFtOpenBySerialNumber, &second), kFtDeviceNotFound);
  EXPECT_EQ(second, kInvalidHandle);
  EXPECT_EQ(d2xx.Close(handle), kFtOk);
  const auto statuses = StatusesOnHandle(d2xx, handle);
  EXPECT_EQ(statuses, std::vector<FtStatus>(statuses.size(), kFtInvalidHandle));
}

// --- the tracing decorator ---

TEST_F(Scripted, TracingWritesOneLinePerCallWithItsBytes) {
  std::ostringstream out;
  // The decorator forwards each call to d2xx and writes one line per call to out.
  TracingD2xx trace(d2xx, out);
  const Bytes frame{0xA4, 0xFB, 0x83, 0xA9, 0x65, 0x59};
  std::uint32_t n = 0;
  // Queued before the traced write, so the traced read finds it.
  d2xx.Reply({0x00, 0x12, 0x34});
  trace.Write(handle, frame.data(), 6, &n);
  Bytes reply(5);
  trace.Read(handle, reply.data(), 5, &n);
  EXPECT_EQ(n, 3u);
  // Each line shows the call, the handle, the arguments and the status. Write and Read add the
  // count and the bytes in hex. The purge mask 3 prints as a plain number.
  trace.Purge(handle, 3);
  trace.Close(handle);
  FtHandle reopened = kInvalidHandle;
  // After Close the scripted device gives out the same handle number again.
  EXPECT_EQ(trace.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &reopened), kFtOk);
  EXPECT_EQ(reopened, handle);
  EXPECT_EQ(out.str(),
            "FT_Write(1, 6) = 0 written 6: A4 FB 83 A9 65 59\n"
            "FT_Read(1, 5) = 0 read 3: 00 12 34\n"
            "FT_Purge(1, 3) = 0\n"
            "FT_Close(1) = 0\n"
            "FT_OpenEx(\"DAVAVADU\", 1) = 0 handle 1\n");
  // The decorated device saw the same calls.
  EXPECT_EQ(d2xx.Writes(), std::vector<Bytes>{frame});
}

TEST_F(Scripted, TracingStampsLinesWithTheClock) {
  std::ostringstream out;
  // With a clock, each line starts with the time in seconds and milliseconds: 1234567 µs prints as
  // 1234.567.
  TracingD2xx trace(d2xx, out, &clock);
  clock.AdvanceMicros(1234567);
  trace.SetLatencyTimer(handle, 1);
  EXPECT_EQ(out.str(), "1234.567 FT_SetLatencyTimer(1, 1) = 0\n");
}

// --- libftdi1 (Linux only) ---
#ifndef _WIN32

TEST(LibFtdi, OpenWithoutAnAdapterFailsCleanly) {
  std::ostringstream log;
  LibFtdiD2xx ftdi(&log);
  // A sentinel value: a failed open must leave the caller's handle as it was.
  FtHandle handle = 0x12345678;
  const FtStatus status = ftdi.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle);
  EXPECT_NE(status, kFtOk);
  EXPECT_EQ(handle, 0x12345678u);
  EXPECT_FALSE(ftdi.LastError().empty());
  // A device that is there but may not be opened is told on the log as well.
  if (status == kFtDeviceNotOpened) {
    EXPECT_NE(log.str().find("quorix: "), std::string::npos);
  }
  // Handle 1 was never opened on this object, so every call must refuse it.
  const auto statuses = StatusesOnHandle(ftdi, 1);
  EXPECT_EQ(statuses, std::vector<FtStatus>(statuses.size(), kFtInvalidHandle));
  EXPECT_FALSE(ftdi.GetDeviceInfo(1, nullptr));
  // Any open flag other than by serial number (here 2) is refused as not supported.
  EXPECT_EQ(ftdi.OpenEx("DAVAVADU", 2, &handle), kFtNotSupported);
}

TEST(LibFtdi, DivisorsBecomeBaudRatesOfTheThreeMegahertzBase) {
  struct Case {
    std::uint16_t divisor;
    int baud;
  } cases[] = {{8, 375000},          {0, 3000000},          {1, 2000000},         {26, 115385},
               {0x4000 | 8, 352941}, {0x8000 | 2, 1333333}, {0xC000 | 3, 960000}, {0x3FFF, 183}};
  for (const auto& c : cases) EXPECT_EQ(LibFtdiD2xx::BaudRateForDivisor(c.divisor), c.baud) << c.divisor;
}

#endif

// --- vendor library loader ---

// A shared library of the system that is not a D2XX library.
std::string LibraryWithoutD2xx() {
#ifdef _WIN32
  // Zeroed, so the path is just the file name if the system folder cannot be read.
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  return std::string(system) + "\\kernel32.dll";
#else
  // A shared library that loads on most systems but has none of the FT_ functions.
  return "libz.so.1";
#endif
}

TEST(LoadedLibrary, AMissingLibraryOpensNothing) {
  // The library cannot be loaded, so nothing opens and every call on a handle is refused.
  LoadedD2xx loaded("/nonexistent/libftd2xx.so");
  EXPECT_FALSE(loaded.Loaded());
  FtHandle handle = kInvalidHandle;
  EXPECT_EQ(loaded.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle), kFtDeviceNotOpened);
  EXPECT_EQ(handle, kInvalidHandle);
  EXPECT_NE(loaded.LastError().find("/nonexistent/libftd2xx.so"), std::string::npos);
  const auto statuses = StatusesOnHandle(loaded, 1);
  EXPECT_EQ(statuses, std::vector<FtStatus>(statuses.size(), kFtInvalidHandle));
}

TEST(LoadedLibrary, ALibraryWithoutTheFunctionsOpensNothing) {
  LoadedD2xx loaded(LibraryWithoutD2xx());
  EXPECT_FALSE(loaded.Loaded());
  FtHandle handle = kInvalidHandle;
  EXPECT_EQ(loaded.OpenEx("DAVAVADU", kFtOpenBySerialNumber, &handle), kFtDeviceNotOpened);
  // The error names the function that could not be found.
  EXPECT_NE(loaded.LastError().find("FT_OpenEx"), std::string::npos);
}

TEST(LoadedLibrary, PointerHandlesBecomeSmallNumbers) {
  // QUORIX_D2XX_STUB is the path of a stub library that has the D2XX functions.
  LoadedD2xx loaded(QUORIX_D2XX_STUB);
  ASSERT_TRUE(loaded.Loaded()) << loaded.LastError();
  FtHandle a = kInvalidHandle, b = kInvalidHandle;
  // Opening the same serial number twice gives two distinct handles, neither of them
  // kInvalidHandle.
  ASSERT_EQ(loaded.OpenEx("STUB0001", kFtOpenBySerialNumber, &a), kFtOk);
  ASSERT_EQ(loaded.OpenEx("STUB0001", kFtOpenBySerialNumber, &b), kFtOk);
  EXPECT_NE(a, b);
  EXPECT_NE(a, kInvalidHandle);
  EXPECT_EQ(loaded.OpenEx("NOPE", kFtOpenBySerialNumber, &b), kFtDeviceNotFound);
  EXPECT_FALSE(loaded.LastError().empty());

  const Bytes sent{0xA0, 0x1E};
  std::uint32_t n = 0;
  // The stub gives back what was written: a read of 4 returns the 2 sent bytes.
  EXPECT_EQ(loaded.Write(a, sent.data(), 2, &n), kFtOk);
  EXPECT_EQ(n, 2u);
  Bytes back(4);
  EXPECT_EQ(loaded.Read(a, back.data(), 4, &n), kFtOk);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 2), sent);
  EXPECT_EQ(loaded.SetDivisor(a, 8), kFtOk);
  // A status other than kFtOk comes from the library unchanged.
  EXPECT_EQ(loaded.SetDivisor(a, 9), kFtInvalidParameter);

  EXPECT_EQ(loaded.Close(a), kFtOk);
  // Once closed, the handle is forgotten, while b still reaches its own device.
  EXPECT_EQ(loaded.Close(a), kFtInvalidHandle);
  EXPECT_EQ(loaded.Purge(b, kFtPurgeRx), kFtOk);  // the other device is still open
}

}  // namespace
}  // namespace quorix
