#pragma once
// A parallel NOR flash chip as its own pins see it: word addresses on A0.., right-justified data
// words on DQ0.. (16 or 32 lines). Board wiring (FlashBusWiring) puts it on the microcontroller's
// bus. Erase and program take modelled time on the Clock; the chip only looks at the clock, it
// never moves it, so whoever drives the bus must let time pass between cycles (as the real bus
// does) or a program cycle lands while the previous one is still busy and is ignored.
//
// Contents() is the chip's own array, the layout of its image file:
//   16-bit chips: each data word low byte first (byte 2w = DQ7..DQ0 of word w);
//   32-bit chips: each data word most significant byte first (byte 4w = DQ31..DQ24 of word w).
//
// One thread at a time; the chip has no locking.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "sim/adapter/SimFaults.h"

namespace quorix::sim {

struct FlashSector {
  std::uint32_t offset;  // bytes from the chip's first byte
  std::uint32_t size;    // bytes
};

// One identification code (autoselect, electronic signature) and the word address it answers at.
struct FlashIdCode {
  std::uint32_t wordAddress;
  std::uint32_t value;
};

// Identification modes decode only the low eight address bits; addresses without a code read 0.
std::uint32_t LookUpIdCode(std::span<const FlashIdCode> codes, std::uint32_t wordAddress);

// A run of equal sectors, the way datasheets draw the map.
struct FlashSectorRun {
  std::uint32_t count;
  std::uint32_t kilobytes;
};

class FlashChip {
 public:
  virtual ~FlashChip() = default;
  FlashChip(const FlashChip&) = delete;
  FlashChip& operator=(const FlashChip&) = delete;

  virtual std::string_view Name() const = 0;
  // Whether some board connects this chip with the EDC16 data-line order.
  virtual bool HasEdc16Board() const = 0;

  unsigned WordBytes() const { return wordBytes_; }
  std::uint32_t SizeBytes() const { return static_cast<std::uint32_t>(array_.size()); }
  std::uint32_t WordCount() const { return wordMask_ + 1; }
  const std::vector<FlashSector>& Sectors() const { return sectors_; }
  // Index of the sector holding byte `offset`, or -1 beyond the chip.
  int SectorIndexOf(std::uint32_t offset) const;

  // One read cycle. In read-array mode this is a plain array load; every other mode (status,
  // identification, busy) goes through the chip's command logic.
  std::uint32_t Read(std::uint32_t wordAddress) {
    wordAddress &= wordMask_;
    if (arrayReads_) [[likely]]
      return PeekWord(wordAddress);
    return ReadInMode(wordAddress);
  }
  // One write cycle: a command, an unlock cycle or program data, as the chip's state decides.
  virtual void Write(std::uint32_t wordAddress, std::uint32_t data) = 0;

  // The reset pin pulsed (power-up, board reset): an operation in progress is abandoned and
  // the chip returns to reading its array.
  virtual void HardwareReset() = 0;

  // The array itself, with any operation whose time is up finished first.
  std::span<std::uint8_t> Contents();
  // One data word of the array in the layout above, bypassing the command logic (images, tests).
  // Call Contents() first if an operation may just have finished.
  std::uint32_t PeekWord(std::uint32_t wordAddress) const {
    const std::uint8_t* p = array_.data() + static_cast<std::size_t>(wordAddress & wordMask_) * wordBytes_;
    if (wordBytes_ == 2) return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
  }
  void PokeWord(std::uint32_t wordAddress, std::uint32_t value);

  // erase-stuck: erases never finish (status stays busy, array unchanged);
  // weak-bits: program operations leave some bits at 1 while reporting success.
  void SetEraseStuck(bool on) { eraseStuck_ = on; }
  void SetWeakBits(bool on) { weakBits_ = on; }
  void ApplyFaults(const SimFaults& faults);
  bool EraseStuck() const { return eraseStuck_; }

  // One word in every kWeakBitStride words keeps the lowest bit it should have cleared.
  static constexpr std::uint32_t kWeakBitStride = 61;

 protected:
  FlashChip(Clock& clock, unsigned wordBytes, std::span<const FlashSectorRun> map);

  // The cell physics of a program operation: bits can only go from 1 to 0.
  void ProgramWord(std::uint32_t wordAddress, std::uint32_t data);
  void EraseSector(int index);

  // Mode-dependent read (status, identification codes, busy bank).
  virtual std::uint32_t ReadInMode(std::uint32_t wordAddress) = 0;
  // Finish an operation whose modelled time has run out.
  virtual void Settle() = 0;

  std::uint64_t Now() { return clock_.MonotonicMicros(); }
  std::uint32_t DataMask() const { return wordBytes_ == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
  std::uint32_t WordOfSector(int index) const { return sectors_[static_cast<std::size_t>(index)].offset / wordBytes_; }

  bool arrayReads_ = true;

 private:
  Clock& clock_;
  unsigned wordBytes_;
  std::uint32_t wordMask_;
  std::vector<std::uint8_t> array_;
  std::vector<FlashSector> sectors_;
  bool eraseStuck_ = false;
  bool weakBits_ = false;
};

}  // namespace quorix::sim
