#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/adapter/Hc11Core.h"
#include "testkit/HostRoutines.h"

namespace quorix::sim::test {
namespace {

using testing::AllRoutines;
using testing::Hex;

// Registers at 0x1000 as plain bytes; 0xB6A3 ends the run; nothing else exists.
class PlainBus final : public Hc11Bus {
public:
  std::array<std::uint8_t, 64> regs{};
  std::uint8_t ReadRegister(std::uint8_t offset) override { return regs[offset]; }
  void WriteRegister(std::uint8_t offset, std::uint8_t value) override { regs[offset] = value; }
  FirmwareAction CallFirmware(std::uint16_t address, Hc11Core&) override {
    return address == 0xB6A3 ? FirmwareAction::kMonitor : FirmwareAction::kHang;
  }
};

struct Program {
  const char* name;
  const char* code;  // at 0x0100, followed by JMP 0xB6A3
  std::uint8_t a, b;
  std::uint16_t x, y;
  std::uint8_t ccrMask, ccr;  // flags checked
  std::uint64_t cycles;       // including the final JMP (3)
};

class Hc11Programs : public ::testing::TestWithParam<Program> {};

TEST_P(Hc11Programs, EndsWithRegistersFlagsAndCycles) {
  const Program& p = GetParam();
  PlainBus bus;
  Hc11Core cpu(bus);
  std::vector<std::uint8_t> code = Hex(p.code);
  for (std::uint8_t b : Hex("7E B6 A3")) code.push_back(b);
  std::copy(code.begin(), code.end(), cpu.Ram() + 0x100);
  cpu.Regs().pc = 0x100;
  cpu.Regs().x = 0x1000;
  ASSERT_EQ(cpu.Run(1000000), Hc11Stop::kMonitor);
  const auto& r = cpu.Regs();
  EXPECT_EQ(r.a, p.a);
  EXPECT_EQ(r.b, p.b);
  EXPECT_EQ(r.x, p.x);
  EXPECT_EQ(r.y, p.y);
  EXPECT_EQ(r.ccr & p.ccrMask, p.ccr) << "ccr " << std::hex << int(r.ccr);
  EXPECT_EQ(cpu.Cycles(), p.cycles);
}

constexpr std::uint8_t C = Hc11Core::kFlagC, V = Hc11Core::kFlagV, Z = Hc11Core::kFlagZ, N = Hc11Core::kFlagN,
                       H = Hc11Core::kFlagH;

INSTANTIATE_TEST_SUITE_P(
    Instructions, Hc11Programs,
    ::testing::Values(
        // ldaa #0x7F; adda #1: signed overflow, half carry
        Program{"add_overflow", "86 7F 8B 01", 0x80, 0, 0x1000, 0, N | Z | V | C | H, N | V | H, 2 + 2 + 3},
        // ldaa #0x10; suba #0x20: borrow
        Program{"sub_borrow", "86 10 80 20", 0xF0, 0, 0x1000, 0, N | Z | V | C, N | C, 7},
        // ldab #5; decb; bne -3 loop: 5 x (2 + 3)
        Program{"decb_loop", "C6 05 5A 26 FD", 0, 0, 0x1000, 0, Z, Z, 2 + 5 * 5 + 3},
        // ldy #3; dey; bne: the delay loop of the line routines
        Program{"dey_loop", "18 CE 00 03 18 09 26 FC", 0, 0, 0x1000, 0, Z, Z, 4 + 3 * 7 + 3},
        // The same from Y = 0: 65536 passes
        Program{"dey_loop_from_zero", "18 CE 00 00 18 09 26 FC", 0, 0, 0x1000, 0, Z, Z, 4 + 65536 * 7 + 3},
        // ldx #2; dex; bne, and ldaa #0x81; deca; bne: V is left clear, N clear, Z set
        Program{"dex_loop", "CE 00 02 09 26 FD", 0, 0, 0, 0, Z, Z, 3 + 2 * 6 + 3},
        Program{"deca_loop", "86 81 0B 4A 26 FD", 0, 0, 0x1000, 0, N | Z | V, Z, 2 + 2 + 0x81 * 5 + 3},
        // ldy #0x00FF; iny; cpy #0x0100; beq over ldaa #1: the pointer loop of the routines
        Program{"iny_cpy_beq", "18 CE 00 FF 18 08 18 8C 01 00 27 02 86 01", 0, 0, 0x1000, 0x0100, N | Z | V | C, Z,
                4 + 4 + 5 + 3 + 3},
        // ldaa #0x80 then cpy #0x0200 with Y below: borrow and negative; bne taken
        Program{"cpy_borrow_bne", "86 80 18 8C 02 00 26 00", 0x80, 0, 0x1000, 0, N | Z | V | C, N | C, 2 + 5 + 3 + 3},
        // ldd #0x1234; xgdx; ldx: exchange D and X
        Program{"xgdx", "CC 12 34 8F", 0x10, 0x00, 0x1234, 0, 0, 0, 3 + 3 + 3},
        // ldaa #0x81; asla; rola: carry out then in
        Program{"shift_rotate", "86 81 48 49", 0x05, 0, 0x1000, 0, C | N, 0, 2 + 2 + 2 + 3},
        // lsra from 1: carry set, zero
        Program{"lsr", "86 01 44", 0, 0, 0x1000, 0, C | Z | N | V, C | Z | V, 2 + 2 + 3},
        // bset 0x04,x #0x02 then brset 0x04,x #0x02 taken over ldaa #1
        Program{"bset_brset", "1C 04 02 1E 04 02 02 86 01", 0, 0, 0x1000, 0, 0, 0, 7 + 7 + 3},
        // brclr not taken: ldaa #1 runs
        Program{"brclr_not_taken", "1C 04 02 1F 04 02 02 86 01", 1, 0, 0x1000, 0, 0, 0, 7 + 7 + 2 + 3},
        // ldy #0x0180; ldaa 2,y via 0x18 prefix (RAM is zero)
        Program{"ldaa_indexed_y", "18 CE 01 80 18 A6 02", 0, 0, 0x1000, 0x0180, Z, Z, 4 + 5 + 3},
        // staa/ldab through the direct page
        Program{"direct_page", "86 5A 97 40 D6 40", 0x5A, 0x5A, 0x1000, 0, 0, 0, 2 + 3 + 3 + 3},
        // bsr to an rts: 6 + 5, skipping the rts with bra
        Program{"bsr_rts", "8D 02 20 03 86 07 39 C6 09", 0x07, 0x09, 0x1000, 0, 0, 0, 6 + 2 + 5 + 3 + 2 + 3},
        // jsr extended into RAM, pshx/pulx round trip
        Program{"jsr_pshx_pulx", "BD 01 05 20 06 3C CE 00 00 38 39", 0, 0, 0x1000, 0, 0, 0, 6 + 4 + 3 + 5 + 5 + 3 + 3},
        // cpd via the 0x1A page, cpx via 0xCD (ldx 0,y)
        Program{"cpd_page3", "CC 12 34 1A 83 12 34", 0x12, 0x34, 0x1000, 0, Z | C, Z, 3 + 5 + 3},
        Program{"ldx_indexed_y", "18 CE 10 00 CD EE 04", 0, 0, 0x0000, 0x1000, Z, Z, 4 + 6 + 3},
        // mul 0x10 * 0x10
        Program{"mul", "86 10 C6 10 3D", 0x01, 0x00, 0x1000, 0, C, 0, 2 + 2 + 10 + 3},
        // idiv 100 / 7: quotient in X, remainder in D
        Program{"idiv", "CC 00 64 CE 00 07 02", 0x00, 0x02, 14, 0, C | Z, 0, 3 + 3 + 41 + 3},
        // daa: 0x19 + 0x28 = 0x47 in BCD
        Program{"daa", "86 19 8B 28 19", 0x41 + 6, 0, 0x1000, 0, C, 0, 2 + 2 + 2 + 3},
        // inc/clr/tst on memory ff,x (register block as RAM here)
        Program{"rmw_indexed", "6C 10 6C 10 E6 10 6F 10 6D 10", 0, 2, 0x1000, 0, Z | N, Z, 6 + 6 + 4 + 6 + 6 + 3},
        // aby and tsy
        Program{"aby_tsy", "C6 03 18 3A 18 30", 0, 3, 0x1000, 0x0100, 0, 0, 2 + 4 + 4 + 3}),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

TEST(Hc11Core, UnknownOpcodeStopsTheRun) {
  PlainBus bus;
  Hc11Core cpu(bus);
  const auto code = Hex("86 01 41 86 02");
  std::copy(code.begin(), code.end(), cpu.Ram() + 0x100);
  cpu.Regs().pc = 0x100;
  EXPECT_EQ(cpu.Run(1000), Hc11Stop::kUnknownOpcode);
  EXPECT_EQ(cpu.Regs().a, 1);
}

TEST(Hc11Core, EndlessLoopStopsAtTheBudget) {
  PlainBus bus;
  Hc11Core cpu(bus);
  const auto code = Hex("20 FE");  // bra *
  std::copy(code.begin(), code.end(), cpu.Ram() + 0x100);
  cpu.Regs().pc = 0x100;
  EXPECT_EQ(cpu.Run(3000), Hc11Stop::kBudget);
  EXPECT_GE(cpu.Cycles(), 3000u);
  EXPECT_LT(cpu.Cycles(), 3010u);
}

TEST(Hc11Core, WaitAndJumpsOutOfRamHang) {
  for (const char* code : {"3E", "3F", "7E C0 00"}) {
    PlainBus bus;
    Hc11Core cpu(bus);
    const auto bytes = Hex(code);
    std::copy(bytes.begin(), bytes.end(), cpu.Ram() + 0x100);
    cpu.Regs().pc = 0x100;
    cpu.Regs().ccr = 0;  // S clear: STOP would stop the clock too
    EXPECT_EQ(cpu.Run(1000), Hc11Stop::kHung) << code;
  }
}

// ---- the decoder against the GNU disassembler ----

std::string Objdump() {
#ifndef _WIN32  // a Linux tool: under Wine its path may show, but it cannot be run
  for (const char* path : {"/usr/bin/m68hc11-objdump", "/usr/local/bin/m68hc11-objdump"}) {
    if (std::ifstream(path).good()) return path;
  }
#endif
  return {};
}

// Address -> "mnemonic operands" as the disassembler prints them.
std::map<unsigned, std::string> Disassemble(const std::string& tool, const std::vector<std::uint8_t>& bytes,
                                            unsigned vma) {
  // Tests run as parallel processes: one file per process and test.
  const std::string file = ::testing::TempDir() + "hc11_decode_" + std::to_string(getpid()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string cmd = tool + " -D -b binary -m m68hc11 --adjust-vma=" + std::to_string(vma) + " " + file;
  std::map<unsigned, std::string> out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    const auto colon = s.find(":\t");
    if (colon == std::string::npos) continue;
    unsigned address = 0;
    if (std::sscanf(s.substr(0, colon).c_str(), "%x", &address) != 1) continue;
    std::string rest = s.substr(colon + 2);
    const auto tab = rest.find('\t');  // after the hex bytes
    if (tab == std::string::npos) continue;
    rest = rest.substr(tab + 1);
    std::string text;
    for (char c : rest) {
      if (c == '\n') break;
      text += c == '\t' ? ' ' : c;
    }
    out[address] = text;
  }
  pclose(pipe);
  std::remove(file.c_str());
  return out;
}

TEST(Hc11Decoder, EveryOpcodeMatchesTheGnuDisassembler) {
  const std::string tool = Objdump();
  if (tool.empty()) GTEST_SKIP() << "m68hc11-objdump not installed";
  // One 8-byte slot per opcode: [prefix] op 12 34 56, then NOPs, so every slot starts aligned.
  const std::uint8_t prefixes[] = {0x00, 0x18, 0x1A, 0xCD};
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t prefix : prefixes) {
    for (unsigned op = 0; op < 256; ++op) {
      std::vector<std::uint8_t> slot;
      if (prefix) slot.push_back(prefix);
      slot.insert(slot.end(), {static_cast<std::uint8_t>(op), 0x12, 0x34, 0x56});
      slot.resize(8, 0x01);
      bytes.insert(bytes.end(), slot.begin(), slot.end());
    }
  }
  const auto theirs = Disassemble(tool, bytes, 0);
  int compared = 0;
  for (unsigned slot = 0; slot < bytes.size() / 8; ++slot) {
    const unsigned address = slot * 8;
    const std::uint8_t* at = bytes.data() + address;
    if (at[0] == 0x00) continue;  // TEST: only in the factory test mode (the tool shows the HC12 BGND)
    auto it = theirs.find(address);
    ASSERT_NE(it, theirs.end()) << "slot " << slot << " not aligned in the disassembly";
    const std::string mine = Hc11Core::Disassemble(at, static_cast<std::uint16_t>(address));
    if (it->second.rfind(".byte", 0) == 0) {
      EXPECT_EQ(mine, "") << "slot " << slot << ": not an HC11 instruction";
    } else {
      EXPECT_EQ(mine, it->second) << "slot " << slot;
    }
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

TEST(Hc11Decoder, AdapterRoutinesDecodeLikeTheGnuDisassembler) {
  const std::string tool = Objdump();
  if (tool.empty()) GTEST_SKIP() << "m68hc11-objdump not installed";
  for (const auto& [name, code] : AllRoutines()) {
    const auto theirs = Disassemble(tool, code, 0x100);
    unsigned offset = 0;
    while (offset < code.size()) {
      std::uint8_t window[8] = {};
      for (unsigned i = 0; i < 8 && offset + i < code.size(); ++i) window[i] = code[offset + i];
      const auto address = static_cast<std::uint16_t>(0x100 + offset);
      const Hc11Decoded d = Hc11Core::Decode(window);
      ASSERT_NE(d.info.mode, Hc11Mode::kIllegal) << name << " at " << std::hex << address;
      auto it = theirs.find(address);
      ASSERT_NE(it, theirs.end()) << name << ": no instruction starts at " << std::hex << address;
      EXPECT_EQ(Hc11Core::Disassemble(window, address), it->second) << name;
      offset += d.length;
    }
    EXPECT_EQ(offset, code.size()) << name;
  }
}

}  // namespace
}  // namespace quorix::sim::test
