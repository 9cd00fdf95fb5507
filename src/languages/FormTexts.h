#pragma once
// The windows' designed texts: the English caption, hint or accessible name of every control
// that has one, by window and component name, before a language file overrides it (Lang<N>.ini,
// section = window name, key = component + "." + property). The window side applies them when
// it builds a window and TranslateForm lays the current language over them.
//
// Properties: "Caption", "Hint", and "AccessibleName" for the controls a screen reader cannot
// name from their caption (the log, the gauges, the lamp, the track bar, the edits, the logo).

#include <optional>
#include <span>
#include <string_view>

namespace quorix {

struct FormText {
  std::string_view form;       // "frmMain", "AboutBox", ...
  std::string_view component;  // the component's name; the window's own name for its caption
  std::string_view property;   // "Caption", "Hint" or "AccessibleName"
  std::string_view english;
};

std::span<const FormText> FormTexts();
std::optional<std::string_view> DesignedText(std::string_view form, std::string_view component,
                                             std::string_view property);

// The maker's home page (menu "Velmara Home Page").
inline constexpr const char* kHomePageAddress = "https://www.velmara.example/quorix";

}  // namespace quorix
