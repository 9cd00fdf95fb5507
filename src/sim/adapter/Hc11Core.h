#pragma once
// The adapter's 68HC11 (E-series memory map): 512 bytes of internal RAM at 0x0000 (the routine
// buffer is its upper half, 0x0100..0x01FF), the 64-byte register block at 0x1000 and the
// firmware in the on-chip EEPROM at 0xB600. Only RAM holds code the model can execute; reaching
// a firmware address hands control to the bus (the firmware entry points are hooks).
// Cycle counts are E-clock cycles of the real part.

#include <array>
#include <cstdint>
#include <string>

namespace quorix::sim {

class Hc11Core;

// What a firmware entry point did with the call.
enum class FirmwareAction : std::uint8_t {
  kReturn,   // the entry returned with RTS to its caller
  kMonitor,  // control went back to the command loop: the routine is finished
  kHang,     // the firmware never comes back (waits forever on a peripheral)
};

// The world outside the RAM: the register block and the firmware entry points.
class Hc11Bus {
public:
  virtual ~Hc11Bus() = default;
  virtual std::uint8_t ReadRegister(std::uint8_t offset) = 0;
  virtual void WriteRegister(std::uint8_t offset, std::uint8_t value) = 0;
  // Execution reached `address` outside RAM. The bus may change registers and add cycles.
  virtual FirmwareAction CallFirmware(std::uint16_t address, Hc11Core& cpu) = 0;
};

// Why Run stopped.
enum class Hc11Stop : std::uint8_t {
  kMonitor,        // the routine handed back to the firmware's command loop
  kUnknownOpcode,  // an opcode the HC11 does not have (the illegal-opcode trap)
  kBudget,         // still running when the cycle budget ran out
  kHung,           // the firmware or the CPU waits for something that never comes
};

// Addressing modes as the instruction encodings use them.
enum class Hc11Mode : std::uint8_t {
  kIllegal,
  kInherent,
  kImm8,
  kImm16,
  kDirect,
  kExtended,
  kIndexed,  // ff,X or ff,Y (the index register depends on the prefix)
  kRelative,
  kBitDirect,      // BSET/BCLR dd mm
  kBitIndexed,     // BSET/BCLR ff,X mm
  kBranchDirect,   // BRSET/BRCLR dd mm rr
  kBranchIndexed,  // BRSET/BRCLR ff,X mm rr
};

struct Hc11OpInfo {
  const char* name = nullptr;
  Hc11Mode mode = Hc11Mode::kIllegal;
  std::uint8_t cycles = 0;
};

// One decoded instruction: total length with prefix, the table entry, and whether its ff,X-style
// operand indexes Y.
struct Hc11Decoded {
  unsigned length = 1;
  Hc11OpInfo info;
  bool indexY = false;
};

class Hc11Core {
public:
  static constexpr std::uint16_t kRamSize = 0x200;
  static constexpr std::uint16_t kRegisterBase = 0x1000;
  static constexpr std::uint8_t kFlagC = 0x01, kFlagV = 0x02, kFlagZ = 0x04, kFlagN = 0x08, kFlagI = 0x10,
                                kFlagH = 0x20, kFlagX = 0x40, kFlagS = 0x80;

  struct Registers {
    std::uint8_t a = 0, b = 0, ccr = kFlagS | kFlagX | kFlagI;
    std::uint16_t x = 0, y = 0, sp = 0x00FF, pc = 0;
  };

  explicit Hc11Core(Hc11Bus& bus);

  Registers& Regs() { return r_; }
  std::uint8_t* Ram() { return ram_.data(); }
  std::uint64_t Cycles() const { return cycles_; }
  void AddCycles(std::uint64_t n) { cycles_ += n; }
  void ResetCycles() { cycles_ = 0; }

  // RAM answers at once; the register block goes to the bus.
  std::uint8_t Read8(std::uint16_t address) { return address < kRamSize ? ram_[address] : ReadOutsideRam(address); }
  void Write8(std::uint16_t address, std::uint8_t value) {
    if (address < kRamSize)
      ram_[address] = value;
    else
      WriteOutsideRam(address, value);
  }
  void Push8(std::uint8_t value) {
    Write8(r_.sp, value);
    r_.sp = static_cast<std::uint16_t>(r_.sp - 1);
  }
  std::uint8_t Pull8() {
    r_.sp = static_cast<std::uint16_t>(r_.sp + 1);
    return Read8(r_.sp);
  }

  // Executes from the current PC until the routine hands back to the monitor, hangs, meets an
  // unknown opcode or has used `cycleBudget` cycles (counted from the cycle counter's value now).
  Hc11Stop Run(std::uint64_t cycleBudget);

  // Decodes the instruction at `bytes` (up to 5 bytes are looked at).
  static Hc11Decoded Decode(const std::uint8_t* bytes);
  // The decoded instruction in the GNU disassembler's text form, e.g. "brset 0x29,x, #0x80, 0x0x10c".
  static std::string Disassemble(const std::uint8_t* bytes, std::uint16_t address);

private:
  std::uint8_t ReadOutsideRam(std::uint16_t address);
  void WriteOutsideRam(std::uint16_t address, std::uint8_t value);
  std::uint16_t Read16(std::uint16_t address) {
    return static_cast<std::uint16_t>((Read8(address) << 8) | Read8(static_cast<std::uint16_t>(address + 1)));
  }
  void Write16(std::uint16_t address, std::uint16_t value) {
    Write8(address, static_cast<std::uint8_t>(value >> 8));
    Write8(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value));
  }
  std::uint8_t Fetch8() { return Read8(r_.pc++); }
  std::uint16_t Fetch16() {
    std::uint16_t v = Read16(r_.pc);
    r_.pc = static_cast<std::uint16_t>(r_.pc + 2);
    return v;
  }
  // Executes one instruction whose first opcode byte is at PC; false for an unknown opcode.
  bool Step();
  // The handful of instructions the adapter's routines mostly run, without the general decoder;
  // false for any other (Step takes it).
  bool FastStep();
  // At a countdown loop (DEY/DEX/DECB/DECA then BNE back to it): runs it to its end at once when
  // that fits in the budget. True when it did.
  bool FastForwardCountdown(std::uint64_t limit);

  void SetNz8(std::uint8_t v) {
    r_.ccr = static_cast<std::uint8_t>((r_.ccr & ~(kFlagN | kFlagZ)) | ((v & 0x80) ? kFlagN : 0) | (v == 0 ? kFlagZ : 0));
  }
  void SetNz16(std::uint16_t v) {
    r_.ccr = static_cast<std::uint8_t>((r_.ccr & ~(kFlagN | kFlagZ)) | ((v & 0x8000) ? kFlagN : 0) |
                                       (v == 0 ? kFlagZ : 0));
  }
  void SetFlag(std::uint8_t flag, bool on) {
    r_.ccr = static_cast<std::uint8_t>(on ? (r_.ccr | flag) : (r_.ccr & ~flag));
  }
  inline std::uint8_t Add8(std::uint8_t a, std::uint8_t m, bool carry);
  inline std::uint8_t Sub8(std::uint8_t a, std::uint8_t m, bool borrow);
  inline std::uint16_t Add16(std::uint16_t a, std::uint16_t m);
  inline std::uint16_t Sub16(std::uint16_t a, std::uint16_t m);
  std::uint8_t ReadModifyWrite(std::uint8_t op, std::uint8_t v);
  inline bool BranchTaken(std::uint8_t op) const;
  std::uint16_t D() const { return static_cast<std::uint16_t>((r_.a << 8) | r_.b); }
  void SetD(std::uint16_t v) {
    r_.a = static_cast<std::uint8_t>(v >> 8);
    r_.b = static_cast<std::uint8_t>(v);
  }

  Hc11Bus& bus_;
  Registers r_;
  std::array<std::uint8_t, kRamSize> ram_{};
  std::uint64_t cycles_ = 0;
  bool waiting_ = false;  // WAI/STOP/SWI: nothing will wake the CPU
};

// The flag arithmetic of the hot instructions, inline.
inline std::uint8_t Hc11Core::Add8(std::uint8_t a, std::uint8_t m, bool carry) {
  const unsigned r = a + m + (carry ? 1u : 0u);
  const unsigned cbits = (a & m) | (m & ~r) | (~r & a);
  SetFlag(kFlagH, cbits & 0x08);
  SetFlag(kFlagC, cbits & 0x80);
  SetFlag(kFlagV, ((a & m & ~r) | (~a & ~m & r)) & 0x80);
  SetNz8(static_cast<std::uint8_t>(r));
  return static_cast<std::uint8_t>(r);
}

inline std::uint8_t Hc11Core::Sub8(std::uint8_t a, std::uint8_t m, bool borrow) {
  const unsigned r = static_cast<unsigned>(a - m - (borrow ? 1 : 0));
  SetFlag(kFlagC, ((~a & m) | (m & r) | (r & ~a)) & 0x80);
  SetFlag(kFlagV, ((a & ~m & ~r) | (~a & m & r)) & 0x80);
  SetNz8(static_cast<std::uint8_t>(r));
  return static_cast<std::uint8_t>(r);
}

inline std::uint16_t Hc11Core::Add16(std::uint16_t a, std::uint16_t m) {
  const unsigned r = static_cast<unsigned>(a) + m;
  SetFlag(kFlagC, r > 0xFFFF);
  SetFlag(kFlagV, ((a & m & ~r) | (~a & ~m & r)) & 0x8000);
  SetNz16(static_cast<std::uint16_t>(r));
  return static_cast<std::uint16_t>(r);
}

inline std::uint16_t Hc11Core::Sub16(std::uint16_t a, std::uint16_t m) {
  const unsigned r = static_cast<unsigned>(a) - m;
  SetFlag(kFlagC, m > a);
  SetFlag(kFlagV, ((a & ~m & ~r) | (~a & m & r)) & 0x8000);
  SetNz16(static_cast<std::uint16_t>(r));
  return static_cast<std::uint16_t>(r);
}

inline bool Hc11Core::BranchTaken(std::uint8_t op) const {
  const bool c = r_.ccr & kFlagC, z = r_.ccr & kFlagZ, n = r_.ccr & kFlagN, v = r_.ccr & kFlagV;
  switch (op & 0x0F) {
    case 0x0:
      return true;
    case 0x1:
      return false;
    case 0x2:
      return !(c || z);
    case 0x3:
      return c || z;
    case 0x4:
      return !c;
    case 0x5:
      return c;
    case 0x6:
      return !z;
    case 0x7:
      return z;
    case 0x8:
      return !v;
    case 0x9:
      return v;
    case 0xA:
      return !n;
    case 0xB:
      return n;
    case 0xC:
      return n == v;
    case 0xD:
      return n != v;
    case 0xE:
      return !z && n == v;
    default:
      return z || n != v;
  }
}

}  // namespace quorix::sim
