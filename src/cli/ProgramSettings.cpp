#include "cli/ProgramSettings.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include "platform/windows/RegistrySettingsStore.h"
#else
#include "app/QtSettingsStore.h"
#endif

namespace quorix::cli {

#ifdef _WIN32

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

std::unique_ptr<SettingsStore> OpenProgramSettings() {
  if (Choice() == "memory") return std::make_unique<MemorySettingsStore>();
  return std::make_unique<RegistrySettingsStore>();
}

#else

bool SettingsChoiceUsable(std::string& /*why*/) {
  return true;
}

std::unique_ptr<SettingsStore> OpenProgramSettings() {
  return OpenSettingsStore();
}

#endif

}  // namespace quorix::cli
