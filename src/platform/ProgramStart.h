#pragma once
// What a program learns about itself at start: its own file (the languages folder and the
// vendor D2XX library are looked for beside it) and its arguments as UTF-8 text.

#include <filesystem>
#include <string>
#include <vector>

namespace quorix {

// The running program's file; `argv0` made absolute where the system cannot tell.
std::filesystem::path ProgramFile(const char* argv0 = nullptr);

// The command line's arguments, the program's name first, as UTF-8. On Windows they come from
// the wide-character command line (main's own arguments are in the ANSI code page, which
// cannot hold every file name).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace quorix
