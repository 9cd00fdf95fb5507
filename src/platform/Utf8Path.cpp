#include "platform/Utf8Path.h"

#ifdef _WIN32
#include "platform/windows/WideText.h"
#endif

namespace quorix {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(WidenUtf8(utf8));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

}  // namespace quorix
