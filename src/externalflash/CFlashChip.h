#pragma once
// What the three chip drivers share: the chip's row (name and sector map, as runs of equal
// sectors walked by one lookup), marking the chip found, the plain block read and the erase
// poll of the AMD chips.

#include <cstdint>
#include <span>

#include "externalflash/CExternalFlash.h"
#include "externalflash/ProgramRoutine32.h"

namespace quorix {

// `count` consecutive sectors of `size` bytes; a map is its runs from offset 0 upwards.
struct SectorRun {
  std::uint32_t count;
  std::uint32_t size;
};

struct SectorPlace {
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// Size and offset of sector `index`; both 0 outside the map.
constexpr SectorPlace FindSector(std::span<const SectorRun> map, std::uint32_t index) {
  std::uint32_t offset = 0;
  for (const auto& run : map) {
    if (index < run.count) return {run.size, offset + index * run.size};
    index -= run.count;
    offset += run.count * run.size;
  }
  return {};
}

constexpr std::uint32_t SectorCountOf(std::span<const SectorRun> map) {
  std::uint32_t n = 0;
  for (const auto& run : map) n += run.count;
  return n;
}

constexpr std::uint32_t MapSizeOf(std::span<const SectorRun> map) {
  std::uint32_t bytes = 0;
  for (const auto& run : map) bytes += run.count * run.size;
  return bytes;
}

struct ChipTraits {
  FlashChipKind kind;
  const char* name;  // for display
  std::span<const SectorRun> sectors;
};

class CFlashChip : public CExternalFlash {
public:
  std::uint32_t SectorSize(std::uint32_t index) override { return FindSector(traits_.sectors, index).size; }
  std::uint32_t SectorOffset(std::uint32_t index) override { return FindSector(traits_.sectors, index).offset; }
  bool ReadChunk(std::uint32_t offset, std::uint8_t* buffer4096) override;

protected:
  CFlashChip(const AdapterLink& link, FtHandle handle, std::uint32_t baseAddress, const ChipTraits& traits)
      : CExternalFlash(link, handle, traits.kind, baseAddress), traits_(traits) {}

  void MarkFound(DataLines wiring);
  bool ValidSector(std::uint32_t index) const { return index < SectorCountOf(traits_.sectors); }
  // Target address of a sector's first byte.
  std::uint32_t SectorAddress(std::uint32_t index) { return BaseAddress + SectorOffset(index); }
  // Up to `polls` reads of the 32-bit word at `address`, `pauseMs` apart: an AMD chip reads
  // status there until the erase is done, then 0xFFFFFFFF.
  bool WaitErased(std::uint32_t address, std::uint32_t polls, std::uint32_t pauseMs);

  // The adapter's programming sends each word's program command to the word before it. For a
  // sector at the chip's base that address lies outside the chip (the command would be lost, and
  // the first word with it), so there the first `unit` bytes go as direct writes instead.
  bool StartsAtChipBase(std::uint32_t address) const { return address == BaseAddress; }
  // `bytes` at `address`, bus word by bus word (`width` 2 or 4): `command`, then the word, both
  // at the word's address. Queued, one transfer per kDirectRunBytes of data; false at the first
  // transfer whose last reply is lost.
  static constexpr std::uint32_t kDirectRunBytes = 64;
  bool ProgramDirectly(std::uint32_t address, const std::uint8_t* data, std::uint32_t bytes, std::uint32_t command,
                       unsigned width);
  // A sector through the 32-bit routine: r2 just below the next word, r1 the program command,
  // then one load and run per 128 bytes with the step gauge moving. Stops at the first failed run.
  bool ProgramThroughRoutine32(std::uint32_t address, std::uint32_t size, const std::uint8_t* data,
                               std::uint32_t command);

  const ChipTraits& traits_;
};

}  // namespace quorix
