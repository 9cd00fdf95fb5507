/*
 * Picks the folder each file dialog opens in. The constructor sets per-kind defaults beside the
 * program, Load lays the machine-wide image folders over them and restores remembered folders that
 * still exist, and Remember keeps a chosen file's folder both in memory and in the settings.
 * Folder prefers a remembered folder over the defaults, whichever the direction.
 */
#include "sequences/RememberedFolders.h"

#include <system_error>

#include "platform/TextUtil.h"
#include "platform/Utf8Path.h"

namespace quorix {

namespace {

std::size_t Index(FileKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

RememberedFolders::RememberedFolders(SettingsStore& settings, const std::filesystem::path& programDirectory)
    : settings_(settings), programDir_(programDirectory) {
  const std::filesystem::path& dir = programDirectory;
  // In FileDirectories' member order: read and write for BIN, 555, E2P, then KTR.
  defaults_ = {dir / "BIN", dir / "BIN", dir / "555", dir / "555", dir / "E2P", dir / "E2P", dir / "KTR", dir / "KTR"};
}

const char* RememberedFolders::SettingName(FileKind kind) {
  switch (kind) {
    case FileKind::EcuFile: return "FolderKtr";
    case FileKind::ExternalFlash: return "FolderBin";
    case FileKind::InternalFlash: return "Folder555";
    case FileKind::SerialEeprom: return "FolderE2p";
  }
  // Reached only for a value outside the four kinds.
  return "FolderKtr";
}

void RememberedFolders::Load() {
  // Image folders set machine-wide for the workshop's other programs take precedence over the
  // program's own; ECU files always start in KTR.
  const std::string down = Trim(settings_.ReadText(SettingsScope::LocalMachine, "ImageDownDir").value_or(""));
  // ImageDownDir sets the write defaults, ImageUpDir the read ones; a blank or whitespace-only
  // value keeps the program's folders.
  if (!down.empty()) defaults_.mpcWrite = defaults_.binWrite = defaults_.e2pWrite = PathFromUtf8(down);
  const std::string up = Trim(settings_.ReadText(SettingsScope::LocalMachine, "ImageUpDir").value_or(""));
  if (!up.empty()) defaults_.mpcRead = defaults_.binRead = defaults_.e2pRead = PathFromUtf8(up);

  for (const FileKind kind : {FileKind::EcuFile, FileKind::ExternalFlash, FileKind::InternalFlash,
                              FileKind::SerialEeprom}) {
    // Cleared first so a second Load drops what an earlier one remembered.
    remembered_[Index(kind)].clear();
    const std::string stored = settings_.ReadText(SettingsScope::CurrentUser, SettingName(kind)).value_or("");
    if (stored.empty()) continue;
    // A folder removed since (or a memory stick no longer there) falls back to the default.
    std::error_code error;
    const std::filesystem::path folder = PathFromUtf8(stored);
    // The error_code form does not throw; a path that cannot be checked counts as no directory and
    // is left out.
    if (std::filesystem::is_directory(folder, error)) remembered_[Index(kind)] = folder;
  }
}

void RememberedFolders::CreateDefaultFolders() const {
  for (const char* kind : {"BIN", "555", "E2P", "KTR"}) {
    std::error_code ignored;
    std::filesystem::create_directories(programDir_ / kind, ignored);
  }
}

std::filesystem::path RememberedFolders::Folder(FileKind kind, FileDirection direction) const {
  if (!remembered_[Index(kind)].empty()) return remembered_[Index(kind)];
  const bool read = direction == FileDirection::Read;
  switch (kind) {
    case FileKind::EcuFile: return read ? defaults_.ktrRead : defaults_.ktrWrite;
    case FileKind::ExternalFlash: return read ? defaults_.binRead : defaults_.binWrite;
    case FileKind::InternalFlash: return read ? defaults_.mpcRead : defaults_.mpcWrite;
    case FileKind::SerialEeprom: return read ? defaults_.e2pRead : defaults_.e2pWrite;
  }
  return defaults_.ktrRead;
}

void RememberedFolders::Remember(FileKind kind, const std::filesystem::path& file) {
  // A bare file name has no folder to remember.
  if (!file.has_parent_path()) return;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(file.parent_path(), error);
  // If absolute fails, the relative parent is kept as given.
  if (error) folder = file.parent_path();
  remembered_[Index(kind)] = folder;
  // Stored under the same key name Load reads, so it outlasts a restart.
  settings_.WriteText(SettingName(kind), PathToUtf8(folder));
}

}  // namespace quorix
