#pragma once
// Where the running program and its languages folder are.

#include <filesystem>

#include "platform/ProgramStart.h"

namespace quorix {

struct ProgramPlace {
  std::filesystem::path directory;
  std::filesystem::path languages;
};

// The folder of the executable itself (symbolic links resolved), else of argv[0].
inline ProgramPlace FindProgramPlace(const char* argv0) {
  ProgramPlace place;
  place.directory = ProgramFile(argv0).parent_path();
  place.languages = place.directory / "languages";
  return place;
}

}  // namespace quorix
