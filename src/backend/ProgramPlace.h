#pragma once
// Where the running program and its languages folder are.

#include <filesystem>
#include <system_error>

namespace quorix {

struct ProgramPlace {
  std::filesystem::path directory;
  std::filesystem::path languages;
};

// The folder of the executable itself (symbolic links resolved), else of argv[0].
inline ProgramPlace FindProgramPlace(const char* argv0) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) program = std::filesystem::absolute(argv0, error);
  ProgramPlace place;
  place.directory = program.parent_path();
  place.languages = place.directory / "languages";
  return place;
}

}  // namespace quorix
