/*
 * Loads input files whole and checks their records before anything is programmed from them,
 * turning each failure into text for the report. LoadInputFile refuses a file over
 * kMaxInputFileBytes before reading it. The record helpers (RecordExists, ReadRecordStatus) then
 * decide whether a file is an ECU file, whether an image record is present, read whole and of the
 * expected size, and why the information record cannot be read. The text builders nest:
 * ImageCheckDetail builds on SizeDetail and FileDetail for the "PATH: reason" form, and MemoryName
 * and RecordProblemText supply the pieces.
 */
#include "sequences/InputFiles.h"

#include <system_error>

#include "ecufile/EcuFile.h"
#include "identification/FamilyTable.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"

namespace quorix {

InputStatus LoadInputFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string* reason) {
  std::error_code error;
  // The size query may fail and set error. The size check is then left to LoadWholeFile, which is
  // given the same limit.
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > kMaxInputFileBytes) {
    if (reason) *reason = ReadProblem(path, kMaxInputFileBytes);
    return InputStatus::TooLarge;
  }
  auto loaded = LoadWholeFile(path, kMaxInputFileBytes);
  if (!loaded) {
    if (reason) {
      *reason = ReadProblem(path, kMaxInputFileBytes);
      // ReadProblem may yield an empty reason, and a fixed wording is used instead so that the
      // caller always gets one.
      if (reason->empty()) *reason = "cannot be read";
    }
    return InputStatus::Unreadable;
  }
  bytes = std::move(*loaded);
  return InputStatus::Ok;
}

bool ReadImageSection(std::span<const std::uint8_t> file, std::uint16_t type, std::vector<std::uint8_t>& image) {
  if (!RecordExists(file, type)) return false;
  // A damaged record still returns true, so the caller learns that the record exists but gets an
  // empty image.
  if (ReadRecordStatus(file, type, image) != RecordStatus::Ok) image.clear();
  return true;
}

bool IsEcuFile(std::span<const std::uint8_t> file) {
  // Any one of the four record types is enough, so a file holding only an information record
  // counts as an ECU file.
  for (const std::uint16_t type : {rtInternalFlash, rtExternalFlash, rtSerialEeprom, rtInfo})
    if (RecordExists(file, type)) return true;
  return false;
}

ImageCheck CheckImageRecord(std::span<const std::uint8_t> file, std::uint16_t type,
                            std::optional<std::size_t> expectedSize, std::vector<std::uint8_t>& image) {
  ImageCheck check;
  // Cleared first so that, on Missing and Damaged, image is empty rather than left over from an
  // earlier call.
  image.clear();
  if (!RecordExists(file, type)) {
    check.kind = ImageCheck::Missing;
    return check;
  }
  check.status = ReadRecordStatus(file, type, image);
  if (check.status != RecordStatus::Ok) {
    image.clear();
    check.kind = ImageCheck::Damaged;
    return check;
  }
  // A wrong size keeps the image and a status of Ok; only kind, expected and actual tell the
  // caller. Without expectedSize, any size passes.
  if (expectedSize && image.size() != *expectedSize) {
    check.kind = ImageCheck::WrongSize;
    check.expected = *expectedSize;
    check.actual = image.size();
  }
  return check;
}

ErrorRef ImageCheckHeadline(const ImageCheck& check) {
  return check.kind == ImageCheck::WrongSize ? errors::FileSize : errors::FileNotValid;
}

std::optional<std::string> InfoRecordProblem(std::span<const std::uint8_t> file, const Texts& texts) {
  if (file.empty()) return texts.GetText(strings::EmptyFile);
  if (!IsEcuFile(file)) return texts.GetText(strings::NotAnEcuFile);
  std::vector<std::uint8_t> text;
  const RecordStatus status = ReadRecordStatus(file, rtInfo, text);
  if (status == RecordStatus::Ok) return std::nullopt;
  // Any status other than NotFound means the record was found but could not be read whole.
  if (status != RecordStatus::NotFound)
    return MemoryName(rtInfo, texts) + ": " + texts.GetText(strings::RecordDamaged) + " (" +
           RecordProblemText(status, texts) + ")";
  // The walk to the record ran off the end: a record before it is cut short.
  std::string reason = texts.GetText(strings::InfoRecordMissing);
  // NotFound may mean the walk stopped early. The first memory record that reads as Truncated is
  // named as the cause, checked in the order internal flash, external flash, serial EEPROM.
  std::vector<std::uint8_t> image;
  for (const std::uint16_t type : {rtInternalFlash, rtExternalFlash, rtSerialEeprom})
    if (ReadRecordStatus(file, type, image) == RecordStatus::Truncated)
      return reason + " (" + MemoryName(type, texts) + ": " + texts.GetText(strings::RecordTruncated) + ")";
  return reason;
}

std::string OtherFamilyText(std::uint32_t fileFamily, std::uint32_t ecuFamily, const Texts& texts) {
  // Each family is shown as its number, a space and its name, for example "3 " followed by
  // FamilyName(3).
  const auto family = [](std::uint32_t number) { return std::to_string(number) + " " + FamilyName(number); };
  return texts.GetText(strings::OtherFamilyFile) + " (" + texts.GetText(strings::FileWord) + ": " +
         family(fileFamily) + ", " + texts.GetText(strings::EcuWord) + ": " + family(ecuFamily) + ")";
}

std::string MemoryName(std::uint16_t type, const Texts& texts) {
  switch (type) {
    case rtExternalFlash: return texts.GetText(strings::ExternalFlash);
    case rtInternalFlash: return texts.GetText(strings::InternalFlash);
    case rtSerialEeprom: return "Serial EEPROM";
    case rtInfo: return texts.GetText(strings::InformationRecord);
    // An unknown type gets a generic name with its number, so the name is never empty.
    default: return "record " + std::to_string(type);
  }
}

std::string RecordProblemText(RecordStatus status, const Texts& texts) {
  switch (status) {
    case RecordStatus::Ok: return {};
    case RecordStatus::NotFound: return texts.GetText(strings::RecordMissing);
    case RecordStatus::UnknownMode: return texts.GetText(strings::RecordUnknownMode);
    case RecordStatus::Truncated: return texts.GetText(strings::RecordTruncated);
    case RecordStatus::BadStream: return texts.GetText(strings::RecordBrokenStream);
    case RecordStatus::BadByteSum: return texts.GetText(strings::RecordBadByteSum);
  }
  // Reached only for a status value that none of the cases lists.
  return {};
}

std::string FileDetail(const std::filesystem::path& path, const std::string& reason) {
  return PathToUtf8(path) + ": " + reason;
}

std::string SizeDetail(const std::filesystem::path& path, std::size_t expected, std::size_t actual,
                       const Texts& texts) {
  return FileDetail(path, texts.GetText(strings::ExpectedBytes) + " " + std::to_string(expected) + " " +
                              texts.GetText(strings::BytesWord) + ", " + texts.GetText(strings::FoundBytes) + " " +
                              std::to_string(actual));
}

std::string ImageCheckDetail(const std::filesystem::path& path, std::uint16_t type, const ImageCheck& check,
                             const Texts& texts) {
  const std::string memory = MemoryName(type, texts) + ": ";
  switch (check.kind) {
    case ImageCheck::Ok: return {};
    case ImageCheck::Missing: return FileDetail(path, memory + texts.GetText(strings::RecordMissing));
    case ImageCheck::Damaged:
      return FileDetail(path, memory + texts.GetText(strings::RecordDamaged) + " (" +
                                  RecordProblemText(check.status, texts) + ")");
    case ImageCheck::WrongSize: {
      const std::string sizes = SizeDetail(path, check.expected, check.actual, texts);
      // SizeDetail's text already opens with the path and ": ". Cutting that prefix (path length
      // plus 2) keeps only the sizes, so the memory name goes between the path and the sizes and
      // the path appears once.
      return FileDetail(path, memory + sizes.substr(PathToUtf8(path).size() + 2));
    }
  }
  return {};
}

}  // namespace quorix
