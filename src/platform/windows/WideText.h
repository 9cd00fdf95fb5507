#pragma once
// Windows only: the program's UTF-8 text to and from the UTF-16 of the wide-character calls.
// Malformed input never fails: bad sequences become U+FFFD.

#include <string>
#include <string_view>

namespace quorix {

std::wstring WidenUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace quorix
