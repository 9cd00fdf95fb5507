// The six workers on a virtual EDC16 ECU (family-1: MPC555, Am29BL802C on EDC16 data lines,
// 4 KB serial EEPROM): wall time against the modelled hardware time, and the round trips of each
// worker's own work (from its title to its time line) against what its sequences need.
// Each case runs five times on a fresh ECU; the median wall time is printed.
// Goal: wall time under 5% of the modelled time; round trips exactly as counted below; the modelled
// time of a fault-free run as before the link recovery was built (kBefore, measured on the commit
// before it): the recovery costs a clean run nothing.
// A second table: the same reads with one reply lost in the middle of the work, what the recovery,
// the retry and the second read that must agree with it add, and that second read's own share.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testkit/WorkerRig.h"

namespace {

using namespace quorix;
using namespace quorix::testing;

// Exchanges of the BDM primitives: one frame, one reply.
constexpr std::uint64_t kWordWrite = 5;  // mfspr r2 + address, mfspr r3 + value, store
constexpr std::uint64_t kWordRead = 5;   // mfspr r2 + address, load, mtspr, nop
constexpr std::uint64_t kBlockRead = 4;  // mfspr r2 + address, block command, nop

struct Measure {
  double wallSeconds = 0;
  std::uint64_t workStart = 0;       // exchanges before the worker's title
  std::uint64_t workExchanges = 0;   // title .. time line
  std::uint64_t runExchanges = 0;
  double setUpSeconds = 0;           // modelled, title .. the first block or byte line
  double modelledSeconds = 0;
  std::uint64_t workRoundTrips = 0;  // title .. time line
  std::uint64_t runRoundTrips = 0;   // the whole run, reconnection included
  std::uint64_t expected = 0;
  bool ok = false;
};

struct Case {
  const char* name;
  MemoryJobKind start;
  std::function<void(WorkerRig&)> setup;
  const char* title;
  // Round trips the work needs, given the finished rig (erase polls depend on the chip's timing);
  // 0: not checked.
  std::function<std::uint64_t(WorkerRig&)> expectedWork;
  // Modelled seconds of the run before the link recovery was built.
  double before = 0;
};

Measure RunOnce(const Case& c, const std::string& faults = "") {
  WorkerRig rig(kMpc555Edc16, faults);
  Measure m;
  if (!rig.Connect()) return m;
  rig.Options.SaveToOwnFile = false;
  c.setup(rig);
  std::uint64_t atTitle = 0, atTime = 0, exchangesAtTitle = 0, exchangesAtTime = 0;
  std::uint64_t microsAtTitle = 0, microsAtFirst = 0;
  rig.Events().onText = [&](const std::string& text) {
    if (text == c.title) {
      atTitle = rig.Link().Counters().roundTrips;
      exchangesAtTitle = rig.D2xx().Exchanges();
      microsAtTitle = rig.Clock().MonotonicMicros();
    }
    if (microsAtTitle != 0 && microsAtFirst == 0 && text.rfind("Reading Block at: 0x", 0) == 0)
      microsAtFirst = rig.Clock().MonotonicMicros();
    if (text.rfind("Total time", 0) == 0) {
      atTime = rig.Link().Counters().roundTrips;
      exchangesAtTime = rig.D2xx().Exchanges();
    }
  };
  const std::uint64_t before = rig.Link().Counters().roundTrips;
  const std::uint64_t exchangesBefore = rig.D2xx().Exchanges();
  const auto wallStart = std::chrono::steady_clock::now();
  const bool ran = rig.Run(c.start);
  m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  m.modelledSeconds = static_cast<double>(rig.RunMicros()) / 1e6;
  m.workRoundTrips = atTime - atTitle;
  m.runRoundTrips = rig.Link().Counters().roundTrips - before;
  m.workStart = exchangesAtTitle;
  m.workExchanges = exchangesAtTime - exchangesAtTitle;
  m.runExchanges = rig.D2xx().Exchanges() - exchangesBefore;
  m.setUpSeconds = static_cast<double>(microsAtFirst - microsAtTitle) / 1e6;
  const auto log = rig.LogSinceRun();
  m.ok = ran && !log.empty() && log.back() == "OK";
  m.expected = c.expectedWork ? c.expectedWork(rig) : 0;
  return m;
}

Measure Median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.wallSeconds < b.wallSeconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  // Sequences, in exchanges that wait for a reply:
  //  external read: 256 chunks of 4096 bytes, one block read each.
  const std::uint64_t extRead = 256 * kBlockRead;
  //  internal read: 112 chunks, then the configuration block: MCR written, one block read, MCR back.
  const std::uint64_t intRead = 112 * kBlockRead + kWordWrite + kBlockRead + kWordWrite;
  //  serial read: routine upload, the READ set-up (port pins and direction, select, 24 bits of
  //  command and address, each a port write, read and write, then r3/r4), one routine run per
  //  byte (its byte and its acknowledge come in two turnarounds), the deselect.
  const std::uint64_t serialBegin = 1 + 2 * kWordWrite + kWordWrite + 24 * (kWordWrite + kWordRead + kWordWrite) + 4;
  const std::uint64_t serialRead = serialBegin + 2 * 4096 + kWordWrite;
  //  programming an image equal to the chip: every chunk read once by the tests.
  const std::uint64_t extSame = 256 * kBlockRead;
  //  programming sectors 1 (8 KB) and 4 (128 KB), each differing in its first chunk: the tests
  //  read 224 chunks, the verifies 34; each erase is six command writes and its status polls (one
  //  more than the 500 ms pauses between them); each program is three unlock writes, r1/r2, one
  //  upload and one buffer program per 256 bytes, two writes to leave bypass mode.
  auto extTwoSectors = [](WorkerRig& rig) {
    const std::uint64_t polls = rig.HostClock().Sleeps(500) + 2;
    const std::uint64_t program = 2 * (3 * kWordWrite + 4 + 2 * kWordWrite) + 2 * ((8192 + 131072) / 256);
    return (224 + 34) * kBlockRead + 2 * 6 * kWordWrite + polls * kWordRead + program;
  };
  auto fixed = [](std::uint64_t n) { return [n](WorkerRig&) { return n; }; };

  const std::vector<Case> cases = {
      {"external read", kReadExt, [](WorkerRig&) {}, "Reading Am29BL802C...", fixed(extRead), 34.313},
      {"internal read", kReadInt, [](WorkerRig&) {}, "Reading Internal Flash ...", fixed(intRead), 17.887},
      {"serial read", kReadSerial, [](WorkerRig&) {}, "Reading Serial EEPROM...", fixed(serialRead), 29.168},
      {"external program, image equal", kProgramExt, [](WorkerRig& r) { r.Data = r.ExternalView(); },
       "Programming Am29BL802C...", fixed(extSame), 34.313},
      {"external program, 2 sectors", kProgramExt,
       [](WorkerRig& r) {
         auto image = r.ExternalView();
         Flip(image, {0x4000 + 3, 0x20000 + 5});
         r.Data = image;
       },
       "Programming Am29BL802C...", extTwoSectors, 56.191},
      {"internal program, 2 blocks", kProgramInt,
       [](WorkerRig& r) {
         auto image = r.Ecu().InternalFlashImage();
         Flip(image, {0x8000 + 3, 0x40000 + 5});
         r.Data = image;
       },
       "Programming Internal Flash ...", nullptr, 95.096},
      {"serial program", kProgramSerial,
       [](WorkerRig& r) {
         auto image = r.Eeprom();
         for (auto& b : image) b = static_cast<std::uint8_t>(b ^ 0x5A);
         r.Data = image;
       },
       "Programming Serial EEPROM...", nullptr, 49.041},
  };

  std::printf("%-32s %10s %12s %12s %7s %7s %12s %12s %10s\n", "case", "wall s", "modelled s", "before s", "ratio",
              "wall %", "work trips", "expected", "run trips");
  bool allGood = true;
  std::vector<Measure> clean;
  for (const Case& c : cases) {
    std::vector<Measure> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(RunOnce(c));
    const Measure m = Median(runs);
    clean.push_back(m);
    const double share = 100.0 * m.wallSeconds / m.modelledSeconds;
    const double ratio = m.modelledSeconds / c.before;
    const bool tripsOk = !c.expectedWork || m.workRoundTrips == m.expected;
    const bool good = m.ok && share < 5.0 && tripsOk && ratio > 0.9999 && ratio < 1.0001;
    allGood = allGood && good;
    std::printf("%-32s %10.3f %12.3f %12.3f %7.4f %6.2f%% %12llu %12s %10llu %s\n", c.name, m.wallSeconds,
                m.modelledSeconds, c.before, ratio, share, static_cast<unsigned long long>(m.workRoundTrips),
                c.expectedWork ? std::to_string(m.expected).c_str() : "-",
                static_cast<unsigned long long>(m.runRoundTrips), good ? "" : "  <-- CHECK");
  }

  // One reply lost halfway through each read's work: recovery, the block read again, and the
  // second read that must agree with it. A chunk's second read costs what one chunk read costs.
  std::printf("\n%-32s %12s %12s %12s %10s %14s %14s\n", "one lost reply", "clean s", "faulted s", "extra s",
              "extra exch", "2nd read exch", "2nd read ms");
  const struct {
    std::size_t index;
    std::uint64_t chunkExchanges;  // exchanges of the read made again to compare
    std::uint64_t chunks;          // reads of that size in the work
  } faulted[] = {{0, kBlockRead, 256}, {1, kBlockRead, 113}, {2, 0, 0}};
  for (const auto& f : faulted) {
    const Case& c = cases[f.index];
    const Measure& base = clean[f.index];
    const std::string fault = "drop-reply=" + std::to_string(base.workStart + base.workExchanges / 2);
    std::vector<Measure> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(RunOnce(c, fault));
    const Measure m = Median(runs);
    allGood = allGood && m.ok;
    // The serial read's second read is a new READ set-up (the routine, the port, the command and
    // the address, as at the start of the work) and one byte.
    const std::uint64_t secondRead = f.chunks ? f.chunkExchanges : serialBegin + 2 + kWordWrite;
    const double secondMs = 1000.0 * (f.chunks ? base.modelledSeconds / static_cast<double>(f.chunks)
                                               : base.setUpSeconds +
                                                     base.modelledSeconds / static_cast<double>(base.workExchanges) * 2);
    std::printf("%-32s %12.2f %12.2f %12.2f %10lld %14llu %14.1f %s\n", c.name, base.modelledSeconds,
                m.modelledSeconds, m.modelledSeconds - base.modelledSeconds,
                static_cast<long long>(m.runExchanges) - static_cast<long long>(base.runExchanges),
                static_cast<unsigned long long>(secondRead), secondMs, m.ok ? "" : "  <-- CHECK (not Ok)");
  }
  return allGood ? 0 : 1;
}
