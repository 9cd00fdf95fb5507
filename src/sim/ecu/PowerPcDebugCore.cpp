/*
 * Executes one 32-bit instruction at a time for the debug-mode core. Execute dispatches on the
 * primary opcode and hands opcode 31 to ExecuteXForm; every D-form and indexed load or store ends
 * in LoadStore, which calls Load or Store to split misaligned accesses into aligned CoreBus
 * cycles. Unsupported instructions and failed accesses go through Fault, which ORs a cause into
 * ECR and returns kException. An mfspr from DPDR parks its target register in dataTarget_ until
 * DeliverData supplies the value, while an mtspr to DPDR latches the value for the port. Both IMMR
 * writes, in Reset and WriteSpr, are reported to the bus.
 */
#include "sim/ecu/PowerPcDebugCore.h"

namespace quorix::sim {

namespace {

constexpr unsigned Rd(std::uint32_t i) {
  return (i >> 21) & 31;
}
constexpr unsigned Ra(std::uint32_t i) {
  return (i >> 16) & 31;
}
constexpr unsigned Rb(std::uint32_t i) {
  return (i >> 11) & 31;
}
constexpr std::uint32_t Simm(std::uint32_t i) {
  // Sign-extends the 16-bit field, so 0xFFFC becomes 0xFFFFFFFC (-4).
  return static_cast<std::uint32_t>(static_cast<std::int16_t>(i & 0xFFFF));
}
constexpr std::uint32_t Uimm(std::uint32_t i) {
  return i & 0xFFFF;
}
// The SPR number's two 5-bit halves are swapped in the encoding.
constexpr unsigned SprField(std::uint32_t i) {
  // For DPDR (630) the bits 16..20 hold 22 and bits 11..15 hold 19, and 22 | 19 << 5 gives 630.
  return ((i >> 16) & 31) | (((i >> 11) & 31) << 5);
}

// D-form load/store opcodes: pairs of plain and update forms from lwz (32) to sthu (45).
constexpr unsigned kLwz = 32, kLbz = 34, kStw = 36, kStb = 38, kLhz = 40, kLha = 42, kSth = 44, kLmw = 46, kStmw = 47;

// Width in bytes, load or store, and whether a halfword load sign-extends.
struct AccessShape {
  unsigned width;
  bool store;
  bool signExtend;
};

// Indexed by (opcode - kLwz) / 2.
constexpr AccessShape kShapes[] = {
    {4, false, false},  // lwz
    {1, false, false},  // lbz
    {4, true, false},   // stw
    {1, true, false},   // stb
    {2, false, false},  // lhz
    {2, false, true},   // lha
    {2, true, false},   // sth
};

// Indexed (X-form, opcode 31) loads and stores: extended opcode -> the D-form twin and update flag.
struct IndexedForm {
  unsigned xo;
  unsigned twin;
  bool update;
};
// Each update form's xo is its plain form's plus 32. ExecuteXForm searches this table linearly for
// any xo its switch did not take.
constexpr IndexedForm kIndexed[] = {
    {23, kLwz, false},  {55, kLwz, true},   {87, kLbz, false},  {119, kLbz, true},  {151, kStw, false},
    {183, kStw, true},  {215, kStb, false}, {247, kStb, true},  {279, kLhz, false}, {311, kLhz, true},
    {343, kLha, false}, {375, kLha, true},  {407, kSth, false}, {439, kSth, true},
};

}  // namespace

// Only the upper half of immrUpper is kept, because Reset supplies the low half.
PowerPcDebugCore::PowerPcDebugCore(CoreBus& bus, std::uint32_t pvr, std::uint32_t immrUpper)
    : bus_(bus), pvr_(pvr), immr_(immrUpper & 0xFFFF0000) {}

// PVR and IMMR's upper half survive a reset, and any pending DPDR wait is dropped.
void PowerPcDebugCore::Reset(std::uint16_t immrLow) {
  gpr_.fill(0);
  spr_.fill(0);
  msr_ = 0;
  cr_ = 0;
  ecr_ = 0;
  dpdr_ = 0;
  dataTarget_ = -1;
  immr_ = (immr_ & 0xFFFF0000) | immrLow;
  bus_.ImmrWritten(immr_);
}

// The value always lands in dpdr_. It reaches a GPR only if an mfspr DPDR is pending, so a call
// with nothing waiting changes just dpdr_.
void PowerPcDebugCore::DeliverData(std::uint32_t value) {
  if (dataTarget_ >= 0) gpr_[static_cast<unsigned>(dataTarget_)] = value;
  dpdr_ = value;
  dataTarget_ = -1;
}

std::uint32_t PowerPcDebugCore::PeekSpr(unsigned n) const {
  switch (n) {
    case kSprPvr:
      return pvr_;
    case kSprImmr:
      return immr_;
    case kSprEcr:
      return ecr_;
    case kSprDpdr:
      return dpdr_;
    default:
      // Every other SPR number is plain storage that reads back what was written, masked into the
      // 1024-entry array.
      return spr_[n & 1023];
  }
}

std::uint32_t PowerPcDebugCore::ReadSpr(unsigned n) {
  if (n == kSprEcr) {
    // ECR clears when it is read.
    const std::uint32_t value = ecr_;
    ecr_ = 0;
    return value;
  }
  return PeekSpr(n);
}

void PowerPcDebugCore::WriteSpr(unsigned n, std::uint32_t value) {
  switch (n) {
    case kSprPvr:
    case kSprEcr:
      // Writes are silently dropped. ECR changes only through Fault, RaiseEcr and the
      // clear-on-read in ReadSpr.
      return;  // read-only
    case kSprImmr:
      // The part number and mask revision in the upper half are read-only.
      immr_ = (immr_ & 0xFFFF0000) | (value & 0x0000FFFF);
      bus_.ImmrWritten(immr_);
      return;
    default:
      spr_[n & 1023] = value;
  }
}

void PowerPcDebugCore::SetCr0(std::uint32_t result) {
  const auto signedResult = static_cast<std::int32_t>(result);
  // The LT (0x8), GT (0x4) and EQ (0x2) bits go into the top nibble with SO cleared. For example,
  // 0x80000000 is negative and gives 0x8.
  const std::uint32_t field = signedResult < 0 ? 0x8 : signedResult > 0 ? 0x4 : 0x2;
  cr_ = (cr_ & 0x0FFFFFFF) | (field << 28);
}

PowerPcDebugCore::Result PowerPcDebugCore::Execute(std::uint32_t instruction) {
  const unsigned opcode = instruction >> 26;
  const unsigned rd = Rd(instruction);
  const unsigned ra = Ra(instruction);
  // An rA of 0 means the literal zero, not r0, so addi rD,0,imm loads an immediate.
  const std::uint32_t base = ra ? gpr_[ra] : 0;
  switch (opcode) {
    case 14:  // addi
      gpr_[rd] = base + Simm(instruction);
      return Result::kDone;
    case 15:  // addis
      gpr_[rd] = base + (Uimm(instruction) << 16);
      return Result::kDone;
    // In the logical forms the source is the rS field and the target rA.
    case 24:  // ori (nop is ori 0,0,0)
      gpr_[ra] = gpr_[rd] | Uimm(instruction);
      return Result::kDone;
    case 25:  // oris
      gpr_[ra] = gpr_[rd] | (Uimm(instruction) << 16);
      return Result::kDone;
    case 26:  // xori
      gpr_[ra] = gpr_[rd] ^ Uimm(instruction);
      return Result::kDone;
    case 27:  // xoris
      gpr_[ra] = gpr_[rd] ^ (Uimm(instruction) << 16);
      return Result::kDone;
    case 28:  // andi.
      gpr_[ra] = gpr_[rd] & Uimm(instruction);
      SetCr0(gpr_[ra]);
      return Result::kDone;
    case 29:  // andis.
      gpr_[ra] = gpr_[rd] & (Uimm(instruction) << 16);
      SetCr0(gpr_[ra]);
      return Result::kDone;
    case 19:
      // Only these exact encodings are accepted, and every other opcode-19 instruction faults.
      if (instruction == 0x4C000064) return Result::kReturnFromDebug;  // rfi
      if (instruction == 0x4C00012C) return Result::kDone;             // isync
      return Fault(kEcrSoftwareEmulation);
    case 31:
      return ExecuteXForm(instruction);
    case kLmw:
    case kStmw:
      return LoadStoreMultiple(opcode == kStmw, rd, base + Simm(instruction));
    default:
      // This covers opcodes 32..45. Clearing the low bit gives the plain form and that bit is the
      // update flag, so lwzu (33) runs as lwz (32) with update.
      if (opcode >= kLwz && opcode <= kSth + 1) {
        const bool update = (opcode & 1) != 0;
        return LoadStore(opcode & ~1u, rd, ra, base + Simm(instruction), update);
      }
      return Fault(kEcrSoftwareEmulation);
  }
}

PowerPcDebugCore::Result PowerPcDebugCore::ExecuteXForm(std::uint32_t instruction) {
  const unsigned xo = (instruction >> 1) & 0x3FF;
  const unsigned rd = Rd(instruction);
  const unsigned ra = Ra(instruction);
  const unsigned rb = Rb(instruction);
  // The record forms (Rc = 1) are left to software emulation, as is all this core does not model.
  if (instruction & 1) return Fault(kEcrSoftwareEmulation);
  switch (xo) {
    case 339: {  // mfspr
      const unsigned spr = SprField(instruction);
      if (spr == kSprDpdr) {
        dataTarget_ = static_cast<int>(rd);
        // Execution pauses here. The port's next data frame, through DeliverData, fills rD.
        return Result::kWantsData;
      }
      gpr_[rd] = ReadSpr(spr);
      return Result::kDone;
    }
    case 467: {  // mtspr
      const unsigned spr = SprField(instruction);
      if (spr == kSprDpdr) {
        // DPDR bypasses WriteSpr, and the port picks the value up from Dpdr().
        dpdr_ = gpr_[rd];
        return Result::kDpdrOut;
      }
      WriteSpr(spr, gpr_[rd]);
      return Result::kDone;
    }
    case 83:  // mfmsr
      gpr_[rd] = msr_;
      return Result::kDone;
    case 146:  // mtmsr
      msr_ = gpr_[rd];
      return Result::kDone;
    case 444:  // or (mr)
      gpr_[ra] = gpr_[rd] | gpr_[rb];
      return Result::kDone;
    case 28:  // and
      gpr_[ra] = gpr_[rd] & gpr_[rb];
      return Result::kDone;
    case 316:  // xor
      gpr_[ra] = gpr_[rd] ^ gpr_[rb];
      return Result::kDone;
    case 266:  // add
      gpr_[rd] = gpr_[ra] + gpr_[rb];
      return Result::kDone;
    case 40:  // subf
      // The operands are reversed against the mnemonic order: rD = rB - rA.
      gpr_[rd] = gpr_[rb] - gpr_[ra];
      return Result::kDone;
    default:
      break;
  }
  for (const auto& form : kIndexed) {
    if (form.xo == xo) {
      // The effective address is (rA|0) + rB, the same as the D-form base plus displacement.
      const std::uint32_t ea = (ra ? gpr_[ra] : 0) + gpr_[rb];
      return LoadStore(form.twin, rd, ra, ea, form.update);
    }
  }
  return Fault(kEcrSoftwareEmulation);
}

PowerPcDebugCore::Result PowerPcDebugCore::LoadStore(unsigned opcode, unsigned rd, unsigned ra, std::uint32_t ea,
                                                     bool update) {
  // The opcode is an even plain form from 32 to 44, giving an index from 0 to 6.
  const AccessShape shape = kShapes[(opcode - kLwz) / 2];
  // Update forms with rA = 0, and loads with update into rA, are invalid forms.
  if (update && (ra == 0 || (!shape.store && ra == rd))) return Fault(kEcrProgram);
  if (shape.store) {
    // A failed bus access leaves the registers untouched, so an update form does not write rA
    // either.
    if (!Store(ea, gpr_[rd], shape.width)) return Fault(kEcrMachineCheck);
  } else {
    std::uint32_t value = 0;
    if (!Load(ea, shape.width, value)) return Fault(kEcrMachineCheck);
    // lha turns 0x8000 into 0xFFFF8000.
    if (shape.signExtend) value = static_cast<std::uint32_t>(static_cast<std::int16_t>(value));
    gpr_[rd] = value;
  }
  if (update) gpr_[ra] = ea;
  return Result::kDone;
}

PowerPcDebugCore::Result PowerPcDebugCore::LoadStoreMultiple(bool store, unsigned rd, std::uint32_t ea) {
  // The multiple-word instructions are the ones that take the alignment exception.
  if (ea & 3) return Fault(kEcrAlignment);
  // The transfer covers rD through r31, so lmw r29 moves three words at ea, ea+4 and ea+8. If a
  // cycle fails, the registers already transferred keep their new values.
  for (unsigned r = rd; r < 32; ++r, ea += 4) {
    const bool ok = store ? bus_.Write(ea, gpr_[r], 4) : bus_.Read(ea, 4, gpr_[r]);
    if (!ok) return Fault(kEcrMachineCheck);
  }
  return Result::kDone;
}

// A misaligned access runs as several aligned bus cycles, the widest that fit, in address order.
bool PowerPcDebugCore::Load(std::uint32_t ea, unsigned width, std::uint32_t& value) {
  if ((ea & (width - 1)) == 0) return bus_.Read(ea, width, value);
  std::uint32_t assembled = 0;
  for (unsigned left = width; left > 0;) {
    // A word at an odd address such as 0x1001 runs as a byte at 0x1001, a halfword at 0x1002 and a
    // byte at 0x1004. The pieces are assembled big-endian.
    const unsigned piece = (left >= 2 && (ea & 1) == 0) ? 2 : 1;
    std::uint32_t part = 0;
    if (!bus_.Read(ea, piece, part)) return false;
    assembled = (assembled << (8 * piece)) | part;
    ea += piece;
    left -= piece;
  }
  value = assembled;
  return true;
}

bool PowerPcDebugCore::Store(std::uint32_t ea, std::uint32_t value, unsigned width) {
  // Only the low bytes of the register are kept, so stb and sth never pass upper bits to the bus.
  if (width < 4) value &= (1u << (8 * width)) - 1;
  if ((ea & (width - 1)) == 0) return bus_.Write(ea, value, width);
  for (unsigned left = width; left > 0;) {
    const unsigned piece = (left >= 2 && (ea & 1) == 0) ? 2 : 1;
    // The most significant remaining bytes go first. A failure part-way leaves the earlier pieces
    // written.
    const std::uint32_t part = (value >> (8 * (left - piece))) & ((1u << (8 * piece)) - 1);
    if (!bus_.Write(ea, part, piece)) return false;
    ea += piece;
    left -= piece;
  }
  return true;
}

}  // namespace quorix::sim
