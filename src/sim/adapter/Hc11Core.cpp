#include "sim/adapter/Hc11Core.h"

#include <cstdio>

namespace quorix::sim {

namespace {

using M = Hc11Mode;

// Opcode pages: none, 0x18 (Y forms), 0x1A (CPD, and CPY/LDY/STY ff,X), 0xCD (CPD/CPX/LDX/STX ff,Y).
struct OpTables {
  std::array<std::array<Hc11OpInfo, 256>, 4> page{};
};

constexpr OpTables BuildTables() {
  OpTables t{};
  auto& p1 = t.page[0];
  auto& p2 = t.page[1];
  auto& p3 = t.page[2];
  auto& p4 = t.page[3];
  auto set = [](std::array<Hc11OpInfo, 256>& p, int op, const char* name, M mode, int cycles) {
    p[op] = Hc11OpInfo{name, mode, static_cast<std::uint8_t>(cycles)};
  };

  // Inherent operations.
  struct Inh {
    int op;
    const char* name;
    int cycles;
  };
  constexpr Inh inherent[] = {
      {0x01, "nop", 2},  {0x02, "idiv", 41}, {0x03, "fdiv", 41}, {0x04, "lsrd", 3}, {0x05, "asld", 3},
      {0x06, "tap", 2},  {0x07, "tpa", 2},   {0x08, "inx", 3},   {0x09, "dex", 3},  {0x0A, "clv", 2},
      {0x0B, "sev", 2},  {0x0C, "clc", 2},   {0x0D, "sec", 2},   {0x0E, "cli", 2},  {0x0F, "sei", 2},
      {0x10, "sba", 2},  {0x11, "cba", 2},   {0x16, "tab", 2},   {0x17, "tba", 2},  {0x19, "daa", 2},
      {0x1B, "aba", 2},  {0x30, "tsx", 3},   {0x31, "ins", 3},   {0x32, "pula", 4}, {0x33, "pulb", 4},
      {0x34, "des", 3},  {0x35, "txs", 3},   {0x36, "psha", 3},  {0x37, "pshb", 3}, {0x38, "pulx", 5},
      {0x39, "rts", 5},  {0x3A, "abx", 3},   {0x3B, "rti", 12},  {0x3C, "pshx", 4}, {0x3D, "mul", 10},
      {0x3E, "wai", 14}, {0x3F, "swi", 14},  {0x8F, "xgdx", 3},  {0xCF, "stop", 2},
  };
  for (const auto& i : inherent) set(p1, i.op, i.name, M::kInherent, i.cycles);
  constexpr Inh inherentY[] = {{0x08, "iny", 4},  {0x09, "dey", 4}, {0x30, "tsy", 4},  {0x35, "tys", 4},
                               {0x38, "puly", 6}, {0x3A, "aby", 4}, {0x3C, "pshy", 5}, {0x8F, "xgdy", 4}};
  for (const auto& i : inherentY) set(p2, i.op, i.name, M::kInherent, i.cycles);

  // Bit manipulation and bit branches.
  set(p1, 0x12, "brset", M::kBranchDirect, 6);
  set(p1, 0x13, "brclr", M::kBranchDirect, 6);
  set(p1, 0x14, "bset", M::kBitDirect, 6);
  set(p1, 0x15, "bclr", M::kBitDirect, 6);
  set(p1, 0x1C, "bset", M::kBitIndexed, 7);
  set(p1, 0x1D, "bclr", M::kBitIndexed, 7);
  set(p1, 0x1E, "brset", M::kBranchIndexed, 7);
  set(p1, 0x1F, "brclr", M::kBranchIndexed, 7);
  set(p2, 0x1C, "bset", M::kBitIndexed, 8);
  set(p2, 0x1D, "bclr", M::kBitIndexed, 8);
  set(p2, 0x1E, "brset", M::kBranchIndexed, 8);
  set(p2, 0x1F, "brclr", M::kBranchIndexed, 8);

  // Relative branches: always 3 cycles on the HC11.
  constexpr const char* branches[16] = {"bra", "brn", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                        "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
  for (int i = 0; i < 16; ++i) set(p1, 0x20 + i, branches[i], M::kRelative, 3);
  set(p1, 0x8D, "bsr", M::kRelative, 6);

  // Read-modify-write group: A, B, ff,X, extended, and ff,Y.
  struct Rmw {
    int lo;
    const char* a;
    const char* b;
    const char* m;
  };
  constexpr Rmw rmw[] = {{0x0, "nega", "negb", "neg"}, {0x3, "coma", "comb", "com"}, {0x4, "lsra", "lsrb", "lsr"},
                         {0x6, "rora", "rorb", "ror"}, {0x7, "asra", "asrb", "asr"}, {0x8, "asla", "aslb", "asl"},
                         {0x9, "rola", "rolb", "rol"}, {0xA, "deca", "decb", "dec"}, {0xC, "inca", "incb", "inc"},
                         {0xD, "tsta", "tstb", "tst"}, {0xF, "clra", "clrb", "clr"}};
  for (const auto& r : rmw) {
    set(p1, 0x40 + r.lo, r.a, M::kInherent, 2);
    set(p1, 0x50 + r.lo, r.b, M::kInherent, 2);
    set(p1, 0x60 + r.lo, r.m, M::kIndexed, 6);
    set(p1, 0x70 + r.lo, r.m, M::kExtended, 6);
    set(p2, 0x60 + r.lo, r.m, M::kIndexed, 7);
  }
  set(p1, 0x6E, "jmp", M::kIndexed, 3);
  set(p1, 0x7E, "jmp", M::kExtended, 3);
  set(p2, 0x6E, "jmp", M::kIndexed, 4);

  // Eight-bit accumulator group: low nibble selects the operation, 0x8x-0xBx work on A, 0xCx-0xFx on B.
  struct Alu {
    int lo;
    const char* a;
    const char* b;
  };
  constexpr Alu alu[] = {{0x0, "suba", "subb"}, {0x1, "cmpa", "cmpb"}, {0x2, "sbca", "sbcb"}, {0x4, "anda", "andb"},
                         {0x5, "bita", "bitb"}, {0x6, "ldaa", "ldab"}, {0x8, "eora", "eorb"}, {0x9, "adca", "adcb"},
                         {0xA, "oraa", "orab"}, {0xB, "adda", "addb"}};
  for (const auto& a : alu) {
    set(p1, 0x80 + a.lo, a.a, M::kImm8, 2);
    set(p1, 0x90 + a.lo, a.a, M::kDirect, 3);
    set(p1, 0xA0 + a.lo, a.a, M::kIndexed, 4);
    set(p1, 0xB0 + a.lo, a.a, M::kExtended, 4);
    set(p1, 0xC0 + a.lo, a.b, M::kImm8, 2);
    set(p1, 0xD0 + a.lo, a.b, M::kDirect, 3);
    set(p1, 0xE0 + a.lo, a.b, M::kIndexed, 4);
    set(p1, 0xF0 + a.lo, a.b, M::kExtended, 4);
    set(p2, 0xA0 + a.lo, a.a, M::kIndexed, 5);
    set(p2, 0xE0 + a.lo, a.b, M::kIndexed, 5);
  }
  set(p1, 0x97, "staa", M::kDirect, 3);
  set(p1, 0xA7, "staa", M::kIndexed, 4);
  set(p1, 0xB7, "staa", M::kExtended, 4);
  set(p1, 0xD7, "stab", M::kDirect, 3);
  set(p1, 0xE7, "stab", M::kIndexed, 4);
  set(p1, 0xF7, "stab", M::kExtended, 4);
  set(p2, 0xA7, "staa", M::kIndexed, 5);
  set(p2, 0xE7, "stab", M::kIndexed, 5);

  // Sixteen-bit group: {immediate, direct, ff,X, extended} cycles, then the ff,Y form (page 0x18).
  struct Wide {
    int op;  // immediate-form opcode (0x8x or 0xCx row)
    const char* name;
    bool hasImm;
    int imm, dir, idx, ext, idxY;
  };
  constexpr Wide wide[] = {
      {0x83, "subd", true, 4, 5, 6, 6, 7}, {0xC3, "addd", true, 4, 5, 6, 6, 7}, {0x8C, "cpx", true, 4, 5, 6, 6, 0},
      {0xCC, "ldd", true, 3, 4, 5, 5, 6},  {0xCD, "std", false, 0, 4, 5, 5, 6}, {0x8E, "lds", true, 3, 4, 5, 5, 6},
      {0x8F, "sts", false, 0, 4, 5, 5, 6}, {0xCE, "ldx", true, 3, 4, 5, 5, 0},  {0xCF, "stx", false, 0, 4, 5, 5, 0},
  };
  for (const auto& w : wide) {
    if (w.hasImm) set(p1, w.op, w.name, M::kImm16, w.imm);
    set(p1, w.op + 0x10, w.name, M::kDirect, w.dir);
    set(p1, w.op + 0x20, w.name, M::kIndexed, w.idx);
    set(p1, w.op + 0x30, w.name, M::kExtended, w.ext);
    if (w.idxY) set(p2, w.op + 0x20, w.name, M::kIndexed, w.idxY);
  }
  set(p1, 0x9D, "jsr", M::kDirect, 5);
  set(p1, 0xAD, "jsr", M::kIndexed, 6);
  set(p1, 0xBD, "jsr", M::kExtended, 6);
  set(p2, 0xAD, "jsr", M::kIndexed, 7);

  // Y-register forms of CPX/LDX/STX on page 0x18; CPD and the cross-indexed forms on 0x1A/0xCD.
  set(p2, 0x8C, "cpy", M::kImm16, 5);
  set(p2, 0x9C, "cpy", M::kDirect, 6);
  set(p2, 0xAC, "cpy", M::kIndexed, 7);
  set(p2, 0xBC, "cpy", M::kExtended, 7);
  set(p2, 0xCE, "ldy", M::kImm16, 4);
  set(p2, 0xDE, "ldy", M::kDirect, 5);
  set(p2, 0xEE, "ldy", M::kIndexed, 6);
  set(p2, 0xFE, "ldy", M::kExtended, 6);
  set(p2, 0xDF, "sty", M::kDirect, 5);
  set(p2, 0xEF, "sty", M::kIndexed, 6);
  set(p2, 0xFF, "sty", M::kExtended, 6);
  set(p3, 0x83, "cpd", M::kImm16, 5);
  set(p3, 0x93, "cpd", M::kDirect, 6);
  set(p3, 0xA3, "cpd", M::kIndexed, 7);
  set(p3, 0xB3, "cpd", M::kExtended, 7);
  set(p3, 0xAC, "cpy", M::kIndexed, 7);
  set(p3, 0xEE, "ldy", M::kIndexed, 6);
  set(p3, 0xEF, "sty", M::kIndexed, 6);
  set(p4, 0xA3, "cpd", M::kIndexed, 7);
  set(p4, 0xAC, "cpx", M::kIndexed, 7);
  set(p4, 0xEE, "ldx", M::kIndexed, 6);
  set(p4, 0xEF, "stx", M::kIndexed, 6);
  // The prefixes themselves are not instructions.
  p1[0x18] = p1[0x1A] = p1[0xCD] = Hc11OpInfo{};
  return t;
}

constexpr OpTables kTables = BuildTables();

constexpr unsigned OperandLength(M mode) {
  switch (mode) {
    case M::kIllegal:
    case M::kInherent:
      return 0;
    case M::kImm8:
    case M::kDirect:
    case M::kIndexed:
    case M::kRelative:
      return 1;
    case M::kImm16:
    case M::kExtended:
    case M::kBitDirect:
    case M::kBitIndexed:
      return 2;
    case M::kBranchDirect:
    case M::kBranchIndexed:
      return 3;
  }
  return 0;
}

// The opcode page a first byte opens: none, 0x18, 0x1A, 0xCD.
constexpr std::array<std::uint8_t, 256> BuildPages() {
  std::array<std::uint8_t, 256> pages{};
  pages[0x18] = 1;
  pages[0x1A] = 2;
  pages[0xCD] = 3;
  return pages;
}
constexpr std::array<std::uint8_t, 256> kPages = BuildPages();

int PageOf(std::uint8_t prefix) { return kPages[prefix]; }

// Index register for ff,X-style operands: Y on pages 0x18 and 0xCD.
constexpr bool IndexIsY(int page) {
  return page == 1 || page == 3;
}

}  // namespace

Hc11Core::Hc11Core(Hc11Bus& bus) : bus_(bus) {}

std::uint8_t Hc11Core::ReadOutsideRam(std::uint16_t address) {
  if ((address & 0xFFC0) == kRegisterBase) return bus_.ReadRegister(static_cast<std::uint8_t>(address & 0x3F));
  return 0xFF;  // nothing decoded there
}

void Hc11Core::WriteOutsideRam(std::uint16_t address, std::uint8_t value) {
  if ((address & 0xFFC0) == kRegisterBase) bus_.WriteRegister(static_cast<std::uint8_t>(address & 0x3F), value);
  // The EEPROM needs its programming sequence; ROM and empty space ignore writes.
}





std::uint8_t Hc11Core::ReadModifyWrite(std::uint8_t lo, std::uint8_t v) {
  const bool carryIn = r_.ccr & kFlagC;
  std::uint8_t r = v;
  auto shiftFlags = [this](std::uint8_t result, bool carry) {
    SetFlag(kFlagC, carry);
    SetNz8(result);
    SetFlag(kFlagV, ((r_.ccr & kFlagN) != 0) != carry);
  };
  switch (lo) {
    case 0x0:  // NEG
      r = static_cast<std::uint8_t>(0 - v);
      SetFlag(kFlagV, r == 0x80);
      SetFlag(kFlagC, r != 0);
      SetNz8(r);
      break;
    case 0x3:  // COM
      r = static_cast<std::uint8_t>(~v);
      SetFlag(kFlagV, false);
      SetFlag(kFlagC, true);
      SetNz8(r);
      break;
    case 0x4:  // LSR
      r = static_cast<std::uint8_t>(v >> 1);
      shiftFlags(r, v & 1);
      break;
    case 0x6:  // ROR
      r = static_cast<std::uint8_t>((v >> 1) | (carryIn ? 0x80 : 0));
      shiftFlags(r, v & 1);
      break;
    case 0x7:  // ASR
      r = static_cast<std::uint8_t>((v >> 1) | (v & 0x80));
      shiftFlags(r, v & 1);
      break;
    case 0x8:  // ASL
      r = static_cast<std::uint8_t>(v << 1);
      shiftFlags(r, v & 0x80);
      break;
    case 0x9:  // ROL
      r = static_cast<std::uint8_t>((v << 1) | (carryIn ? 1 : 0));
      shiftFlags(r, v & 0x80);
      break;
    case 0xA:  // DEC
      r = static_cast<std::uint8_t>(v - 1);
      SetFlag(kFlagV, v == 0x80);
      SetNz8(r);
      break;
    case 0xC:  // INC
      r = static_cast<std::uint8_t>(v + 1);
      SetFlag(kFlagV, v == 0x7F);
      SetNz8(r);
      break;
    case 0xD:  // TST
      SetFlag(kFlagV, false);
      SetFlag(kFlagC, false);
      SetNz8(v);
      break;
    case 0xF:  // CLR
      r = 0;
      SetFlag(kFlagV, false);
      SetFlag(kFlagC, false);
      SetNz8(0);
      break;
    default:
      break;
  }
  return r;
}


Hc11Stop Hc11Core::Run(std::uint64_t cycleBudget) {
  const std::uint64_t limit = cycles_ + cycleBudget;
  waiting_ = false;
  for (;;) {
    if (cycles_ >= limit) return Hc11Stop::kBudget;
    if (r_.pc >= kRamSize) {
      switch (bus_.CallFirmware(r_.pc, *this)) {
        case FirmwareAction::kReturn: {
          const std::uint8_t hi = Pull8();
          r_.pc = static_cast<std::uint16_t>((hi << 8) | Pull8());
          cycles_ += 5;
          continue;
        }
        case FirmwareAction::kMonitor:
          return Hc11Stop::kMonitor;
        case FirmwareAction::kHang:
          return Hc11Stop::kHung;
      }
    }
    if (FastStep()) continue;
    // Only the decrements that start a countdown loop are worth a closer look.
    const std::uint8_t first = ram_[r_.pc];
    if ((first == 0x09 || first == 0x5A || first == 0x4A || (first == 0x18 && ram_[(r_.pc + 1) & (kRamSize - 1)] == 0x09)) &&
        FastForwardCountdown(limit))
      continue;
    if (!Step()) return waiting_ ? Hc11Stop::kHung : Hc11Stop::kUnknownOpcode;
  }
}

bool Hc11Core::FastStep() {
  // The instructions the adapter's routines spend their time in (frame bytes from a table or an
  // immediate, the firmware call, the pointer and its compare, the loop branch), taken without
  // the general decoder: the same registers, flags and cycles as Step gives them.
  const std::uint16_t pc = r_.pc;
  if (pc > kRamSize - 4) return false;
  const std::uint8_t* at = ram_.data() + pc;
  switch (at[0]) {
    case 0x86:  // LDAA #
      r_.a = at[1];
      SetNz8(r_.a);
      SetFlag(kFlagV, false);
      cycles_ += 2;
      r_.pc = static_cast<std::uint16_t>(pc + 2);
      return true;
    case 0x26:  // BNE
    case 0x27:  // BEQ
      cycles_ += 3;
      r_.pc = static_cast<std::uint16_t>(pc + 2);
      if (((r_.ccr & kFlagZ) != 0) == (at[0] == 0x27))
        r_.pc = static_cast<std::uint16_t>(r_.pc + static_cast<std::int8_t>(at[1]));
      return true;
    case 0xBD: {  // JSR extended
      const auto back = static_cast<std::uint16_t>(pc + 3);
      Push8(static_cast<std::uint8_t>(back));
      Push8(static_cast<std::uint8_t>(back >> 8));
      r_.pc = static_cast<std::uint16_t>((at[1] << 8) | at[2]);
      cycles_ += 6;
      return true;
    }
    case 0x18:
      switch (at[1]) {
        case 0xA6:  // LDAA ff,Y
          r_.a = Read8(static_cast<std::uint16_t>(r_.y + at[2]));
          SetNz8(r_.a);
          SetFlag(kFlagV, false);
          cycles_ += 5;
          r_.pc = static_cast<std::uint16_t>(pc + 3);
          return true;
        case 0x8C:  // CPY #
          Sub16(r_.y, static_cast<std::uint16_t>((at[2] << 8) | at[3]));
          cycles_ += 5;
          r_.pc = static_cast<std::uint16_t>(pc + 4);
          return true;
        case 0x08:  // INY
          ++r_.y;
          SetFlag(kFlagZ, r_.y == 0);
          cycles_ += 4;
          r_.pc = static_cast<std::uint16_t>(pc + 2);
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool Hc11Core::FastForwardCountdown(std::uint64_t limit) {
  // A delay loop (decrement, then branch back while not zero) runs down to zero whatever its
  // length: taken in one go, it ends with the registers, flags and cycles the single steps give.
  const std::uint16_t pc = r_.pc;
  if (pc > kRamSize - 4) return false;
  const std::uint8_t* at = ram_.data() + pc;
  unsigned length = 0;
  std::uint64_t perPass = 0;
  std::uint32_t passes = 0;
  if (at[0] == 0x18 && at[1] == 0x09 && at[2] == 0x26 && at[3] == 0xFC) {  // DEY; BNE
    length = 4;
    perPass = 4 + 3;
    passes = r_.y ? r_.y : 0x10000u;
  } else if (at[0] == 0x09 && at[1] == 0x26 && at[2] == 0xFD) {  // DEX; BNE
    length = 3;
    perPass = 3 + 3;
    passes = r_.x ? r_.x : 0x10000u;
  } else if ((at[0] == 0x5A || at[0] == 0x4A) && at[1] == 0x26 && at[2] == 0xFD) {  // DECB or DECA; BNE
    length = 3;
    perPass = 2 + 3;
    passes = (at[0] == 0x5A ? r_.b : r_.a) ? (at[0] == 0x5A ? r_.b : r_.a) : 0x100u;
  } else {
    return false;
  }
  if (cycles_ + perPass * passes > limit) return false;  // the budget ends inside: step it
  cycles_ += perPass * passes;
  r_.pc = static_cast<std::uint16_t>(pc + length);
  switch (at[0]) {
    case 0x18:
      r_.y = 0;
      SetFlag(kFlagZ, true);  // DEY and DEX change only Z
      break;
    case 0x09:
      r_.x = 0;
      SetFlag(kFlagZ, true);
      break;
    default:
      (at[0] == 0x5A ? r_.b : r_.a) = 0;
      SetNz8(0);
      SetFlag(kFlagV, false);  // the last pass decremented 1
      break;
  }
  return true;
}

bool Hc11Core::Step() {
  std::uint8_t op = Fetch8();
  const int page = PageOf(op);
  if (page != 0) op = Fetch8();
  const Hc11OpInfo& info = kTables.page[page][op];
  if (info.mode == M::kIllegal) return false;
  cycles_ += info.cycles;

  std::uint16_t& ix = IndexIsY(page) ? r_.y : r_.x;
  // The register that X-named instructions use: Y on pages 0x18 and 0x1A.
  std::uint16_t& xr = (page == 1 || page == 2) ? r_.y : r_.x;

  auto address = [&]() __attribute__((always_inline)) -> std::uint16_t {
    switch (info.mode) {
      case M::kDirect:
      case M::kBitDirect:
      case M::kBranchDirect:
        return Fetch8();
      case M::kExtended:
        return Fetch16();
      default:
        return static_cast<std::uint16_t>(ix + Fetch8());
    }
  };
  auto operand8 = [&]() __attribute__((always_inline)) -> std::uint8_t { return info.mode == M::kImm8 ? Fetch8() : Read8(address()); };
  auto operand16 = [&]() __attribute__((always_inline)) -> std::uint16_t { return info.mode == M::kImm16 ? Fetch16() : Read16(address()); };
  auto branch = [&](bool taken) __attribute__((always_inline)) {
    const auto rel = static_cast<std::int8_t>(Fetch8());
    if (taken) r_.pc = static_cast<std::uint16_t>(r_.pc + rel);
  };
  auto load16Flags = [&](std::uint16_t v) {
    SetNz16(v);
    SetFlag(kFlagV, false);
  };

  if (op >= 0x80) {
    const std::uint8_t lo = op & 0x0F;
    std::uint8_t& acc = op >= 0xC0 ? r_.b : r_.a;
    switch (lo) {
      case 0x0:
        acc = Sub8(acc, operand8(), false);
        return true;
      case 0x1:
        Sub8(acc, operand8(), false);
        return true;
      case 0x2:
        acc = Sub8(acc, operand8(), r_.ccr & kFlagC);
        return true;
      case 0x4:
        acc &= operand8();
        SetNz8(acc);
        SetFlag(kFlagV, false);
        return true;
      case 0x5: {
        const std::uint8_t v = static_cast<std::uint8_t>(acc & operand8());
        SetNz8(v);
        SetFlag(kFlagV, false);
        return true;
      }
      case 0x6:
        acc = operand8();
        SetNz8(acc);
        SetFlag(kFlagV, false);
        return true;
      case 0x7:
        Write8(address(), acc);
        SetNz8(acc);
        SetFlag(kFlagV, false);
        return true;
      case 0x8:
        acc ^= operand8();
        SetNz8(acc);
        SetFlag(kFlagV, false);
        return true;
      case 0x9:
        acc = Add8(acc, operand8(), r_.ccr & kFlagC);
        return true;
      case 0xA:
        acc |= operand8();
        SetNz8(acc);
        SetFlag(kFlagV, false);
        return true;
      case 0xB:
        acc = Add8(acc, operand8(), false);
        return true;
      case 0x3:
        if (op < 0xC0) {
          if (page >= 2)
            Sub16(D(), operand16());  // CPD
          else
            SetD(Sub16(D(), operand16()));
        } else {
          SetD(Add16(D(), operand16()));
        }
        return true;
      case 0xC:
        if (op < 0xC0)
          Sub16(xr, operand16());  // CPX / CPY
        else {
          SetD(operand16());
          load16Flags(D());
        }
        return true;
      case 0xD:
        if (op == 0x8D) {  // BSR
          const auto rel = static_cast<std::int8_t>(Fetch8());
          Push8(static_cast<std::uint8_t>(r_.pc));
          Push8(static_cast<std::uint8_t>(r_.pc >> 8));
          r_.pc = static_cast<std::uint16_t>(r_.pc + rel);
        } else if (op < 0xC0) {  // JSR
          const std::uint16_t target = address();
          Push8(static_cast<std::uint8_t>(r_.pc));
          Push8(static_cast<std::uint8_t>(r_.pc >> 8));
          r_.pc = target;
        } else {  // STD
          Write16(address(), D());
          load16Flags(D());
        }
        return true;
      case 0xE:
        if (op < 0xC0) {
          r_.sp = operand16();
          load16Flags(r_.sp);
        } else {
          xr = operand16();
          load16Flags(xr);
        }
        return true;
      case 0xF:
        if (op == 0x8F) {  // XGDX / XGDY
          const std::uint16_t d = D();
          SetD(xr);
          xr = d;
        } else if (op == 0xCF) {  // STOP: a no-op while S is set, else the oscillator stops for good
          if (!(r_.ccr & kFlagS)) {
            waiting_ = true;
            return false;
          }
        } else if (op < 0xC0) {
          Write16(address(), r_.sp);
          load16Flags(r_.sp);
        } else {
          Write16(address(), xr);
          load16Flags(xr);
        }
        return true;
      default:
        return false;
    }
  }

  if (op >= 0x40) {
    const std::uint8_t lo = op & 0x0F;
    if (lo == 0xE) {  // JMP
      r_.pc = address();
      return true;
    }
    if (op < 0x50) {
      r_.a = ReadModifyWrite(lo, r_.a);
      return true;
    }
    if (op < 0x60) {
      r_.b = ReadModifyWrite(lo, r_.b);
      return true;
    }
    const std::uint16_t ea = address();
    const std::uint8_t v = ReadModifyWrite(lo, Read8(ea));
    if (lo != 0xD) Write8(ea, v);
    return true;
  }

  if (op >= 0x20 && op < 0x30) {
    branch(BranchTaken(op));
    return true;
  }

  switch (op) {
    case 0x12:
    case 0x13:
    case 0x1E:
    case 0x1F: {  // BRSET / BRCLR
      const std::uint8_t m = Read8(address());
      const std::uint8_t mask = Fetch8();
      const bool set = (op & 1) == 0;
      branch(set ? (m & mask) == mask : (m & mask) == 0);
      return true;
    }
    case 0x14:
    case 0x15:
    case 0x1C:
    case 0x1D: {  // BSET / BCLR
      const std::uint16_t ea = address();
      const std::uint8_t mask = Fetch8();
      const std::uint8_t m = Read8(ea);
      const auto v = static_cast<std::uint8_t>((op & 1) == 0 ? (m | mask) : (m & ~mask));
      Write8(ea, v);
      SetNz8(v);
      SetFlag(kFlagV, false);
      return true;
    }
    case 0x01:
      return true;
    case 0x02: {  // IDIV
      const std::uint16_t d = D();
      if (r_.x == 0) {
        r_.x = 0xFFFF;
        SetFlag(kFlagC, true);
      } else {
        const std::uint16_t q = static_cast<std::uint16_t>(d / r_.x);
        SetD(static_cast<std::uint16_t>(d % r_.x));
        r_.x = q;
        SetFlag(kFlagC, false);
      }
      SetFlag(kFlagZ, r_.x == 0);
      SetFlag(kFlagV, false);
      return true;
    }
    case 0x03: {  // FDIV: D / X as a binary fraction
      const std::uint16_t d = D();
      if (r_.x == 0) {
        r_.x = 0xFFFF;
        SetFlag(kFlagC, true);
        SetFlag(kFlagV, false);
      } else if (r_.x <= d) {
        r_.x = 0xFFFF;
        SetFlag(kFlagV, true);
        SetFlag(kFlagC, false);
      } else {
        const std::uint32_t num = static_cast<std::uint32_t>(d) << 16;
        const std::uint16_t q = static_cast<std::uint16_t>(num / r_.x);
        SetD(static_cast<std::uint16_t>(num % r_.x));
        r_.x = q;
        SetFlag(kFlagV, false);
        SetFlag(kFlagC, false);
      }
      SetFlag(kFlagZ, r_.x == 0);
      return true;
    }
    case 0x04: {  // LSRD
      const std::uint16_t d = D();
      SetD(static_cast<std::uint16_t>(d >> 1));
      SetFlag(kFlagC, d & 1);
      SetNz16(D());
      SetFlag(kFlagV, d & 1);  // N is 0, so V = C
      return true;
    }
    case 0x05: {  // ASLD
      const std::uint16_t d = D();
      SetD(static_cast<std::uint16_t>(d << 1));
      SetFlag(kFlagC, d & 0x8000);
      SetNz16(D());
      SetFlag(kFlagV, ((D() & 0x8000) != 0) != ((d & 0x8000) != 0));
      return true;
    }
    case 0x06:  // TAP: X can be cleared but never set again by software
      r_.ccr = static_cast<std::uint8_t>((r_.a & ~kFlagX) | (r_.a & r_.ccr & kFlagX));
      return true;
    case 0x07:
      r_.a = r_.ccr;
      return true;
    case 0x08:
      ++xr;
      SetFlag(kFlagZ, xr == 0);
      return true;
    case 0x09:
      --xr;
      SetFlag(kFlagZ, xr == 0);
      return true;
    case 0x0A:
      SetFlag(kFlagV, false);
      return true;
    case 0x0B:
      SetFlag(kFlagV, true);
      return true;
    case 0x0C:
      SetFlag(kFlagC, false);
      return true;
    case 0x0D:
      SetFlag(kFlagC, true);
      return true;
    case 0x0E:
      SetFlag(kFlagI, false);
      return true;
    case 0x0F:
      SetFlag(kFlagI, true);
      return true;
    case 0x10:
      r_.a = Sub8(r_.a, r_.b, false);
      return true;
    case 0x11:
      Sub8(r_.a, r_.b, false);
      return true;
    case 0x16:
      r_.b = r_.a;
      SetNz8(r_.b);
      SetFlag(kFlagV, false);
      return true;
    case 0x17:
      r_.a = r_.b;
      SetNz8(r_.a);
      SetFlag(kFlagV, false);
      return true;
    case 0x19: {  // DAA
      const std::uint8_t a = r_.a;
      const bool c = r_.ccr & kFlagC, h = r_.ccr & kFlagH;
      std::uint8_t adjust = 0;
      bool carry = c;
      if (h || (a & 0x0F) > 9) adjust |= 0x06;
      if (c || a > 0x99 || (a > 0x8F && (a & 0x0F) > 9)) {
        adjust |= 0x60;
        carry = true;
      }
      r_.a = static_cast<std::uint8_t>(a + adjust);
      SetNz8(r_.a);
      SetFlag(kFlagC, carry);
      return true;
    }
    case 0x1B:
      r_.a = Add8(r_.a, r_.b, false);
      return true;
    case 0x30:
      xr = static_cast<std::uint16_t>(r_.sp + 1);
      return true;
    case 0x31:
      ++r_.sp;
      return true;
    case 0x32:
      r_.a = Pull8();
      return true;
    case 0x33:
      r_.b = Pull8();
      return true;
    case 0x34:
      --r_.sp;
      return true;
    case 0x35:
      r_.sp = static_cast<std::uint16_t>(xr - 1);
      return true;
    case 0x36:
      Push8(r_.a);
      return true;
    case 0x37:
      Push8(r_.b);
      return true;
    case 0x38: {
      const std::uint8_t hi = Pull8();
      xr = static_cast<std::uint16_t>((hi << 8) | Pull8());
      return true;
    }
    case 0x39: {
      const std::uint8_t hi = Pull8();
      r_.pc = static_cast<std::uint16_t>((hi << 8) | Pull8());
      return true;
    }
    case 0x3A:
      xr = static_cast<std::uint16_t>(xr + r_.b);
      return true;
    case 0x3B: {  // RTI
      r_.ccr = static_cast<std::uint8_t>((Pull8() & ~kFlagX) | (r_.ccr & kFlagX));
      r_.b = Pull8();
      r_.a = Pull8();
      std::uint8_t hi = Pull8();
      r_.x = static_cast<std::uint16_t>((hi << 8) | Pull8());
      hi = Pull8();
      r_.y = static_cast<std::uint16_t>((hi << 8) | Pull8());
      hi = Pull8();
      r_.pc = static_cast<std::uint16_t>((hi << 8) | Pull8());
      return true;
    }
    case 0x3C:
      Push8(static_cast<std::uint8_t>(xr));
      Push8(static_cast<std::uint8_t>(xr >> 8));
      return true;
    case 0x3D: {
      SetD(static_cast<std::uint16_t>(r_.a * r_.b));
      SetFlag(kFlagC, r_.b & 0x80);
      return true;
    }
    case 0x3E:  // WAI: no interrupt source is enabled, so nothing ends the wait
    case 0x3F:  // SWI: vectors into monitor code the model does not have
      waiting_ = true;
      return false;
    default:
      return false;
  }
}

Hc11Decoded Hc11Core::Decode(const std::uint8_t* bytes) {
  Hc11Decoded d;
  std::uint8_t op = bytes[0];
  const int page = PageOf(op);
  unsigned prefix = 0;
  if (page != 0) {
    op = bytes[1];
    prefix = 1;
  }
  d.info = kTables.page[page][op];
  d.indexY = IndexIsY(page);
  d.length = d.info.mode == M::kIllegal ? 1 : prefix + 1 + OperandLength(d.info.mode);
  return d;
}

std::string Hc11Core::Disassemble(const std::uint8_t* bytes, std::uint16_t address) {
  const Hc11Decoded d = Decode(bytes);
  if (d.info.mode == M::kIllegal) return "";
  const std::uint8_t* o = bytes + (d.length - OperandLength(d.info.mode));
  const char* reg = d.indexY ? "y" : "x";
  const auto end = static_cast<unsigned>(address + d.length);
  char text[96];
  switch (d.info.mode) {
    case M::kInherent:
      std::snprintf(text, sizeof text, "%s", d.info.name);
      break;
    case M::kImm8:
      std::snprintf(text, sizeof text, "%s #0x%x", d.info.name, o[0]);
      break;
    case M::kImm16:
      std::snprintf(text, sizeof text, "%s #0x%x", d.info.name, (o[0] << 8) | o[1]);
      break;
    case M::kDirect:
      std::snprintf(text, sizeof text, "%s *0x%x", d.info.name, o[0]);
      break;
    case M::kExtended:
      std::snprintf(text, sizeof text, "%s 0x%x", d.info.name, (o[0] << 8) | o[1]);
      break;
    case M::kIndexed:
      std::snprintf(text, sizeof text, "%s 0x%x,%s", d.info.name, o[0], reg);
      break;
    case M::kRelative:
      std::snprintf(text, sizeof text, "%s 0x0x%x", d.info.name,
                    (end + static_cast<unsigned>(static_cast<std::int8_t>(o[0]))) & 0xFFFF);
      break;
    case M::kBitDirect:
      std::snprintf(text, sizeof text, "%s *0x%x, #0x%02x", d.info.name, o[0], o[1]);
      break;
    case M::kBitIndexed:
      std::snprintf(text, sizeof text, "%s 0x%x,%s, #0x%02x", d.info.name, o[0], reg, o[1]);
      break;
    case M::kBranchDirect:
      std::snprintf(text, sizeof text, "%s *0x%x, #0x%02x, 0x0x%x", d.info.name, o[0], o[1],
                    (end + static_cast<unsigned>(static_cast<std::int8_t>(o[2]))) & 0xFFFF);
      break;
    case M::kBranchIndexed:
      std::snprintf(text, sizeof text, "%s 0x%x,%s, #0x%02x, 0x0x%x", d.info.name, o[0], reg, o[1],
                    (end + static_cast<unsigned>(static_cast<std::int8_t>(o[2]))) & 0xFFFF);
      break;
    case M::kIllegal:
      break;
  }
  return text;
}

}  // namespace quorix::sim
