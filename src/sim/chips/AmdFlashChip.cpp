/*
 * Models the AMD command interface. Write feeds each bus cycle to a decoder that narrows a bitmask
 * of candidate sequences one cycle at a time, performs the action when a sequence completes, and
 * starts over on a cycle nothing expects. Program and erase only record an end time and their busy
 * banks. Settle, run first in Write, ReadInMode and HardwareReset, changes the array once that
 * time has passed. UpdateReadPath keeps arrayReads_ in step after every change of mode.
 */
#include "sim/chips/AmdFlashChip.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorix::sim {

namespace {
// Only A10..A0 take part in decoding unlock and command cycles.
constexpr std::uint32_t kCommandAddressMask = 0x7FF;
// Compared after masking, so 0x1555 also decodes as 0x555.
constexpr std::uint32_t kUnlockAddress1 = 0x555;
constexpr std::uint32_t kUnlockAddress2 = 0x2AA;

// Unlock1 and Unlock2 need the masked unlock addresses; Any takes any address; ProgramData accepts
// every address and datum, since it is the word to program.
enum class At : std::uint8_t { Unlock1, Unlock2, Any, ProgramData };
}  // namespace

struct AmdFlashChip::Step {
  At at;
  std::uint8_t data;
};

struct AmdFlashChip::Sequence {
  Action action;
  unsigned length;
  std::array<Step, 6> steps;
};

// An entry's index in the returned table is its bit in candidates_, so a table may hold at most 32
// sequences.
std::span<const AmdFlashChip::Sequence> AmdFlashChip::Commands(bool bypass) {
  using enum At;
  // The command definitions table of the datasheets. SA and BA cycles accept any address: the
  // address only selects the sector or bank.
  static constexpr Sequence kCommands[] = {
      {Action::Reset, 1, {{{Any, 0xF0}}}},
      {Action::Autoselect, 3, {{{Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0x90}}}},
      {Action::Program, 4, {{{Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0xA0}, {ProgramData, 0}}}},
      {Action::Bypass, 3, {{{Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0x20}}}},
      {Action::ChipErase,
       6,
       {{{Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0x80}, {Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0x10}}}},
      {Action::SectorErase,
       6,
       {{{Unlock1, 0xAA}, {Unlock2, 0x55}, {Unlock1, 0x80}, {Unlock1, 0xAA}, {Unlock2, 0x55}, {Any, 0x30}}}},
  };
  // In unlock bypass mode only these two are valid; anything else is ignored and the chip stays
  // in the mode.
  static constexpr Sequence kBypassCommands[] = {
      {Action::Program, 2, {{{Any, 0xA0}, {ProgramData, 0}}}},
      {Action::BypassExit, 2, {{{Any, 0x90}, {Any, 0x00}}}},
  };
  if (bypass) return kBypassCommands;
  return kCommands;
}

AmdFlashChip::AmdFlashChip(Clock& clock, unsigned wordBytes, std::span<const FlashSectorRun> map,
                           const AmdTiming& timing, std::vector<std::uint32_t> bankStarts,
                           std::vector<FlashIdCode> autoselectCodes)
    : FlashChip(clock, wordBytes, map),
      timing_(timing),
      bankStarts_(std::move(bankStarts)),
      autoselectCodes_(std::move(autoselectCodes)) {}

// upper_bound finds the first bank start above the address; the bank is the one before it. With
// starts {0, 0x60000}, word 0x5FFFF is in bank 0 and 0x60000 in bank 1. This needs bankStarts_ to
// begin at 0.
unsigned AmdFlashChip::BankOf(std::uint32_t wordAddress) const {
  const auto it = std::upper_bound(bankStarts_.begin(), bankStarts_.end(), wordAddress);
  return static_cast<unsigned>(it - bankStarts_.begin()) - 1;
}

bool AmdFlashChip::Matches(const Step& step, std::uint32_t wordAddress, std::uint32_t data) {
  switch (step.at) {
    case At::Unlock1:
      if ((wordAddress & kCommandAddressMask) != kUnlockAddress1) return false;
      break;
    case At::Unlock2:
      if ((wordAddress & kCommandAddressMask) != kUnlockAddress2) return false;
      break;
    case At::Any:
      break;
    case At::ProgramData:
      return true;
  }
  return (data & 0xFF) == step.data;
}

void AmdFlashChip::Write(std::uint32_t wordAddress, std::uint32_t data) {
  // The mask wraps the address modulo WordCount, which assumes a power-of-two word count.
  wordAddress &= WordCount() - 1;
  data &= DataMask();
  // An operation whose time has run out completes before this cycle is looked at.
  Settle();
  if (op_ != Op::None) {
    WriteWhileBusy(wordAddress, data);
    return;
  }
  const std::span<const Sequence> table = Commands(bypass_);
  std::uint32_t survivors = 0;
  // Every survivor is longer than step_, so steps[step_] stays inside its sequence. For example,
  // AA at 0x555 rules out only Reset, 55 at 0x2AA keeps the rest, and 90 then completes
  // Autoselect.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!(candidates_ & (1u << i)) || !Matches(table[i].steps[step_], wordAddress, data)) continue;
    if (step_ + 1 == table[i].length) {
      candidates_ = ~0u;
      step_ = 0;
      Perform(table[i].action, wordAddress, data);
      UpdateReadPath();
      return;
    }
    survivors |= 1u << i;
  }
  if (survivors) {
    candidates_ = survivors;
    ++step_;
    return;
  }
  // A cycle no sequence expects: start over. Outside bypass mode that is also the way back to
  // reading the array, which is why a stray write (F0 or any other value) leaves autoselect.
  candidates_ = ~0u;
  step_ = 0;
  // In bypass mode autoselect is already off, since entering bypass cleared it.
  if (!bypass_) autoselect_ = false;
  UpdateReadPath();
}

void AmdFlashChip::Perform(Action action, std::uint32_t wordAddress, std::uint32_t data) {
  switch (action) {
    case Action::Reset:
      autoselect_ = false;
      break;
    case Action::Autoselect:
      autoselect_ = true;
      autoselectBank_ = BankOf(wordAddress);
      break;
    case Action::Program:
      autoselect_ = false;
      op_ = Op::Program;
      programAddress_ = wordAddress;
      programData_ = data;
      busyBanks_ = 1u << BankOf(wordAddress);
      opEnd_ = Now() + timing_.programMicros;
      break;
    case Action::Bypass:
      autoselect_ = false;
      bypass_ = true;
      break;
    case Action::BypassExit:
      bypass_ = false;
      break;
    case Action::ChipErase:
      autoselect_ = false;
      // With a zero window the erase time-out is over at once, so DQ3 reads set straight away and
      // no further 30 cycles add sectors.
      StartErase(0);
      for (std::size_t i = 0; i < Sectors().size(); ++i) AddEraseSector(static_cast<int>(i));
      break;
    case Action::SectorErase:
      autoselect_ = false;
      StartErase(timing_.eraseWindowMicros);
      // SectorIndexOf takes a byte offset, so the word address is scaled by the word size.
      AddEraseSector(SectorIndexOf(wordAddress * WordBytes()));
      break;
  }
}

void AmdFlashChip::StartErase(std::uint64_t windowMicros) {
  op_ = Op::Erase;
  eraseSectors_ = 0;
  busyBanks_ = 0;
  windowEnd_ = Now() + windowMicros;
  opEnd_ = windowEnd_;
}

// A repeated sector or an address outside every sector (index -1) adds nothing. A 64 KB sector at
// 900000 us per 64K adds 900000 us. An 8 KB one works out to 112500 and is raised to the 400000 us
// minimum.
void AmdFlashChip::AddEraseSector(int index) {
  if (index < 0 || (eraseSectors_ & (1ull << index))) return;
  eraseSectors_ |= 1ull << index;
  busyBanks_ |= 1u << BankOf(WordOfSector(index));
  const std::uint64_t size = Sectors()[static_cast<std::size_t>(index)].size;
  opEnd_ += std::max<std::uint64_t>(timing_.eraseMinMicros, timing_.eraseMicrosPer64K * size / 0x10000);
}

void AmdFlashChip::WriteWhileBusy(std::uint32_t wordAddress, std::uint32_t data) {
  const std::uint64_t now = Now();
  if (op_ == Op::Erase && now < windowEnd_) {
    // Inside the time-out another 30 adds its sector and restarts the time-out; any other
    // command abandons the erase before it has begun.
    if ((data & 0xFF) == 0x30) {
      // pending is the erase time already summed, so restarting the window moves the end by the
      // same amount.
      const std::uint64_t pending = opEnd_ - windowEnd_;
      windowEnd_ = now + timing_.eraseWindowMicros;
      opEnd_ = windowEnd_ + pending;
      AddEraseSector(SectorIndexOf(wordAddress * WordBytes()));
    } else {
      Abandon();
    }
    return;
  }
  // After DQ5 the operation has failed and only the reset command brings the chip back.
  if (now >= opEnd_ + timing_.overrunMicros && (data & 0xFF) == 0xF0) Abandon();
}

// Leaves unlock bypass as it is; only HardwareReset also clears it.
void AmdFlashChip::Abandon() {
  op_ = Op::None;
  eraseSectors_ = 0;
  busyBanks_ = 0;
  autoselect_ = false;
  candidates_ = ~0u;
  step_ = 0;
  UpdateReadPath();
}

void AmdFlashChip::HardwareReset() {
  Settle();
  Abandon();
  bypass_ = false;
}

void AmdFlashChip::Settle() {
  if (op_ == Op::None || Now() < opEnd_) return;
  if (op_ == Op::Program) {
    ProgramWord(programAddress_, programData_);
  } else {
    // When EraseStuck is true the erase stays running and nothing is erased.
    if (EraseStuck()) return;
    for (std::size_t i = 0; i < Sectors().size(); ++i)
      if (eraseSectors_ & (1ull << i)) EraseSector(static_cast<int>(i));
  }
  op_ = Op::None;
  eraseSectors_ = 0;
  busyBanks_ = 0;
  UpdateReadPath();
}

bool AmdFlashChip::BankBusy(std::uint32_t wordAddress) const {
  return op_ != Op::None && (busyBanks_ & (1u << BankOf(wordAddress)));
}

// Busy status comes before autoselect codes, and both come before the array.
std::uint32_t AmdFlashChip::ReadInMode(std::uint32_t wordAddress) {
  Settle();
  if (BankBusy(wordAddress)) return Status(wordAddress);
  if (autoselect_ && BankOf(wordAddress) == autoselectBank_) return LookUpIdCode(autoselectCodes_, wordAddress);
  return PeekWord(wordAddress);
}

std::uint32_t AmdFlashChip::Status(std::uint32_t wordAddress) {
  const std::uint64_t now = Now();
  // Bit 6 flips on every status read, so two reads in a row differ while the chip is busy.
  toggle6_ ^= 0x40;
  std::uint32_t status = toggle6_;
  if (op_ == Op::Program) {
    status |= ~programData_ & 0x80;
  } else {
    // DQ7 stays 0 while erasing; DQ3 is set once the time-out has passed.
    if (now >= windowEnd_) status |= 0x08;
    const int sector = SectorIndexOf(wordAddress * WordBytes());
    if (sector >= 0 && (eraseSectors_ & (1ull << sector))) {
      toggle2_ ^= 0x04;
      status |= toggle2_;
    }
  }
  // DQ5 appears once the operation is overrunMicros past its expected end; from then on
  // WriteWhileBusy accepts F0.
  if (now >= opEnd_ + timing_.overrunMicros) status |= 0x20;
  return status;
}

}  // namespace quorix::sim
