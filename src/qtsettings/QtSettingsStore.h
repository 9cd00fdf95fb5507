#pragma once
// The settings store of the programs, on QSettings: per user under organisation "Velmara",
// application "Quorix" (the registry key Software\Velmara\Quorix on Windows, ~/.config on
// Linux), and the machine-wide image folders under "Melodat", "Dromo 7000", group "Opzioni".

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

class QSettings;

namespace quorix {

class QtSettingsStore final : public SettingsStore {
public:
  // The user's own settings in the native format.
  QtSettingsStore();
  // Everything in one INI file: the user's values at the top, the machine's in group
  // "Machine/Opzioni". For tests and for runs that must leave the user's settings alone.
  explicit QtSettingsStore(const std::string& iniFile);
  ~QtSettingsStore() override;

  std::optional<std::string> ReadText(SettingsScope scope, std::string_view name) override;
  bool WriteText(std::string_view name, std::string_view value) override;
  std::optional<std::uint32_t> ReadDword(std::string_view name) override;
  bool WriteDword(std::string_view name, std::uint32_t value) override;
  // Under a lock the other programs sharing the file take too: a lock file beside the settings
  // file, or the named lock of the registry on Windows.
  std::string UpdateText(std::string_view name, const NextText& next) override;

private:
  std::mutex mutex_;
  std::unique_ptr<QSettings> user_;
  std::unique_ptr<QSettings> machine_;
  std::string machineGroup_;
};

// The environment variable that redirects the settings: an INI file name, or "memory" for
// settings that live only as long as the program.
inline constexpr const char* kSettingsOverrideVariable = "QUORIX_SETTINGS";

// The store the programs use: the user's settings unless QUORIX_SETTINGS says otherwise.
std::unique_ptr<SettingsStore> OpenSettingsStore();

// The files OpenSettingsStore's store reads: the INI file QUORIX_SETTINGS names, or QSettings'
// own files of the user and of the machine (none where the registry keeps them, or with
// QUORIX_SETTINGS=memory).
std::vector<std::filesystem::path> SettingsFiles();

// Why the settings cannot be opened, or empty: one of their files exists but is no regular file
// (a pipe would hang every command at its first read, and saving through a link to a device
// would replace the device).
std::string SettingsFileProblem();

}  // namespace quorix
