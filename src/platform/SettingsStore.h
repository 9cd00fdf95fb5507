#pragma once
// The program's persistent settings with the semantics of its registry key
// "Software\Velmara\Quorix" (per user) and the one machine-wide key it reads.
// Text values are read without creating anything; a missing value reads as empty.
// Writes create what is missing; a failed write is silently lost (callers ignore the result).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

enum class SettingsScope { CurrentUser, LocalMachine };

class SettingsStore {
public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> ReadText(SettingsScope scope, std::string_view name) = 0;
  virtual bool WriteText(std::string_view name, std::string_view value) = 0;  // current user
  virtual std::optional<std::uint32_t> ReadDword(std::string_view name) = 0;  // current user
  virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;    // current user

  // A text value of the current user read, and `next` of it written back, as one step that no
  // other program sharing the settings comes between: two of them never read the same value.
  // Returns what was written.
  using NextText = std::function<std::string(const std::optional<std::string>& current)>;
  virtual std::string UpdateText(std::string_view name, const NextText& next);
};

// A text value parsed as a decimal number; `fallback` when absent or not a number.
long long ReadNumberSetting(SettingsStore& store, std::string_view name, long long fallback,
                            SettingsScope scope = SettingsScope::CurrentUser);

// Settings kept in memory, for tests and for runs that must not touch the user's settings.
class MemorySettingsStore final : public SettingsStore {
public:
  std::optional<std::string> ReadText(SettingsScope scope, std::string_view name) override;
  bool WriteText(std::string_view name, std::string_view value) override;
  std::optional<std::uint32_t> ReadDword(std::string_view name) override;
  bool WriteDword(std::string_view name, std::uint32_t value) override;
  std::string UpdateText(std::string_view name, const NextText& next) override;

  // Test helper: set a machine-wide value.
  void SetMachineText(std::string_view name, std::string_view value);

private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> userText_;
  std::map<std::string, std::string, std::less<>> machineText_;
  std::map<std::string, std::uint32_t, std::less<>> userDword_;
};

// The store the system itself keeps a user's settings in, where the platform has one of its own:
// on Windows the registry key Software\Velmara\Quorix, with the value names and types the window
// program's QSettings uses there. Null elsewhere: there QSettings' own store (app/) is the one.
std::unique_ptr<SettingsStore> OpenSystemSettingsStore();

}  // namespace quorix
