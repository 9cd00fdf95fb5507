#pragma once
// Windows only: the settings in the registry, where the window program's QSettings (native
// format, organisation "Velmara", application "Quorix") keeps them, with the same value types,
// so that quorix.exe and quorix-cli.exe share one set:
//   HKEY_CURRENT_USER\Software\Velmara\Quorix      text values as REG_SZ, IdLanguage as REG_DWORD
//   HKEY_LOCAL_MACHINE\SOFTWARE\Melodat\Dromo 7000\Opzioni   read only (ImageDownDir, ImageUpDir)
// Reads convert between the two types as QSettings does (a REG_DWORD reads as decimal text, a
// numeric REG_SZ as a number), and a text that starts with '@' is stored with QSettings' escape.

#include <string>

#include "platform/SettingsStore.h"

namespace quorix {

class RegistrySettingsStore final : public SettingsStore {
public:
  static constexpr const wchar_t* kUserKey = L"Software\\Velmara\\Quorix";
  static constexpr const wchar_t* kMachineKey = L"SOFTWARE\\Melodat\\Dromo 7000\\Opzioni";

  // Other keys (under the same two roots) are for tests.
  explicit RegistrySettingsStore(std::wstring userKey = kUserKey, std::wstring machineKey = kMachineKey);

  std::optional<std::string> ReadText(SettingsScope scope, std::string_view name) override;
  bool WriteText(std::string_view name, std::string_view value) override;
  std::optional<std::uint32_t> ReadDword(std::string_view name) override;
  bool WriteDword(std::string_view name, std::uint32_t value) override;
  // Under the named lock the window program's store takes too (kSettingsLockName).
  std::string UpdateText(std::string_view name, const NextText& next) override;

private:
  std::wstring userKey_;
  std::wstring machineKey_;
};

}  // namespace quorix
