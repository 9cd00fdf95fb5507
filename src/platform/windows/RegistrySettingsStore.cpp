#include "platform/windows/RegistrySettingsStore.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/InterProcessLock.h"
#include "platform/TextUtil.h"
#include "platform/windows/WideText.h"

namespace quorix {

namespace {

// One value as the registry holds it.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

class OpenKey {
public:
  OpenKey(HKEY root, const std::wstring& path, bool create) {
    if (create)
      ok_ = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key_,
                              nullptr) == ERROR_SUCCESS;
    else
      ok_ = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
  }
  ~OpenKey() {
    if (ok_) ::RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  explicit operator bool() const { return ok_; }
  HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
  bool ok_ = false;
};

std::optional<RawValue> Query(HKEY root, const std::wstring& path, std::string_view name) {
  const OpenKey key(root, path, false);
  if (!key) return std::nullopt;
  const std::wstring wideName = WidenUtf8(name);
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, nullptr, nullptr, &size);
  RawValue value;
  // The value may grow between the size query and the read: then read again with its new size.
  for (int attempt = 0; attempt < 4 && status == ERROR_SUCCESS; ++attempt) {
    value.data.resize(size);
    DWORD got = size;
    status = ::RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &value.type,
                                value.data.empty() ? nullptr : value.data.data(), &got);
    if (status == ERROR_SUCCESS) {
      value.data.resize(got);
      return value;
    }
    if (status == ERROR_MORE_DATA) {
      size = got;
      status = ERROR_SUCCESS;
    }
  }
  return std::nullopt;
}

std::wstring WideData(const RawValue& value) {
  std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
  // Stored with or without the terminating zero; nothing after the first zero counts.
  const std::size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

// QSettings keeps a text that starts with '@' as "@@..." (its own typed values start with '@').
std::string UnescapeText(std::string text) {
  if (text.rfind("@@", 0) == 0) return text.substr(1);
  constexpr std::string_view kByteArray = "@ByteArray(";
  if (text.rfind(kByteArray, 0) == 0 && text.back() == ')')
    return text.substr(kByteArray.size(), text.size() - kByteArray.size() - 1);
  return text;
}

std::optional<std::string> AsText(const RawValue& value) {
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return UnescapeText(Utf8FromWide(WideData(value)));
    case REG_DWORD:
      if (value.data.size() != sizeof(std::int32_t)) return std::nullopt;
      {
        std::int32_t number = 0;  // QSettings reads a REG_DWORD as a signed int
        std::memcpy(&number, value.data.data(), sizeof number);
        return std::to_string(number);
      }
    case REG_QWORD:
      if (value.data.size() != sizeof(std::int64_t)) return std::nullopt;
      {
        std::int64_t number = 0;
        std::memcpy(&number, value.data.data(), sizeof number);
        return std::to_string(number);
      }
    default:
      return std::nullopt;
  }
}

bool SetValue(const std::wstring& path, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  const OpenKey key(HKEY_CURRENT_USER, path, true);
  if (!key) return false;
  const std::wstring wideName = WidenUtf8(name);
  return ::RegSetValueExW(key.Get(), wideName.c_str(), 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

RegistrySettingsStore::RegistrySettingsStore(std::wstring userKey, std::wstring machineKey)
    : userKey_(std::move(userKey)), machineKey_(std::move(machineKey)) {}

std::optional<std::string> RegistrySettingsStore::ReadText(SettingsScope scope, std::string_view name) {
  const bool user = scope == SettingsScope::CurrentUser;
  const auto value = Query(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, user ? userKey_ : machineKey_, name);
  if (!value) return std::nullopt;
  return AsText(*value);
}

bool RegistrySettingsStore::WriteText(std::string_view name, std::string_view value) {
  std::string stored(value);
  if (!stored.empty() && stored.front() == '@') stored.insert(0, 1, '@');
  const std::wstring wide = WidenUtf8(stored);
  // REG_SZ with its terminating zero, as QSettings writes it.
  const DWORD size = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  return SetValue(userKey_, name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), size);
}

std::optional<std::uint32_t> RegistrySettingsStore::ReadDword(std::string_view name) {
  const auto value = Query(HKEY_CURRENT_USER, userKey_, name);
  if (!value) return std::nullopt;
  if (value->type == REG_DWORD && value->data.size() == sizeof(std::uint32_t)) {
    std::uint32_t number = 0;
    std::memcpy(&number, value->data.data(), sizeof number);
    return number;
  }
  // A number kept as text or as a 64-bit value still reads when it fits.
  const auto text = AsText(*value);
  if (!text) return std::nullopt;
  const auto number = ParseDecimal(*text);
  if (!number || *number < 0 || *number > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

bool RegistrySettingsStore::WriteDword(std::string_view name, std::uint32_t value) {
  return SetValue(userKey_, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::string RegistrySettingsStore::UpdateText(std::string_view name, const NextText& next) {
  const InterProcessLock lock = InterProcessLock::Named(kSettingsLockName);
  const std::string value = next(ReadText(SettingsScope::CurrentUser, name));
  WriteText(name, value);
  return value;
}

}  // namespace quorix
