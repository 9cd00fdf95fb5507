#include "sequences/FileExport.h"

#include <vector>

#include "ecufile/EcuRecords.h"
#include "externalflash/Edc16Transform.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"

namespace quorix {

ExportResult ExportImage(const std::filesystem::path& ecuFile, std::uint16_t type, bool edc16Decode,
                         const std::filesystem::path& out) {
  ExportResult result;
  const auto file = LoadWholeFile(ecuFile);
  if (!file) {
    result.error = "cannot read " + PathToUtf8(ecuFile);
    return result;
  }
  std::vector<std::uint8_t> image;
  ReadRecord(*file, type, image);
  if (image.empty()) {
    result.status = ExportStatus::NoImage;
    return result;
  }
  if (edc16Decode && type == rtExternalFlash) Edc16Decode(image);
  const FileResult saved = SaveFileSafely(out, image);
  result.status = saved.ok ? ExportStatus::Saved : ExportStatus::FileError;
  result.error = saved.error;
  return result;
}

}  // namespace quorix
