#include "ecufile/BackupPlace.h"

#include <vector>

#include "platform/DurableFile.h"
#include "platform/FileIo.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

// Empty when a journal can be created in `folder` (made when missing), else the reason.
std::string Unwritable(const std::filesystem::path& folder) {
  const FileResult made = CreateFoldersDurably(folder);
  if (!made.ok) return made.error;
  const FileResult probe = CheckCanCreate(folder / "probe");
  return probe.ok ? std::string() : probe.error;
}

}  // namespace

BackupFolderChoice ChooseBackupFolder(const std::filesystem::path& ecuFilesFolder,
                                      const std::filesystem::path& userDataFolder) {
  BackupFolderChoice choice;
  std::vector<std::filesystem::path> candidates = {ecuFilesFolder / kBackupsFolderName};
  if (!userDataFolder.empty()) candidates.push_back(userDataFolder / kBackupsFolderName);
  choice.folder = candidates.front();
  for (const std::filesystem::path& folder : candidates) {
    const std::string reason = Unwritable(folder);
    if (reason.empty()) {
      choice.ok = true;
      choice.folder = folder;
      choice.reason.clear();
      return choice;
    }
    if (!choice.reason.empty()) choice.reason += "; ";
    choice.reason += PathToUtf8(folder) + ": " + reason;
  }
  return choice;
}

}  // namespace quorix
