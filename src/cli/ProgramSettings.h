#pragma once
// The settings quorix-cli shares with the window program: QSettings' store on Linux
// (~/.config/Velmara/Quorix.conf), the registry key Software\Velmara\Quorix on Windows; or what
// the QUORIX_SETTINGS variable names instead ("memory": none kept; on Linux also an INI file).

#include <memory>
#include <string>

#include "platform/SettingsStore.h"

namespace quorix::cli {

inline constexpr const char* kSettingsVariable = "QUORIX_SETTINGS";

// False, with the reason, when QUORIX_SETTINGS names a store this build cannot keep.
bool SettingsChoiceUsable(std::string& why);

std::unique_ptr<SettingsStore> OpenProgramSettings();

// Why the settings must not be opened (a settings file that is no regular file), or empty.
std::string SettingsProblem();

}  // namespace quorix::cli
