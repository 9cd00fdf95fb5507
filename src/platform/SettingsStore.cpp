/*
 * Provides the default read-then-write update, number reading, an in-memory store and the choice
 * of the system's store. MemorySettingsStore keeps user text, machine text and user numbers in
 * three maps behind one mutex. Writes reach only the user maps; machine text is set only through
 * SetMachineText.
 */
#include "platform/SettingsStore.h"

#include <charconv>

#include "platform/TextUtil.h"

#ifdef _WIN32
#include "platform/windows/RegistrySettingsStore.h"
#endif

namespace quorix {

// Null on platforms other than Windows, so callers must check before use.
std::unique_ptr<SettingsStore> OpenSystemSettingsStore() {
#ifdef _WIN32
  return std::make_unique<RegistrySettingsStore>();
#else
  return nullptr;
#endif
}

// This default makes two separate calls, so it gives the one-step guarantee only when no other
// writer shares the store.
std::string SettingsStore::UpdateText(std::string_view name, const NextText& next) {
  // A store nobody else shares: nothing can come between.
  const std::string value = next(ReadText(SettingsScope::CurrentUser, name));
  WriteText(name, value);
  return value;
}

// Absent text, or text that ParseDecimal rejects, yields `fallback`; "42" yields 42.
long long ReadNumberSetting(SettingsStore& store, std::string_view name, long long fallback, SettingsScope scope) {
  const auto text = store.ReadText(scope, name);
  if (!text) return fallback;
  return ParseDecimal(*text).value_or(fallback);
}

std::optional<std::string> MemorySettingsStore::ReadText(SettingsScope scope, std::string_view name) {
  std::lock_guard lock(mutex_);
  // LocalMachine reads only machineText_, which WriteText never changes.
  const auto& map = scope == SettingsScope::CurrentUser ? userText_ : machineText_;
  const auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

bool MemorySettingsStore::WriteText(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  userText_[std::string(name)] = std::string(value);
  return true;
}

std::optional<std::uint32_t> MemorySettingsStore::ReadDword(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = userDword_.find(name);
  if (it == userDword_.end()) return std::nullopt;
  return it->second;
}

bool MemorySettingsStore::WriteDword(std::string_view name, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  userDword_[std::string(name)] = value;
  return true;
}

// The lock is held across the read, `next` and the write, so two updates in this process never
// read the same value. `next` must not call back into this store, because the mutex is not
// recursive.
std::string MemorySettingsStore::UpdateText(std::string_view name, const NextText& next) {
  std::lock_guard lock(mutex_);
  const auto it = userText_.find(name);
  std::string value = next(it == userText_.end() ? std::nullopt : std::optional<std::string>(it->second));
  userText_[std::string(name)] = value;
  return value;
}

void MemorySettingsStore::SetMachineText(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  machineText_[std::string(name)] = std::string(value);
}

}  // namespace quorix
