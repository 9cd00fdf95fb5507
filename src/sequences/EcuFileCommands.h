#pragma once
// The commands of the two ECU-file dialogs without their windows: the file information and
// export dialog (load and report, the three exports, Change File, a drop from the desktop) and
// the Save ECU Data dialog on a file (Change File Data, Get Info From ..., the Updated/Original
// Data switch, Save Data). The windows show what these leave in Info() and in the form; the
// command-line program's change-info writes through the same ChangeEcuFileInfo.
//
// Threads: main thread only, while no job uses the files (the export dialog is modal, Read ECU
// loads its new file when the file is written).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sequences/EcuDataForm.h"
#include "sequences/FileInfoReport.h"
#include "sequences/MainCommands.h"

namespace quorix {

enum class InfoChangeStatus {
  Saved,
  Unreadable,  // the file cannot be read (or is too large to be one)
  NoInfo,      // no readable information record: the file is left as it was
  WriteFailed,  // the new file could not be written; the old one is still there
};

struct InfoChangeResult {
  InfoChangeStatus status = InfoChangeStatus::Unreadable;
  std::string error;  // the system's reason for WriteFailed
};

// Save Data of Change File Data: the information record of `file` rewritten from the form (the
// image records kept byte for byte, the ECU-extracted fields marked as they are in the form),
// written safely under the same name.
InfoChangeResult ChangeEcuFileInfo(const std::filesystem::path& file, const EcuDataForm& form, Clock& clock);

class EcuFileCommands {
public:
  EcuFileCommands(MainCommands& commands, Prompts& prompts);

  // LoadEcuFileInfo: the file becomes the current one, its report and exports are shown. False
  // when it has no readable information record (nothing can be exported or changed then); a file
  // that cannot be read at all also gets the file error message.
  bool LoadEcuFileInfo(std::filesystem::path file);
  const FileInfo& Info() const { return info_; }
  const Texts& Text() const { return texts(); }
  // "Current Filename:".
  const std::filesystem::path& FileName() const { return fileName_; }
  // The image EDC16 condition of the loaded file with the option as it stands now (the main
  // window's Export button shows the indicator by it).
  bool ImageEdc16Condition() const;

  // The three exports: record type rtExternalFlash, rtInternalFlash or rtSerialEeprom.
  CommandResult Export(std::uint16_t type);
  // "Change File": an ECU file chosen and loaded.
  CommandResult ChangeFile();
  // Files dropped from the desktop: exactly one existing .ktr file is loaded.
  CommandResult Drop(const std::vector<std::filesystem::path>& files);

  // "Change File Data": the form the Save ECU Data dialog shows for the loaded file, or nullopt
  // (with "Button not enabled!") when nothing is loaded. `modifiedBefore`: the dialog's
  // "Modified ECU File" as it stands.
  std::optional<EcuDataForm> ChangeFileDataForm(bool modifiedBefore);
  // "Get Info From ...": a chosen ECU file's values into `form`; false when nothing changed.
  bool GetInfoFrom(EcuDataForm& form);
  // The view switch on the loaded file.
  void UpdatedData(EcuDataForm& form);
  void OriginalData(EcuDataForm& form) const;
  // "Save Data" outside new-file mode: the information record rewritten, the file loaded again.
  CommandResult SaveData(const EcuDataForm& form);

private:
  void Clear();
  const Texts& texts() const { return commands_.Usb().Text(); }

  MainCommands& commands_;
  Prompts& prompts_;
  std::filesystem::path fileName_;
  // The name the next export proposes: the loaded file's, then the last export's.
  std::string proposedName_;
  FileInfo info_;
  EcuDataView savedView_;
};

}  // namespace quorix
