#include "ecufile/EcuFile.h"

#include <string>

#include "ecufile/EcuRecords.h"
#include "platform/TextUtil.h"

namespace quorix {

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool BuildEcuFile(const EcuFileContent& content, Clock& clock, std::vector<std::uint8_t>& file) {
  file.clear();
  const std::string infoText = BuildInfoText(content.info);
  const std::pair<std::optional<std::span<const std::uint8_t>>, RecordType> records[] = {
      {content.internalFlash, rtInternalFlash},
      {content.externalFlash, rtExternalFlash},
      {content.serialEeprom, rtSerialEeprom},
      {Bytes(infoText), rtInfo},
  };
  for (const auto& [data, type] : records) {
    if (data && !WriteRecord(file, *data, rmScrambled, type, clock)) {
      file.clear();
      return false;
    }
  }
  return true;
}

FileResult SaveEcuFile(const std::filesystem::path& path, const EcuFileContent& content, Clock& clock) {
  std::vector<std::uint8_t> file;
  if (!BuildEcuFile(content, clock, file)) return {false, "image too large for an ECU file"};
  return SaveFileSafely(path, file);
}

bool ReadInfoFields(std::span<const std::uint8_t> file, InfoFields& fields) {
  std::vector<std::uint8_t> text;
  const bool ok = ReadRecord(file, rtInfo, text);
  fields = SplitFields({reinterpret_cast<const char*>(text.data()), text.size()});
  return ok;
}

bool RewriteInfoRecord(std::span<const std::uint8_t> file, const InfoChange& change, Clock& clock,
                       std::vector<std::uint8_t>& newFile) {
  newFile.clear();
  InfoFields old;
  if (!ReadInfoFields(file, old) || !CopyBeforeInfo(file, newFile)) {
    newFile.clear();
    return false;
  }
  InfoFields fields;
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = Trim(change.fields[i]);
  for (const std::size_t kept : {info::Date, info::Time, info::UserId, info::FileNumber, info::ProgramVersion,
                                 info::ExternalFlashMode})
    fields[kept] = old[kept];
  fields[info::KtrVersion] = std::string(kKtrVersion);
  fields[info::FamilyNumber] = std::to_string(change.familyNumber);
  for (const std::size_t marked : kEcuMarkFields)
    if (change.extracted[marked]) fields[marked] += kEcuMark;

  if (!WriteRecord(newFile, Bytes(BuildInfoText(fields)), rmScrambled, rtInfo, clock)) {
    newFile.clear();
    return false;
  }
  return true;
}

}  // namespace quorix
