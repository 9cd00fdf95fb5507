/*
 * Runs the program/erase state machine shared by the internal flash modules. CTL writes go through
 * WriteControl, which starts a sequence, arms latches or the interlock through WriteArray, and
 * starts high voltage. Nothing ticks the operation: Settle compares the clock with the end time
 * whenever CTL, the array or HighVoltage is touched. EndHighVoltage then hands the elapsed time to
 * the subclass's OperationEnded, which calls ProgramLatches or EraseBlocks. The array and shadow
 * storage belong to the caller; there is one latch per block.
 */
#include "sim/ecu/InternalFlashModule.h"

#include <algorithm>
#include <limits>

#include "sim/ecu/RegisterLanes.h"

namespace quorix::sim {

namespace {
// A quarter of the range leaves room to add it to a start time without overflow, so an erase-stuck
// pulse never reaches its end.
constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max() / 4;
}

InternalFlashModule::InternalFlashModule(Clock& clock, const Layout& layout, std::span<std::uint8_t> array,
                                         std::span<std::uint8_t> shadow)
    : clock_(clock), layout_(layout), array_(array), shadow_(shadow), latches_(layout.blockCount) {
  // Called from the constructor, the virtual OnReset here runs the base version, because the
  // subclass is not yet built.
  Reset();
}

void InternalFlashModule::Reset() {
  // A pulse still running at reset ends as cut short, and the time it ran is still passed on.
  if (hvActive_) EndHighVoltage(Now() - hvStart_, false);
  mcr_ = layout_.mcrReset;
  second_ = 0;
  ctlExtra_ = 0;
  blocks_ = 0;
  pe_ = ses_ = ehv_ = false;
  interlocked_ = pulseSinceLatch_ = false;
  for (auto& latch : latches_) latch.page = -1;
  OnReset();
}

void InternalFlashModule::StartSequence() {
  ses_ = true;
  interlocked_ = false;
  OpenLatches();
}

void InternalFlashModule::OpenLatches() {
  pulseSinceLatch_ = false;
  for (auto& latch : latches_) {
    latch.page = -1;
    // 0xFF leaves each bit alone, since programming only clears bits.
    latch.data.fill(0xFF);
  }
  OnLatchesOpened();
}

bool InternalFlashModule::AnyLatched() const {
  return std::any_of(latches_.begin(), latches_.end(), [](const Latch& latch) { return latch.page >= 0; });
}

void InternalFlashModule::Settle() {
  // Ends with the planned length, not the time elapsed, so a late check gives no extra credit.
  if (hvActive_ && Now() >= hvEnd_) EndHighVoltage(hvEnd_ - hvStart_, true);
}

void InternalFlashModule::EndHighVoltage(std::uint64_t micros, bool completed) {
  hvActive_ = false;
  if (pe_ && eraseStuck_) return;
  OperationEnded(micros, completed);
}

bool InternalFlashModule::WriteArray(std::uint32_t offset, std::uint32_t value, unsigned width) {
  Settle();
  // Writes during EHV or outside a sequence are dropped but still complete as bus cycles.
  if (!ses_ || ehv_) return true;  // the array takes no writes outside a sequence
  unsigned block = 0;
  std::uint32_t within = 0;
  if (ShadowVisible()) {
    if (!Selected(0)) return true;
    within = offset % static_cast<std::uint32_t>(shadow_.size());
  } else {
    block = offset / layout_.blockBytes;
    within = offset % layout_.blockBytes;
    if (!Selected(block)) return true;
  }
  if (pe_) {
    // In erase mode, any write into a selected block arms the interlock; its data is thrown away.
    interlocked_ = true;
    return true;
  }
  // The first write after a pulse is the next program interlock, at its own address.
  if (pulseSinceLatch_) OpenLatches();
  Latch& latch = latches_[block];
  // Example: a first write at block offset 0x1234 fixes page 0x48. A later write at 0x2010 then
  // lands at byte 0x10 of that same latch.
  if (latch.page < 0) latch.page = static_cast<int>(within / kPageBytes);
  // After the first write fixes the page, only the low address bits select a latch.
  const std::uint32_t at = within % kPageBytes;
  for (unsigned i = 0; i < width; ++i) latch.data[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  return true;
}

bool InternalFlashModule::ReadRegister(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  if (offset >= kRegisterBytes) return false;
  value = ExtractLanes(ReadRegister32(offset / 4), offset, width);
  return true;
}

bool InternalFlashModule::WriteRegister(std::uint32_t offset, std::uint32_t value, unsigned width) {
  if (offset >= kRegisterBytes) return false;
  const unsigned index = offset / 4;
  WriteRegister32(index, MergeLanes(ReadRegister32(index), offset, width, value));
  return true;
}

std::uint32_t InternalFlashModule::ReadRegister32(unsigned index) {
  switch (index) {
    case 0:
      return mcr_;
    case 1:
      return second_;
    default:
      break;
  }
  // CTL is built on each read. Settle first lets HVS drop as soon as the time is over, and EPEE is
  // sampled live; with no callback set it reads low.
  Settle();
  const bool epee = epee_ && epee_();
  return (hvActive_ ? kCtlHvs : 0) | CtlStatus() | ctlExtra_ | (std::uint32_t{blocks_} << 8) |
         (epee ? layout_.ctlEpeeBits : 0) | (pe_ ? kCtlPe : 0) | (ses_ ? kCtlSes : 0) | (ehv_ ? kCtlEhv : 0);
}

void InternalFlashModule::WriteRegister32(unsigned index, std::uint32_t value) {
  switch (index) {
    case 0:
      // LOCK cleared freezes MCR until reset.
      if (!(mcr_ & layout_.mcrLock)) return;
      mcr_ = value;
      return;
    case 1:
      second_ = value & layout_.secondWritable;
      return;
    default:
      WriteControl(value);
  }
}

void InternalFlashModule::WriteControl(std::uint32_t value) {
  Settle();
  const bool ses = value & kCtlSes;
  const bool ehv = value & kCtlEhv;
  if (hvActive_) {
    // While high voltage is on only EHV moves; clearing it cuts the operation short.
    if (!ehv) {
      EndHighVoltage(Now() - hvStart_, false);
      ehv_ = false;
      pulseSinceLatch_ = true;
    }
    return;
  }
  if (!ses_) {
    // Outside a sequence BLOCK, PE and the clock fields take the write; EHV cannot be set yet.
    blocks_ = static_cast<std::uint8_t>(value >> 8);
    pe_ = value & kCtlPe;
    ctlExtra_ = value & layout_.ctlExtraWritable;
    if (ses) StartSequence();
    return;
  }
  // Inside a sequence the clock fields follow writes only until EHV is set, so a pulse's length is
  // fixed when it starts.
  if (!ehv_) ctlExtra_ = value & layout_.ctlExtraWritable;
  if (ehv && !ehv_) {
    // High voltage needs the latches written (program) or the interlock write (erase).
    if (!ses || !(pe_ ? interlocked_ : AnyLatched())) return;
    ehv_ = true;
    const bool highVoltage = epee_ && epee_();
    // Without EPEE high, EHV still reads as set but no high voltage runs: HVS stays 0 and the
    // cells do not change.
    OnEhvSet(highVoltage);
    if (!highVoltage) return;
    hvActive_ = true;
    hvStart_ = Now();
    // At least 1 us, so even a zero-length operation ends as a pulse.
    hvEnd_ = hvStart_ + ((pe_ && eraseStuck_) ? kForever : std::max<std::uint64_t>(1, OperationMicros()));
    return;
  }
  if (!ehv && ehv_) {
    ehv_ = false;
    pulseSinceLatch_ = true;
  }
  // SES clears only once EHV is off, so one write that clears both first ends EHV above and then
  // ends the sequence here.
  if (!ses && !ehv_) {
    ses_ = false;
    interlocked_ = false;
  }
}

std::uint8_t InternalFlashModule::WeakBits(std::uint32_t offset) const {
  if (!weakBits_ || (offset & 3) != 3) return 0;
  // Only a word's last byte can hold the weak bit, bit 0 of every 61st word: offsets 3, 247, 491
  // and so on.
  return ((offset / 4) % kWeakWordStride) == 0 ? 0x01 : 0x00;
}

bool InternalFlashModule::ProgramLatches() {
  bool ok = true;
  auto apply = [&](std::uint8_t* target, const Latch& latch, std::uint32_t arrayOffset, bool weak) {
    for (unsigned i = 0; i < kPageBytes; ++i) {
      const std::uint8_t want = latch.data[i];
      const std::uint8_t keep = weak ? WeakBits(arrayOffset + i) : 0;
      // A bit ends at 0 only if it was already 0, or the latch wants 0 and the bit is not weak; a
      // weak bit left at 1 makes the result false.
      target[i] = static_cast<std::uint8_t>(target[i] & (want | keep));
      if (target[i] & ~want) ok = false;
    }
  };
  if (ShadowOperation()) {
    const Latch& latch = latches_[0];
    if (latch.page >= 0 && (latch.page + 1) * kPageBytes <= shadow_.size())
      apply(&shadow_[static_cast<std::size_t>(latch.page) * kPageBytes], latch, 0, false);
    return ok;
  }
  const std::uint8_t writable = WritableBlocks();
  for (unsigned b = 0; b < layout_.blockCount; ++b) {
    const Latch& latch = latches_[b];
    // Block b's writable bit is 0x80 >> b; protected or unselected blocks and unused latches are
    // skipped.
    if (!((writable >> (7 - b)) & 1) || latch.page < 0) continue;
    const std::uint32_t offset = b * layout_.blockBytes + static_cast<std::uint32_t>(latch.page) * kPageBytes;
    apply(&array_[offset], latch, offset, true);
  }
  return ok;
}

void InternalFlashModule::EraseBlocks(std::uint8_t mask) {
  for (unsigned b = 0; b < layout_.blockCount; ++b) {
    if (!((mask >> (7 - b)) & 1)) continue;
    auto first = array_.begin() + static_cast<std::ptrdiff_t>(b * layout_.blockBytes);
    std::fill(first, first + layout_.blockBytes, 0xFF);
  }
  if (mask & 0x80) std::fill(shadow_.begin(), shadow_.end(), 0xFF);
}

}  // namespace quorix::sim
