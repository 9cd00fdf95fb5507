#pragma once
// File names are UTF-8 text everywhere in the program (command line, messages, reports). On
// Windows the standard library would read a narrow file name in the C library's code page and
// could throw when writing one back, so names cross into and out of std::filesystem::path only
// through these two; underneath, Windows gets the wide-character names.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorix {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace quorix
