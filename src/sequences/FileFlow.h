#pragma once
// The steps the file commands share, without a window: a file loaded whole or read as an ECU
// file's information, an output replaced only after the question and checked before any work.
// Each failure is shown as its error line followed by a line naming the file and the reason.
// The command-line program's info, export, edc16 and identify-images run on it, and it checks
// the destinations of the adapter commands before the ECU is switched on.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "languages/Texts.h"
#include "sequences/FileInfoReport.h"
#include "sequences/Prompts.h"

namespace quorix {

class FileFlow {
public:
  FileFlow(Prompts& prompts, const Texts& texts) : prompts_(prompts), texts_(texts) {}

  // The file whole, or the messages and false.
  bool Load(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
  // The file's information, or the messages and false.
  bool LoadInfo(const std::filesystem::path& path, bool edc16Encryption, FileInfo& info);
  // An existing output file is replaced only after the question.
  bool MayWrite(const std::filesystem::path& path);
  // The replace question, then whether the file can be created there (without touching it):
  // the messages and false when not.
  bool PrepareOutput(const std::filesystem::path& path);
  // The messages of a file that could not be written.
  void WriteFailed(const std::filesystem::path& path, const std::string& reason);
  // The messages of a file (`bytes`) without a readable information record: why it is none.
  void InfoNotValid(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  const Texts& Text() const { return texts_; }

private:
  Prompts& prompts_;
  const Texts& texts_;
};

}  // namespace quorix
