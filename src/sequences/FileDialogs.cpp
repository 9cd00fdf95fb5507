/*
 * Opens the open and save dialogs through Prompts, starting in the folder remembered for each kind
 * of file. It then stores the chosen file's folder for that kind. ConfirmReplace asks before an
 * existing file is overwritten, except for a destination the command-line program has already
 * confirmed.
 */
#include "sequences/FileDialogs.h"

#include "platform/FileIo.h"

namespace quorix {

std::optional<std::filesystem::path> FileDialogs::Choose(FileChoice choice, FileKind kind, FileDirection direction,
                                                         bool save) {
  // Any directory in the choice is replaced by the folder of the kind and direction.
  choice.directory = folders_.Folder(kind, direction);
  auto chosen = save ? prompts_.ChooseSaveFile(choice) : prompts_.ChooseOpenFile(choice);
  // A folder is remembered only when a file was chosen and the prompts really choose through
  // dialogs.
  if (chosen && prompts_.ChoosesInDialogs()) folders_.Remember(kind, *chosen);
  return chosen;
}

std::optional<std::filesystem::path> FileDialogs::ChooseSaveFile(const std::string& filter,
                                                                 const std::string& extension, FileKind kind,
                                                                 FileDirection direction,
                                                                 const std::string& proposedName) {
  // The directory is left empty here; Choose fills it in.
  return Choose({filter, extension, {}, proposedName}, kind, direction, true);
}

std::optional<std::filesystem::path> FileDialogs::ChooseOpenFile(const std::string& filter, FileKind kind,
                                                                 FileDirection direction,
                                                                 const std::string& extension) {
  return Choose({filter, extension, {}, {}}, kind, direction, false);
}

bool FileDialogs::ConfirmReplace(const std::filesystem::path& path) {
  std::error_code error;
  // A path that does not exist, or whose existence cannot be checked, is taken without a question.
  if (!std::filesystem::exists(path, error)) return true;
  // The command line's confirmed destination is matched with SameFile, so the same file reached by
  // another spelling is not asked about again.
  if (!confirmedDestination_.empty() && SameFile(path, confirmedDestination_)) return true;
  return prompts_.AskYesNo(texts_.GetText(strings::ReplaceFile), texts_.GetText(strings::FileAlreadyPresent));
}

}  // namespace quorix
