#include "externalflash/CFlashChip.h"

#include "communication/QueuedRun.h"

namespace quorix {

bool CFlashChip::ReadChunk(std::uint32_t offset, std::uint8_t* buffer4096) {
  return ReadBlock(BaseAddress + offset, buffer4096);
}

void CFlashChip::MarkFound(DataLines wiring) {
  Found = true;
  Wiring = wiring;
  Name = traits_.name;
  Size = MapSizeOf(traits_.sectors);
  SectorCount = SectorCountOf(traits_.sectors);
}

bool CFlashChip::WaitErased(std::uint32_t address, std::uint32_t polls, std::uint32_t pauseMs) {
  for (std::uint32_t attempt = 0; attempt < polls; ++attempt) {
    std::uint32_t word = 0;
    const std::uint64_t faults = LinkFaults();
    if (ReadWord32(address, word) && word == 0xFFFFFFFF) return true;
    // A poll whose reply went astray leaves the link out of step: polling on would only fail.
    if (LinkFaults() != faults) return false;
    Link.clock.Sleep(pauseMs);
  }
  return false;
}

bool CFlashChip::ProgramDirectly(std::uint32_t address, const std::uint8_t* data, std::uint32_t bytes,
                                 std::uint32_t command, unsigned width) {
  QueuedRun run(*this);
  for (std::uint32_t at = 0; at < bytes; at += width) {
    std::uint32_t word = 0;
    for (unsigned i = 0; i < width; ++i) word = (word << 8) | data[at + i];  // bytes land in file order
    if (width == 2) {
      WriteWord16(address + at, command);
      WriteWord16(address + at, word);
    } else {
      WriteWord32(address + at, command);
      WriteWord32(address + at, word);
    }
    // Each slice is judged by its own last reply, so a lost transfer is found where it happened.
    const bool sliceEnds = (at + width) % kDirectRunBytes == 0 && at + width < bytes;
    if (sliceEnds) {
      if (!run.Send()) return false;
      run.Resume();
    }
  }
  return run.Send();
}

bool CFlashChip::ProgramThroughRoutine32(std::uint32_t address, std::uint32_t size, const std::uint8_t* data,
                                         std::uint32_t command) {
  const std::uint32_t chunks = size / kRoutine32ChunkSize;
  std::uint32_t first = 0;
  if (StartsAtChipBase(address)) {
    if (!ProgramDirectly(address, data, kRoutine32ChunkSize, command, 4)) return false;
    first = 1;
  }
  if (!(BdmExec(ppc::MfsprR2Dpdr) && BdmData(address + first * kRoutine32ChunkSize - 4) &&
        BdmExec(ppc::MfsprR1Dpdr) && BdmData(command)))
    return false;
  Routine image = ProgramRoutine32();
  bool ok = true;
  for (std::uint32_t k = first; ok && k < chunks; ++k) {
    Progress((k + 1) * 100 / chunks);
    FillRoutineData(image, kRoutine32DataOffset, data + k * kRoutine32ChunkSize, kRoutine32ChunkSize);
    // A load that was not acknowledged would run the previous chunk's data again.
    ok = LoadRoutine(image) && RunRoutine();
  }
  return ok;
}

}  // namespace quorix
