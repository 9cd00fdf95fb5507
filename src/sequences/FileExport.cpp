/*
 * Re-reads an ECU file and writes one memory record out as a bare image, refusing missing or
 * damaged records and incomplete backups. ShowExportFailure turns each unsaved ExportResult into
 * the matching file error line, plus a detail naming the file and the reason. ExportImage fills
 * only the ExportResult fields its status needs, and ShowExportFailure reads `error`, `record` or
 * `lacking` by that status.
 */
#include "sequences/FileExport.h"

#include <vector>

#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/FileDiff.h"
#include "sequences/InputFiles.h"

namespace quorix {

ExportResult ExportImage(const std::filesystem::path& ecuFile, std::uint16_t type, bool edc16Decode,
                         const std::filesystem::path& out) {
  ExportResult result;
  std::vector<std::uint8_t> file;
  if (LoadInputFile(ecuFile, file, &result.error) != InputStatus::Ok) {
    result.status = ExportStatus::Unreadable;
    return result;
  }
  std::vector<std::uint8_t> image;
  const RecordStatus status = ReadRecordStatus(file, type, image);
  // A bad byte sum is shown in the report and exported all the same.
  if (image.empty() || (status != RecordStatus::Ok && status != RecordStatus::BadByteSum)) {
    result.status = ExportStatus::NoImage;
    // An empty image from an Ok read is reported as NotFound, so ShowExportFailure tells it as a
    // missing record rather than a damaged one.
    result.record = status == RecordStatus::Ok ? RecordStatus::NotFound : status;
    return result;
  }
  std::vector<MemoryRanges> lacking;
  const bool listed = LackingRangesOfFile(file, lacking);
  // Only ranges of the exported memory count: an incomplete backup that lacks only serial EEPROM
  // ranges still exports its external flash.
  std::erase_if(lacking, [type](const MemoryRanges& memory) { return memory.type != type; });
  // An unreadable list of lacking ranges refuses the export as well, since nothing then shows that
  // the image is whole.
  if (!listed || !lacking.empty()) {
    result.status = ExportStatus::Lacking;
    result.lacking = std::move(lacking);
    return result;
  }
  // The EDC16 decoding applies only to external flash; the flag is ignored for the other memories.
  if (edc16Decode && type == rtExternalFlash) Edc16Decode(image);
  const FileResult saved = SaveFileSafely(out, image);
  result.status = saved.ok ? ExportStatus::Saved : ExportStatus::WriteFailed;
  result.error = saved.error;
  return result;
}

void ShowExportFailure(const ExportResult& result, const std::filesystem::path& ecuFile, std::uint16_t type,
                       const std::filesystem::path& out, Prompts& prompts, const Texts& texts) {
  switch (result.status) {
    case ExportStatus::Saved: return;
    case ExportStatus::Unreadable:
      prompts.ShowFileError(texts.GetErrorText(errors::File), FileDetail(ecuFile, result.error));
      return;
    case ExportStatus::NoImage: {
      ImageCheck check;
      check.kind = result.record == RecordStatus::NotFound ? ImageCheck::Missing : ImageCheck::Damaged;
      check.status = result.record;
      prompts.ShowFileError(texts.GetErrorText(errors::FileNotValid), ImageCheckDetail(ecuFile, type, check, texts));
      return;
    }
    case ExportStatus::Lacking: {
      // An empty list stands for a damaged lacking-ranges list, so it is shown with the
      // record-damaged text instead of ranges.
      const std::string what = result.lacking.empty() ? texts.GetText(strings::IncompleteBackupLacks) + ": " +
                                                            texts.GetText(strings::RecordDamaged)
                                                      : LackingLine(result.lacking, texts);
      prompts.ShowFileError(texts.GetErrorText(errors::IncorrectEcuFile),
                            FileDetail(ecuFile, what + "; " + texts.GetText(strings::NotExportedIncomplete)));
      return;
    }
    case ExportStatus::WriteFailed:
      // When the system gave no reason, a fixed text keeps the detail line from ending empty.
      prompts.ShowFileError(texts.GetErrorText(errors::FilePath),
                            FileDetail(out, result.error.empty() ? "cannot be written" : result.error));
      return;
  }
}

}  // namespace quorix
