#pragma once
// Where the running program and its languages folder are.

#include <filesystem>
#include <system_error>

#include "platform/ProgramStart.h"

namespace quorix {

struct ProgramPlace {
  std::filesystem::path directory;
  std::filesystem::path languages;
};

// The languages folder of a program in `directory`: its own languages/ (a portable or Windows
// install, a build), else the one a system package installs under share/ beside bin/
// (/usr/bin/quorix: /usr/share/quorix/languages). The program's own folder when neither exists.
inline std::filesystem::path LanguagesFolder(const std::filesystem::path& directory) {
  const std::filesystem::path own = directory / "languages";
  std::error_code error;
  if (std::filesystem::is_directory(own, error)) return own;
  const std::filesystem::path shared = directory.parent_path() / "share" / "quorix" / "languages";
  if (directory.has_parent_path() && std::filesystem::is_directory(shared, error)) return shared;
  return own;
}

// The folder of the executable itself (symbolic links resolved), else of argv[0].
inline ProgramPlace FindProgramPlace(const char* argv0) {
  ProgramPlace place;
  place.directory = ProgramFile(argv0).parent_path();
  place.languages = LanguagesFolder(place.directory);
  return place;
}

}  // namespace quorix
