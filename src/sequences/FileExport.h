#pragma once
// The exports of the file information dialog: one memory image of an ECU file saved as a bare
// image file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ecufile/BackupImages.h"
#include "ecufile/EcuRecords.h"
#include "languages/Texts.h"
#include "sequences/Prompts.h"

namespace quorix {

enum class ExportStatus {
  Saved,
  Unreadable,   // the ECU file cannot be read (now)
  NoImage,      // the file (as it is on disk now) holds no readable image of that type
  Lacking,      // an incomplete backup that lacks ranges of that image (they would go out as 0xFF)
  WriteFailed,  // the image file cannot be written
};

struct ExportResult {
  ExportStatus status = ExportStatus::WriteFailed;
  std::string error;  // the system's reason for Unreadable and WriteFailed
  RecordStatus record = RecordStatus::Ok;  // why NoImage
  std::vector<MemoryRanges> lacking;       // for Lacking: what the image lacks (empty: the list is damaged)
};

// Reads the ECU file again, takes the record of `type` (rtExternalFlash, rtInternalFlash or
// rtSerialEeprom; a bad byte sum is no obstacle) and saves it to `out` with SaveFileSafely,
// through Edc16Decode first when `edc16Decode` is set (external flash under the image EDC16
// condition). An incomplete backup's image that lacks ranges is not exported: a bare image has no
// room to say so, and written to an ECU it would erase what the backup never held.
ExportResult ExportImage(const std::filesystem::path& ecuFile, std::uint16_t type, bool edc16Decode,
                         const std::filesystem::path& out);

// An export that did not save, told as every file error is: the error line and the file with the
// reason ("File not valid! (E20)" and "a.ktr: External Flash: record damaged (broken data
// stream)"; "File path error (E18)" and "x.bin: No space left on device").
void ShowExportFailure(const ExportResult& result, const std::filesystem::path& ecuFile, std::uint16_t type,
                       const std::filesystem::path& out, Prompts& prompts, const Texts& texts);

}  // namespace quorix
