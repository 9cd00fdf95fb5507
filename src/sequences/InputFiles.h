#pragma once
// Files the commands program from: raw images or ECU files, loaded whole, and the checks every
// record must pass before anything is programmed from it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ecufile/EcuRecords.h"
#include "languages/Texts.h"

namespace quorix {

// No image the program writes comes near this; a larger file is refused before it is read.
inline constexpr std::size_t kMaxInputFileBytes = 64u * 1024u * 1024u;

enum class InputStatus { Ok, Unreadable, TooLarge };

// `reason`, when given, receives the system's reason for Unreadable and TooLarge.
InputStatus LoadInputFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                          std::string* reason = nullptr);

// For an ECU file holding a record of `type`: true, with `image` the record's image, or empty when
// the record is damaged (broken stream, wrong byte sum), so that nothing damaged is ever
// programmed. False, `image` untouched, when there is no such record.
bool ReadImageSection(std::span<const std::uint8_t> file, std::uint16_t type, std::vector<std::uint8_t>& image);

// The file is an ECU file: it holds a record of one of the four types.
bool IsEcuFile(std::span<const std::uint8_t> file);

// One image record checked before programming: present, read whole (complete stream, byte sum)
// and, when `expectedSize` is given, of that size.
struct ImageCheck {
  enum Kind { Ok, Missing, Damaged, WrongSize } kind = Ok;
  RecordStatus status = RecordStatus::Ok;  // why Damaged
  std::size_t expected = 0, actual = 0;    // WrongSize
};

ImageCheck CheckImageRecord(std::span<const std::uint8_t> file, std::uint16_t type,
                            std::optional<std::size_t> expectedSize, std::vector<std::uint8_t>& image);
// The error line a failed check opens with: "File size error" only for a wrong size; a record
// that is missing or damaged makes the file not valid, whatever its size.
ErrorRef ImageCheckHeadline(const ImageCheck& check);

// Why a file cannot be read as an ECU file by the readers that need its information record
// (the file information, its exports and changes, Write ECU, and the writes of one memory from
// an ECU file): empty, not an ECU file at all, no information record (cut short), or the record
// damaged and how. Nothing when the record reads.
std::optional<std::string> InfoRecordProblem(std::span<const std::uint8_t> file, const Texts& texts);

// "This file was read from an ECU of another family (file: 3 EDC16 Bmw, ECU: 2 EDC16 Audi VW)".
std::string OtherFamilyText(std::uint32_t fileFamily, std::uint32_t ecuFamily, const Texts& texts);

// The name of a memory by its record type, as the file information report shows it.
std::string MemoryName(std::uint16_t type, const Texts& texts);
// What is wrong with a damaged record ("broken data stream").
std::string RecordProblemText(RecordStatus status, const Texts& texts);
// The line after a file error that says where and why: "PATH: Internal Flash: expected 1052672
// bytes, found 1048576", "PATH: External Flash: record missing", "PATH: reason".
std::string ImageCheckDetail(const std::filesystem::path& path, std::uint16_t type, const ImageCheck& check,
                             const Texts& texts);
std::string SizeDetail(const std::filesystem::path& path, std::size_t expected, std::size_t actual,
                       const Texts& texts);
std::string FileDetail(const std::filesystem::path& path, const std::string& reason);

}  // namespace quorix
