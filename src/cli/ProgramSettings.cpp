#include "cli/ProgramSettings.h"

#include <cstdlib>
#include <string_view>

#if QUORIX_CLI_QT_SETTINGS
#include "qtsettings/QtSettingsStore.h"
#endif

namespace quorix::cli {

#if QUORIX_CLI_QT_SETTINGS

// QSettings' store, which also reads QUORIX_SETTINGS (memory, or an INI file).
bool SettingsChoiceUsable(std::string& /*why*/) {
  return true;
}

std::unique_ptr<SettingsStore> OpenProgramSettings() {
  return OpenSettingsStore();
}

std::string SettingsProblem() { return SettingsFileProblem(); }

#else

// The system's own store (the registry on Windows), or none kept.
namespace {

std::string_view Choice() {
  const char* value = std::getenv(kSettingsVariable);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

bool SettingsChoiceUsable(std::string& why) {
  const std::string_view choice = Choice();
  if (choice.empty() || choice == "memory") return true;
  why = std::string(kSettingsVariable) + "=" + std::string(choice) +
        ": settings files need the Qt build; on Windows the settings are in the registry, or "
        "QUORIX_SETTINGS=memory keeps none";
  return false;
}

// The registry has no files to be wrong.
std::string SettingsProblem() { return {}; }

std::unique_ptr<SettingsStore> OpenProgramSettings() {
  if (Choice() != "memory")
    if (auto system = OpenSystemSettingsStore()) return system;
  return std::make_unique<MemorySettingsStore>();
}

#endif

}  // namespace quorix::cli
