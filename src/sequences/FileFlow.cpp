/*
 * Provides the file steps the commands share: loading, reading an ECU file's information and
 * preparing an output path. Each failure is shown through Prompts as an error line, plus a detail
 * naming the file and the reason.
 */
#include "sequences/FileFlow.h"

#include <system_error>

#include "platform/FileIo.h"
#include "platform/Utf8Path.h"
#include "sequences/InputFiles.h"

namespace quorix {

bool FileFlow::Load(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::string reason;
  const InputStatus status = LoadInputFile(path, bytes, &reason);
  if (status == InputStatus::Ok) return true;
  // Only an oversize file gets the file-size error; every other load failure shows the general
  // file error.
  prompts_.ShowFileError(texts_.GetErrorText(status == InputStatus::TooLarge ? errors::FileSize : errors::File),
                         FileDetail(path, reason));
  return false;
}

bool FileFlow::LoadInfo(const std::filesystem::path& path, bool edc16Encryption, FileInfo& info) {
  std::vector<std::uint8_t> bytes;
  if (!Load(path, bytes)) return false;
  info = LoadEcuFileInfo(bytes, edc16Encryption, texts_);
  if (info.loaded) return true;
  // `bytes` is passed on so InfoNotValid can say why the record is unreadable.
  InfoNotValid(path, bytes);
  return false;
}

void FileFlow::InfoNotValid(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  prompts_.ShowFileError(texts_.GetErrorText(errors::FileNotValid),
                         FileDetail(path, InfoRecordProblem(bytes, texts_).value_or(
                                              texts_.GetText(strings::InfoRecordMissing))));
}

bool FileFlow::MayWrite(const std::filesystem::path& path) {
  std::error_code error;
  // A failing existence check sets `error` and yields false, so the path is treated as absent and
  // no question is asked.
  if (!std::filesystem::exists(path, error)) return true;
  return prompts_.AskYesNo(PathToUtf8(path) + ": " + texts_.GetText(strings::ReplaceFile),
                           texts_.GetText(strings::FileAlreadyPresent));
}

bool FileFlow::PrepareOutput(const std::filesystem::path& path) {
  // The question comes first, so a declined replacement never reaches the creation check.
  if (!MayWrite(path)) return false;
  const FileResult writable = CheckCanCreate(path);
  if (writable.ok) return true;
  WriteFailed(path, writable.error);
  return false;
}

void FileFlow::WriteFailed(const std::filesystem::path& path, const std::string& reason) {
  prompts_.ShowFileError(texts_.GetErrorText(errors::FilePath), FileDetail(path, reason));
}

}  // namespace quorix
