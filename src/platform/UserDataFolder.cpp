#include "platform/UserDataFolder.h"

#include <cstdlib>

#ifdef _WIN32
#include <wchar.h>
#endif

namespace quorix {

std::filesystem::path UserDataFolder() {
  const std::filesystem::path program = std::filesystem::path("Velmara") / "Quorix";
#ifdef _WIN32
  const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
  if (local != nullptr && *local != L'\0') return std::filesystem::path(local) / program;
  return {};
#else
  // Only an absolute XDG_DATA_HOME counts, as the XDG rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / program;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local" / "share" / program;
  return {};
#endif
}

}  // namespace quorix
