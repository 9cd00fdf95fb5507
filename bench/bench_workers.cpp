// The six workers on a virtual EDC16 ECU (family-1: MPC555, Am29BL802C on EDC16 data lines,
// 4 KB serial EEPROM): wall time against the modelled hardware time, and the round trips of each
// worker's own work (from its title to its time line) against what its sequences need.
// Each case runs five times on a fresh ECU; the median wall time is printed.
// Goal: wall time under 5% of the modelled time; round trips exactly as counted below.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testkit/WorkerRig.h"
#include "workers/StartOperations.h"

namespace {

using namespace quorix;
using namespace quorix::testing;

// Exchanges of the BDM primitives: one frame, one reply.
constexpr std::uint64_t kWordWrite = 5;  // mfspr r2 + address, mfspr r3 + value, store
constexpr std::uint64_t kWordRead = 5;   // mfspr r2 + address, load, mtspr, nop
constexpr std::uint64_t kBlockRead = 4;  // mfspr r2 + address, block command, nop

struct Measure {
  double wallSeconds = 0;
  double modelledSeconds = 0;
  std::uint64_t workRoundTrips = 0;  // title .. time line
  std::uint64_t runRoundTrips = 0;   // the whole run, reconnection included
  std::uint64_t expected = 0;
  bool ok = false;
};

struct Case {
  const char* name;
  bool (*start)(TUsb2bdm&);
  std::function<void(WorkerRig&)> setup;
  const char* title;
  // Round trips the work needs, given the finished rig (erase polls depend on the chip's timing);
  // 0: not checked.
  std::function<std::uint64_t(WorkerRig&)> expectedWork;
};

Measure RunOnce(const Case& c) {
  WorkerRig rig(kMpc555Edc16);
  Measure m;
  if (!rig.Connect()) return m;
  rig.Usb().SaveToOwnFile = false;
  c.setup(rig);
  std::uint64_t atTitle = 0, atTime = 0;
  rig.Events().onText = [&](const std::string& text) {
    if (text == c.title) atTitle = rig.Link().Counters().roundTrips;
    if (text.rfind("Total time", 0) == 0) atTime = rig.Link().Counters().roundTrips;
  };
  const std::uint64_t before = rig.Link().Counters().roundTrips;
  const auto wallStart = std::chrono::steady_clock::now();
  const bool ran = rig.Run(c.start, std::chrono::seconds(600));
  m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  m.modelledSeconds = static_cast<double>(rig.RunMicros()) / 1e6;
  m.workRoundTrips = atTime - atTitle;
  m.runRoundTrips = rig.Link().Counters().roundTrips - before;
  const auto log = rig.LogSinceRun();
  m.ok = ran && !log.empty() && log.back() == "OK";
  m.expected = c.expectedWork ? c.expectedWork(rig) : 0;
  return m;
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
      {"external read", StartSaveExtFlash, [](WorkerRig&) {}, "Reading Am29BL802C...", fixed(extRead)},
      {"internal read", StartSaveIntFlash, [](WorkerRig&) {}, "Reading Internal Flash ...", fixed(intRead)},
      {"serial read", StartSaveSerial, [](WorkerRig&) {}, "Reading Serial EEPROM...", fixed(serialRead)},
      {"external program, image equal", StartProgramExtFlash, [](WorkerRig& r) { r.Usb().Data = r.ExternalView(); },
       "Programming Am29BL802C...", fixed(extSame)},
      {"external program, 2 sectors", StartProgramExtFlash,
       [](WorkerRig& r) {
         auto image = r.ExternalView();
         Flip(image, {0x4000 + 3, 0x20000 + 5});
         r.Usb().Data = image;
       },
       "Programming Am29BL802C...", extTwoSectors},
      {"internal program, 2 blocks", StartProgramIntFlash,
       [](WorkerRig& r) {
         auto image = r.Ecu().InternalFlashImage();
         Flip(image, {0x8000 + 3, 0x40000 + 5});
         r.Usb().Data = image;
       },
       "Programming Internal Flash ...", nullptr},
      {"serial program", StartProgramSerial,
       [](WorkerRig& r) {
         auto image = r.Eeprom();
         for (auto& b : image) b = static_cast<std::uint8_t>(b ^ 0x5A);
         r.Usb().Data = image;
       },
       "Programming Serial EEPROM...", nullptr},
  };

  std::printf("%-32s %10s %12s %7s %12s %12s %10s\n", "case", "wall s", "modelled s", "wall %", "work trips",
              "expected", "run trips");
  bool allGood = true;
  for (const Case& c : cases) {
    std::vector<Measure> runs;
    for (int i = 0; i < 5; ++i) runs.push_back(RunOnce(c));
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.wallSeconds < b.wallSeconds; });
    const Measure& m = runs[runs.size() / 2];
    const double share = 100.0 * m.wallSeconds / m.modelledSeconds;
    const bool tripsOk = !c.expectedWork || m.workRoundTrips == m.expected;
    const bool good = m.ok && share < 5.0 && tripsOk;
    allGood = allGood && good;
    std::printf("%-32s %10.3f %12.2f %6.2f%% %12llu %12s %10llu %s\n", c.name, m.wallSeconds, m.modelledSeconds, share,
                static_cast<unsigned long long>(m.workRoundTrips),
                c.expectedWork ? std::to_string(m.expected).c_str() : "-",
                static_cast<unsigned long long>(m.runRoundTrips), good ? "" : "  <-- CHECK");
  }
  return allGood ? 0 : 1;
}
