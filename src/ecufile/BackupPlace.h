#pragma once
// Where the backups of a write go: a "backups" folder beside the ECU files (the program's KTR
// folder, which the file dialogs for ECU files open in), or in the user's own data folder when
// that cannot be written. Each candidate is tried for real: the folder is made when missing
// and a file is created and removed in it.

#include <filesystem>
#include <string>

namespace quorix {

inline constexpr const char* kBackupsFolderName = "backups";

struct BackupFolderChoice {
  bool ok = false;
  std::filesystem::path folder;  // the one chosen; when !ok, the first one tried
  std::string reason;            // when !ok: each folder tried and the system's reason
};

// `ecuFilesFolder`: the folder of the program's ECU files; `userDataFolder`: the user's data
// folder for the program (UserDataFolder()), or empty when there is none.
BackupFolderChoice ChooseBackupFolder(const std::filesystem::path& ecuFilesFolder,
                                      const std::filesystem::path& userDataFolder);

}  // namespace quorix
