#pragma once
// The file dialogs of the commands, main window's and ECU-file dialogs' alike: each opens in the
// folder of its kind of file (RememberedFolders), the chosen file's folder becomes that kind's,
// and an existing file is replaced only after "The File already exists, Do you want to replace
// it?".
//
// Threads: main thread only.

#include <filesystem>
#include <optional>
#include <string>

#include "languages/Texts.h"
#include "platform/SettingsStore.h"
#include "sequences/Prompts.h"
#include "sequences/RememberedFolders.h"

namespace quorix {

class FileDialogs {
public:
  // programDirectory: where the BIN, 555, E2P and KTR folders are; their defaults.
  FileDialogs(SettingsStore& settings, Prompts& prompts, const Texts& texts,
              const std::filesystem::path& programDirectory)
      : prompts_(prompts), texts_(texts), folders_(settings, programDirectory) {}

  std::optional<std::filesystem::path> ChooseSaveFile(const std::string& filter, const std::string& extension,
                                                      FileKind kind, FileDirection direction,
                                                      const std::string& proposedName = {});
  std::optional<std::filesystem::path> ChooseOpenFile(const std::string& filter, FileKind kind,
                                                      FileDirection direction, const std::string& extension = {});
  bool ConfirmReplace(const std::filesystem::path& path);
  // The command-line program has asked the replace question for `path` (and checked it can be
  // written) before switching the ECU on: it is not asked again for it.
  void DestinationConfirmed(const std::filesystem::path& path) { confirmedDestination_ = path; }

  // The BIN, 555, E2P and KTR folders in the program's directory (existing ones are no error).
  void CreateFileDirectories() const { folders_.CreateDefaultFolders(); }
  // The default folders of the dialogs.
  const FileDirectories& Directories() const { return folders_.Defaults(); }
  RememberedFolders& Folders() { return folders_; }

private:
  // The dialog opened in the kind's folder; the chosen file's folder remembered for the kind.
  std::optional<std::filesystem::path> Choose(FileChoice choice, FileKind kind, FileDirection direction, bool save);

  Prompts& prompts_;
  const Texts& texts_;
  RememberedFolders folders_;
  std::filesystem::path confirmedDestination_;
};

}  // namespace quorix
