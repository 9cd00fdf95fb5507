#pragma once
// The folders the file dialogs open in: one per kind of file (ECU files, external flash,
// internal flash, serial EEPROM images). Until the user has chosen a file of a kind, its dialogs
// open in the kind's own folder beside the program (BIN, 555, E2P, KTR), or in the machine-wide
// image folders the workshop's other programs set; once a file is chosen, every dialog of that
// kind opens where it was, whichever command asks, also after a restart.
//
// Threads: main thread only.

#include <filesystem>

#include "platform/SettingsStore.h"

namespace quorix {

enum class FileKind { EcuFile, ExternalFlash, InternalFlash, SerialEeprom };

// Which default a dialog starts from before a folder is remembered: the folder for what was
// read from the ECU (ReadDir) or for files to write into it (WriteDir).
enum class FileDirection { Read, Write };

// The default folders, per kind and direction.
struct FileDirectories {
  std::filesystem::path binRead, binWrite;  // external flash images
  std::filesystem::path mpcRead, mpcWrite;  // internal flash images ("555")
  std::filesystem::path e2pRead, e2pWrite;  // serial EEPROM images
  std::filesystem::path ktrRead, ktrWrite;  // ECU files
};

class RememberedFolders {
public:
  RememberedFolders(SettingsStore& settings, const std::filesystem::path& programDirectory);

  // Window creation: the machine-wide image folders over the defaults (ECU files always stay in
  // KTR), then the folders remembered from earlier runs that still exist.
  void Load();
  // The BIN, 555, E2P and KTR folders in the program's directory (existing ones are no error).
  void CreateDefaultFolders() const;

  const FileDirectories& Defaults() const { return defaults_; }
  // Where a dialog for a file of `kind` opens.
  std::filesystem::path Folder(FileKind kind, FileDirection direction) const;
  // The user chose `file` in a dialog of `kind`: its folder is the kind's from now on, and kept.
  void Remember(FileKind kind, const std::filesystem::path& file);

  // The settings keys the folders are kept under (our own, beside the program's other values).
  static const char* SettingName(FileKind kind);

private:
  SettingsStore& settings_;
  std::filesystem::path programDir_;
  FileDirectories defaults_;
  std::filesystem::path remembered_[4];
};

}  // namespace quorix
