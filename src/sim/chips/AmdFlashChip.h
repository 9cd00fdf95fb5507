#pragma once
// The AMD command set shared by the Am29BL802C and the Am29BDD160G: unlock cycles at word
// addresses 0x555/0x2AA (command data on DQ7..DQ0, upper lines and address bits above A10 don't
// care), autoselect, reset F0, program AA 55 A0 + address/data, unlock bypass 20 with A0 +
// address/data per word and 90/00 to leave, sector erase AA 55 80 AA 55 30 (more 30 cycles in
// the 50 us time-out add sectors), chip erase ... 10.
//
// While an embedded operation runs, reads in its bank give status: DQ7 = complement of the
// programmed datum's bit 7 (0 while erasing), DQ6 toggles on every read, DQ5 = exceeded time
// limit, DQ3 = erase time-out over, DQ2 toggles on reads inside a sector being erased. Writes
// are ignored until the operation ends or, after DQ5, until the reset command. A cycle that
// breaks a command sequence returns the chip to reading its array and changes nothing.
// Erase suspend (B0/30) is not modelled: B0 counts as any other write.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/chips/FlashChip.h"

namespace quorix::sim {

struct AmdTiming {
  std::uint32_t programMicros;      // one word
  std::uint32_t eraseMicrosPer64K;  // erase time grows with the sector's size
  std::uint32_t eraseMinMicros;     // but never below this, even for the small boot sectors
  std::uint32_t eraseWindowMicros;  // sector erase time-out: more sectors may still be added
  std::uint32_t overrunMicros;      // an operation this late past its expected end shows DQ5
};

class AmdFlashChip : public FlashChip {
 public:
  void Write(std::uint32_t wordAddress, std::uint32_t data) override;
  void HardwareReset() override;

  bool InUnlockBypass() const { return bypass_; }
  // Index of the bank holding a word address (simultaneous read/write chips have two).
  unsigned BankOf(std::uint32_t wordAddress) const;

 protected:
  // bankStarts: the first word address of every bank, ascending, starting at 0.
  AmdFlashChip(Clock& clock, unsigned wordBytes, std::span<const FlashSectorRun> map, const AmdTiming& timing,
               std::vector<std::uint32_t> bankStarts, std::vector<FlashIdCode> autoselectCodes);

  std::uint32_t ReadInMode(std::uint32_t wordAddress) override;
  void Settle() override;

 private:
  enum class Action : std::uint8_t { Reset, Autoselect, Program, Bypass, ChipErase, SectorErase, BypassExit };
  enum class Op : std::uint8_t { None, Program, Erase };
  struct Step;
  struct Sequence;

  static std::span<const Sequence> Commands(bool bypass);
  static bool Matches(const Step& step, std::uint32_t wordAddress, std::uint32_t data);
  void Perform(Action action, std::uint32_t wordAddress, std::uint32_t data);
  void WriteWhileBusy(std::uint32_t wordAddress, std::uint32_t data);
  void StartErase(std::uint64_t windowMicros);
  void AddEraseSector(int index);
  std::uint32_t Status(std::uint32_t wordAddress);
  bool BankBusy(std::uint32_t wordAddress) const;
  void Abandon();
  void UpdateReadPath() { arrayReads_ = op_ == Op::None && !autoselect_; }

  AmdTiming timing_;
  std::vector<std::uint32_t> bankStarts_;
  std::vector<FlashIdCode> autoselectCodes_;

  // Command decoder: which sequences still match after `step_` cycles.
  std::uint32_t candidates_ = ~0u;
  unsigned step_ = 0;
  bool bypass_ = false;
  bool autoselect_ = false;
  unsigned autoselectBank_ = 0;

  Op op_ = Op::None;
  std::uint32_t busyBanks_ = 0;  // bit per bank
  std::uint64_t opEnd_ = 0;
  std::uint64_t windowEnd_ = 0;
  std::uint32_t programAddress_ = 0;
  std::uint32_t programData_ = 0;
  std::uint64_t eraseSectors_ = 0;  // bit per sector
  std::uint32_t toggle6_ = 0;
  std::uint32_t toggle2_ = 0;
};

}  // namespace quorix::sim
