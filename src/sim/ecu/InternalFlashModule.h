#pragma once
// One internal flash module of an MPC5xx at register level: MCR (+0), a second register (+4),
// CTL (+8), its array and its shadow row. What the CMF (MPC555) and UC3F (MPC563) share lives
// here: the program/erase sequence, the program latches, the erase interlock and the high-voltage
// operation timed on the clock. The subclasses add their register layouts and how an operation
// ends (pulses timed by clock fields on the CMF, self-timed with a pass flag on the UC3F).
//
// Sequence: with SES = 0 a CTL write sets BLOCK and PE; setting SES starts a sequence and locks
// them. Program (PE = 0): array writes go to 64-byte program latches, one page per block, fixed by
// the first write to the block; erase (PE = 1): one write in a selected block is the interlock.
// EHV 0 -> 1 then starts high voltage, HVS reads 1 until the operation's time is over; clearing EHV
// earlier cuts it short. Repeated pulses without new writes program the same latches again; the
// first array write after a pulse (EHV back to 0, SES still set) is a new program interlock: the
// latches start over, erased, at that write's own page. Nothing reaches the array without the EPEE
// input high, in blocks that MCR protects, or outside a sequence. Programming only clears bits;
// erase sets whole blocks to 0xFF.
// The shadow row is an extra row of block 0 and shares its erase: erasing block 0 erases the row
// too, with SIE clear or set alike. With SIE set the shadow row takes the array's place for reads
// and program latches (block 0 must be selected).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/Clock.h"

namespace quorix::sim {

class InternalFlashModule {
public:
  static constexpr std::uint32_t kCtlHvs = 0x80000000;
  static constexpr std::uint32_t kCtlBlock = 0x0000FF00;
  static constexpr std::uint32_t kCtlPe = 0x4;
  static constexpr std::uint32_t kCtlSes = 0x2;
  static constexpr std::uint32_t kCtlEhv = 0x1;
  static constexpr std::uint32_t kMcrSie = 0x08000000;
  static constexpr std::uint32_t kMcrProtect = 0x000000FF;  // block 0 = 0x80
  static constexpr unsigned kPageBytes = 64;

  struct Layout {
    unsigned blockCount;
    std::uint32_t blockBytes;
    std::uint32_t mcrLock;  // the LOCK bit: while 0, MCR ignores writes
    std::uint32_t mcrReset;
    std::uint32_t secondWritable;    // writable bits of the register at +4
    std::uint32_t ctlEpeeBits;       // read-only CTL bits that show the EPEE input
    std::uint32_t ctlExtraWritable;  // CTL bits held as written (clock fields, CSC, ...)
  };

  // `array` and `shadow` are views of storage that outlives the module.
  InternalFlashModule(Clock& clock, const Layout& layout, std::span<std::uint8_t> array,
                      std::span<std::uint8_t> shadow);
  virtual ~InternalFlashModule() = default;
  InternalFlashModule(const InternalFlashModule&) = delete;
  InternalFlashModule& operator=(const InternalFlashModule&) = delete;

  void SetEpeeInput(std::function<bool()> epee) { epee_ = std::move(epee); }
  // erase-stuck: erase high voltage never ends and changes nothing;
  // weak-bits: one bit in every kWeakWordStride words will not program.
  void SetFaults(bool eraseStuck, bool weakBits) {
    eraseStuck_ = eraseStuck;
    weakBits_ = weakBits;
  }
  static constexpr std::uint32_t kWeakWordStride = 61;

  // Microcontroller reset: high voltage off, sequence abandoned, registers to reset values.
  void Reset();

  bool ReadArray(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (hvActive_) Settle();
    const std::uint8_t* p = ShadowVisible() ? &shadow_[offset % shadow_.size()] : &array_[offset];
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
    value = v;
    return true;
  }
  bool WriteArray(std::uint32_t offset, std::uint32_t value, unsigned width);

  // `offset` from the module's register base (MCR at 0).
  bool ReadRegister(std::uint32_t offset, unsigned width, std::uint32_t& value);
  bool WriteRegister(std::uint32_t offset, std::uint32_t value, unsigned width);
  static constexpr std::uint32_t kRegisterBytes = 12;

  bool HighVoltage() {
    Settle();
    return hvActive_;
  }

protected:
  std::uint64_t Now() const { return clock_.MonotonicMicros(); }
  bool EraseSelected() const { return pe_; }
  std::uint32_t CtlExtra() const { return ctlExtra_; }
  // Length of the high-voltage operation EHV just started.
  virtual std::uint64_t OperationMicros() const = 0;
  // High voltage ended after `micros`; `completed` false when EHV was cleared early.
  virtual void OperationEnded(std::uint64_t micros, bool completed) = 0;
  // CTL bits the subclass adds on reads (status flags).
  virtual std::uint32_t CtlStatus() const { return 0; }
  virtual void OnEhvSet(bool highVoltage) { (void)highVoltage; }
  // The program latches were emptied: a sequence started or a write followed a pulse.
  virtual void OnLatchesOpened() {}
  virtual void OnReset() {}

  // Programs the latched pages into the selected, unprotected blocks (or the shadow row).
  // False when a bit that should have been cleared stayed at 1 (weak bits).
  bool ProgramLatches();
  // Sets the blocks of `mask` (block 0 = 0x80) to 0xFF; block 0 takes the shadow row with it.
  void EraseBlocks(std::uint8_t mask);
  std::uint8_t SelectedBlocks() const { return blocks_; }
  // Selected blocks that may change: selected and not protected in MCR.
  std::uint8_t WritableBlocks() const { return static_cast<std::uint8_t>(blocks_ & ~(mcr_ & kMcrProtect)); }
  unsigned BlockCount() const { return layout_.blockCount; }

private:
  struct Latch {
    int page = -1;
    std::array<std::uint8_t, kPageBytes> data{};
  };
  std::uint32_t ReadRegister32(unsigned index);
  void WriteRegister32(unsigned index, std::uint32_t value);
  void WriteControl(std::uint32_t value);
  void StartSequence();
  void OpenLatches();
  bool AnyLatched() const;
  void Settle();
  void EndHighVoltage(std::uint64_t micros, bool completed);
  bool Selected(unsigned block) const { return (blocks_ >> (7 - block)) & 1; }
  bool ShadowVisible() const { return (mcr_ & kMcrSie) != 0; }
  bool ShadowOperation() const { return ShadowVisible() && (blocks_ & 0x80); }
  std::uint8_t WeakBits(std::uint32_t offset) const;

  Clock& clock_;
  Layout layout_;
  std::span<std::uint8_t> array_;
  std::span<std::uint8_t> shadow_;
  std::function<bool()> epee_;
  bool eraseStuck_ = false;
  bool weakBits_ = false;

  std::uint32_t mcr_ = 0;
  std::uint32_t second_ = 0;
  std::uint32_t ctlExtra_ = 0;
  std::uint8_t blocks_ = 0;
  bool pe_ = false;
  bool ses_ = false;
  bool ehv_ = false;
  bool hvActive_ = false;
  std::uint64_t hvStart_ = 0;
  std::uint64_t hvEnd_ = 0;
  bool interlocked_ = false;
  bool pulseSinceLatch_ = false;  // EHV went 1 -> 0 since the latches were last opened
  std::vector<Latch> latches_;
};

}  // namespace quorix::sim
