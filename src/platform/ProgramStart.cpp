/*
 * Finds the running program's own file and its arguments as UTF-8, asking the system first and
 * falling back to what main received.
 */
#include "platform/ProgramStart.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/windows/WideText.h"
#endif

namespace quorix {

std::filesystem::path ProgramFile(const char* argv0) {
  std::error_code error;
#ifdef _WIN32
  std::wstring name(MAX_PATH, L'\0');
  // The buffer starts at MAX_PATH and doubles. A length equal to the buffer size means the name
  // was truncated. Past 32768 characters the loop gives up and falls back to argv0.
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) break;
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    if (name.size() >= 32768) break;
    name.resize(name.size() * 2);
  }
#else
  // On Linux the /proc/self/exe link names the executable.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return program;
#endif
  // Gives an empty path when neither the system nor argv0 can tell.
  if (argv0 == nullptr) return {};
  return std::filesystem::absolute(argv0, error);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  // If the wide command line cannot be split, main's own argv is used as given.
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorix
