// The fault campaign: quorix-cli over every fault the simulator injects x every job, at a few
// points of the job. Each run ends either Ok with the right memory, or Failed with the output
// file left as it was and the virtual ECU holding, outside the blocks the run announced it would
// erase or write, what it held before. A sweep of single transient faults over read-ecu and
// write-ecu counts how many runs recover.

#include <fstream>
#include <regex>

#include "cli/CliRun.h"

namespace quorix::testing {
namespace {

constexpr std::uint8_t kSentinel = 0x5C;  // what an output file holds before the run

struct Job {
  const char* name;
  std::vector<std::string> args;  // after the adapter options
  const char* output;             // file a read writes; nullptr for writes and identify
  const char* memory;             // the virtual ECU's file a write changes; nullptr for reads
  const char* wanted;             // what that memory must hold after an Ok write
};

std::vector<Job> Jobs() {
  return {
      {"Identify", {"identify"}, nullptr, nullptr, nullptr},
      {"ReadExt", {"--yes", "read-ext", "out.bin"}, "out.bin", nullptr, nullptr},
      {"ReadInt", {"--yes", "read-int", "out.mpc"}, "out.mpc", nullptr, nullptr},
      {"ReadEeprom", {"--yes", "read-eeprom", "out.e2p"}, "out.e2p", nullptr, nullptr},
      {"ReadEcu", {"--yes", "read-ecu", "out.ktr"}, "out.ktr", nullptr, nullptr},
      {"WriteExt", {"--yes", "write-ext", "new-ext.bin"}, nullptr, "ext.bin", "new-ext.bin"},
      {"WriteInt", {"--yes", "write-int", "new-int.mpc"}, nullptr, "int.mpc", "new-int.mpc"},
      {"WriteEeprom", {"--yes", "write-eeprom", "new.e2p"}, nullptr, "eeprom.e2p", "new.e2p"},
      {"WriteEcu", {"--yes", "write-ecu", "new.ktr"}, nullptr, "ext.bin", "new-ext.bin"},
  };
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CliFaultCampaign : public CliTest {
protected:
  // before/: the virtual ECU's memories; new-*: one changed block in each; new.ktr: an ECU file
  // with the changed external flash.
  void Prepare() {
    ASSERT_EQ(Run(Concat(kSim, {"--sim-save-dir", "before", "identify"})).status, 0);
    auto ext = Bytes("before/ext.bin");
    ext[0x30010] ^= 0xA5;
    ASSERT_TRUE(SaveFileSafely(Path("new-ext.bin"), ext).ok);
    auto in = Bytes("before/int.mpc");
    in[0x10009] ^= 0xFF;
    ASSERT_TRUE(SaveFileSafely(Path("new-int.mpc"), in).ok);
    auto e2p = Bytes("before/eeprom.e2p");
    e2p[0x123] ^= 0x3C;
    ASSERT_TRUE(SaveFileSafely(Path("new.e2p"), e2p).ok);
    ASSERT_EQ(Run(Concat(kSim, {"--sim-ext", "new-ext.bin", "read-ecu", "new.ktr"})).status, 0);
  }

  void PlantOutput(const char* output) {
    if (output) {
      ASSERT_TRUE(SaveFileSafely(Path(output), std::vector<std::uint8_t>(100, kSentinel)).ok);
    }
  }

  // Exchanges of a fault-free run of the job: the adapter writes in its trace.
  std::size_t Exchanges(const Job& job) {
    PlantOutput(job.output);
    const CliResult r = Run(Concat(Concat(kSim, {"--trace", "trace.txt"}), job.args));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream trace(ReadText(Path("trace.txt")));
    std::size_t writes = 0;
    for (std::string line; std::getline(trace, line);) writes += line.find(" FT_Write(") != std::string::npos;
    return writes;
  }

  // The external flash of an ECU file, as export writes it.
  std::vector<std::uint8_t> ExportedExt(const std::string& ktr) {
    std::filesystem::remove(Path("exported.bin"));
    if (Run({"export", ktr, "--ext", "exported.bin"}).status != 0) return {};
    return Bytes("exported.bin");
  }

  enum class Outcome { Ok, Failed, Wrong };

  // Runs the job with `fault` and judges it; `why` says what was wrong.
  Outcome RunWith(const Job& job, const std::string& fault, std::string& why) {
    std::filesystem::remove_all(Path("after"));
    PlantOutput(job.output);
    const CliResult r =
        Run(Concat(Concat(kSim, {"--sim-fault", fault, "--sim-save-dir", "after"}), job.args));
    const auto lines = r.Lines();
    why = fault + ": status " + std::to_string(r.status) + "\n" + r.out + r.err;
    // Reads and identify leave the ECU's memories as they were, whatever happened.
    for (const char* name : {"ext.bin", "int.mpc", "eeprom.e2p"})
      if (!job.memory && Bytes(std::string("after/") + name) != Bytes(std::string("before/") + name)) {
        why += "\n" + std::string(name) + " changed";
        return Outcome::Wrong;
      }
    if (r.status == 0) {
      if (job.output) {
        const std::string out = job.output;
        const bool right = out == "out.ktr" ? ExportedExt("out.ktr") == Bytes("before/ext.bin")
                                            : Bytes(out) == Bytes("before/" + std::string(out == "out.bin"   ? "ext.bin"
                                                                                          : out == "out.mpc" ? "int.mpc"
                                                                                                             : "eeprom.e2p"));
        if (!right) return Outcome::Wrong;
      }
      if (job.memory && Bytes(std::string("after/") + job.memory) != Bytes(job.wanted)) return Outcome::Wrong;
      return Outcome::Ok;
    }
    if (r.status != 1) return Outcome::Wrong;
    // Failed: said so, the output file as it was, and the memory changed only in announced blocks.
    static const std::regex errorLine(".*\\(E[0-9][0-9]\\).*|Failed|Write Protection Enabled");
    if (std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return std::regex_match(l, errorLine); })) {
      why += "\nno Failed line";
      return Outcome::Wrong;
    }
    if (job.output && Bytes(job.output) != std::vector<std::uint8_t>(100, kSentinel)) {
      why += "\noutput file touched";
      return Outcome::Wrong;
    }
    if (job.memory) {
      const auto before = Bytes(std::string("before/") + job.memory);
      const auto after = Bytes(std::string("after/") + job.memory);
      const auto wanted = Bytes(job.wanted);
      if (after.size() != before.size()) return Outcome::Wrong;
      std::vector<std::uint32_t> announced;
      static const std::regex block("^(Erasing|Writing) Block at: 0x([0-9A-F]+)$");
      for (const auto& line : lines)
        if (std::smatch m; std::regex_match(line, m, block)) announced.push_back(std::stoul(m[2], nullptr, 16));
      const std::uint32_t base = std::string(job.memory) == "ext.bin" ? 0x800000 : 0;
      for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i] || after[i] == wanted[i]) continue;
        // A byte neither old nor new lies in a block the run announced (the largest is 128 KB).
        const std::uint32_t address = base + static_cast<std::uint32_t>(i);
        const bool inAnnounced = std::any_of(announced.begin(), announced.end(), [&](std::uint32_t a) {
          return address >= a && address < a + 0x20000;
        });
        if (!inAnnounced) {
          why += "\nbyte " + std::to_string(i) + " changed outside the announced blocks";
          return Outcome::Wrong;
        }
      }
    }
    return Outcome::Failed;
  }
};

class EveryFaultOnEveryJob : public CliFaultCampaign, public ::testing::WithParamInterface<Job> {};

TEST_P(EveryFaultOnEveryJob, EndsOkWithTheRightMemoryOrFailedWithNothingLost) {
  const Job& job = GetParam();
  Prepare();
  const std::size_t n = Exchanges(job);
  ASSERT_GT(n, 10u);
  const std::vector<std::string> faults = {
      "drop-reply=" + std::to_string(n / 3),
      "drop-reply=" + std::to_string(2 * n / 3),
      "corrupt-reply=" + std::to_string(n / 2),
      "late-reply=" + std::to_string(n / 2) + ":300",
      "power-cut=" + std::to_string(n / 2),
      "silent",
      "no-debug",
      "erase-stuck",
      "weak-bits",
      "eeprom-protected",
  };
  for (const std::string& fault : faults) {
    std::string why;
    const Outcome outcome = RunWith(job, fault, why);
    EXPECT_NE(outcome, Outcome::Wrong) << why;
    // A fault that persists through a write of that memory never ends Ok.
    // (identify's exit status after a failed information read is another matter)
    const bool persists = job.output != nullptr || job.memory != nullptr;
    const bool fails = fault == "silent" || fault == "no-debug" || fault.rfind("power-cut", 0) == 0 ||
                          (fault == "erase-stuck" && job.memory && std::string(job.memory) != "eeprom.e2p") ||
                          (fault == "eeprom-protected" && job.memory && std::string(job.memory) == "eeprom.e2p");
    if (persists && fails) {
      EXPECT_EQ(outcome, Outcome::Failed) << why;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Campaign, EveryFaultOnEveryJob, ::testing::ValuesIn(Jobs()),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults seen in the field, each once: a reply lost in the external flash's block loop of read-ecu
// (the block was read from a wrong pointer and the run ended Ok), and one lost during the erase of a
// changed internal flash block (left all 0xFF, neither old nor new, by a retry that always failed).
TEST_F(CliFaultCampaign, FieldCasesEndOkRightOrFailedWithNothingLost) {
  Prepare();
  auto in = Bytes("before/int.mpc");
  in[0x8010] ^= 0x5A;
  ASSERT_TRUE(SaveFileSafely(Path("new-int.mpc"), in).ok);
  const struct {
    Job job;
    std::vector<std::string> faults;
  } cases[] = {
      {Jobs()[4], {"drop-reply=1057"}},
      // Block 0x8000's erase lies between exchanges 1100 and 1750 on family-2.
      {Jobs()[6], {"drop-reply=1150", "drop-reply=1450", "drop-reply=1700", "corrupt-reply=1400",
                   "late-reply=1250:300", "late-reply=1500:3000"}},
  };
  for (const auto& c : cases) {
    for (const std::string& fault : c.faults) {
      std::string why;
      EXPECT_NE(RunWith(c.job, fault, why), Outcome::Wrong) << why;
    }
  }
}

// The serial EEPROM's status says whether it may be written; a damaged reply inside it once read
// as write-protected and ended the write. One reading that rules writing out no longer decides.
TEST_F(CliFaultCampaign, ADamagedStatusReadDoesNotEndAnEepromWriteAsProtected) {
  Prepare();
  // On family-2 the status read before the first page lies at exchange 1372.
  std::string why;
  EXPECT_EQ(RunWith(Jobs()[7], "corrupt-reply=1372", why), Outcome::Ok) << why;
  EXPECT_EQ(why.find("Write Protection Enabled"), std::string::npos) << why;
}

// One lost or damaged reply at evenly spread points of read-ecu and write-ecu: how many runs
// recover (printed), at least 95 %, and none ends Ok with the wrong memory.
class TransientSweep : public CliFaultCampaign, public ::testing::WithParamInterface<Job> {};

TEST_P(TransientSweep, AtLeast95PercentRecoverAndNoneEndsOkWrong) {
  const Job& job = GetParam();
  Prepare();
  const std::size_t n = Exchanges(job);
  constexpr std::size_t kPoints = 15;
  std::size_t ok = 0, failed = 0, runs = 0;
  for (const char* kind : {"drop-reply=", "corrupt-reply="}) {
    for (std::size_t p = 0; p < kPoints; ++p) {
      const std::size_t at = 1 + (n - 1) * p / kPoints + (kind[0] == 'c' ? n / (2 * kPoints) : 0);
      std::string why;
      const Outcome outcome = RunWith(job, kind + std::to_string(at), why);
      ++runs;
      ASSERT_NE(outcome, Outcome::Wrong) << why;
      (outcome == Outcome::Ok ? ok : failed)++;
      if (outcome == Outcome::Failed) std::cout << "not recovered: " << kind << at << "\n";
    }
  }
  std::cout << job.name << ": " << ok << " of " << runs << " runs with one transient fault ended Ok with the right "
            << "memory, " << failed << " Failed, 0 Ok with wrong memory (" << n << " exchanges)\n";
  EXPECT_GE(ok * 100, runs * 95);
}

INSTANTIATE_TEST_SUITE_P(Sweep, TransientSweep,
                         ::testing::Values(Jobs()[4], Jobs()[8]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::testing
