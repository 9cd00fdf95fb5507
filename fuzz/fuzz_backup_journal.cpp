// Any bytes as a backup journal, and as the list of ranges an incomplete backup lacks: the
// reader must come back with a status and whole records only, and the backup assembled from
// whatever it accepted must stay inside the memories its header names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/BackupJournal.h"
#include "ecufile/EcuRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorix;
  const std::span<const std::uint8_t> bytes(data, size);
  JournalContent content;
  if (ReadBackupJournal(bytes, content) == JournalReadStatus::Ok) {
    // The input again as the written file and as what was read at the end.
    const MemoryPiece pieces[] = {{rtExternalFlash, 0, bytes}, {rtSerialEeprom, 16, bytes}};
    const AssembledBackup backup = AssembleBackup(content, pieces, pieces);
    for (const MemoryRanges& held : backup.Held())
      for (const ByteRange& range : held.ranges.Ranges())
        if (range.end > held.size) __builtin_trap();
  }
  std::vector<MemoryRanges> lacking;
  DecodeLackingRanges(bytes, lacking);
  return 0;
}
