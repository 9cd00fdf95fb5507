#include "platform/DisplayCheck.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace quorix {

std::string MissingDisplayReason() {
#ifdef _WIN32
  return {};
#else
  const auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string_view(value == nullptr ? "" : value);
  };
  const std::string_view platform = variable("QT_QPA_PLATFORM");
  if (!platform.empty() && !platform.starts_with("xcb")) return {};
  if (!variable("WAYLAND_DISPLAY").empty() && platform.empty()) return {};
  const std::string display(variable("DISPLAY"));
  if (display.empty()) return "no display: DISPLAY is not set (a desktop session, Xvfb, or QT_QPA_PLATFORM=offscreen)";
  // A local display ":N" has its socket; a remote one is left to the X library.
  if (display.starts_with(':')) {
    const std::string rest = display.substr(1);
    const std::string number = rest.substr(0, rest.find('.'));
    std::error_code error;
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number, error))
      return "no display: nothing listens on DISPLAY " + display;
  }
  return {};
#endif
}

}  // namespace quorix
