#pragma once
// The user's own data folder for this program, where Qt's QStandardPaths::AppLocalDataLocation
// would put it, so that both programs agree without Qt: $XDG_DATA_HOME/Velmara/Quorix (else
// ~/.local/share/Velmara/Quorix) on Linux, %LOCALAPPDATA%\Velmara\Quorix on Windows. Empty when
// the environment names no home at all.

#include <filesystem>

namespace quorix {

std::filesystem::path UserDataFolder();

}  // namespace quorix
