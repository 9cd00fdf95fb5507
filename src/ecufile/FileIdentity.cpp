#include "ecufile/FileIdentity.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <random>

#include "platform/SettingsStore.h"
#include "platform/TextUtil.h"

namespace quorix {

namespace {

// No 0/O or 1/I: the identifier is read out over the phone.
constexpr std::string_view kIdCharacters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kIdSuffixLength = 5;

}  // namespace

bool IsUserIdText(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return false;
  const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto isIdChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  const std::string_view number = text.substr(0, dash);
  const std::string_view suffix = text.substr(dash + 1);
  return std::all_of(number.begin(), number.end(), isDigit) && suffix.size() == kIdSuffixLength &&
         std::all_of(suffix.begin(), suffix.end(), isIdChar);
}

std::string UserId(SettingsStore& store, const std::function<std::uint32_t()>& random) {
  if (const auto stored = store.ReadText(SettingsScope::CurrentUser, kUserIdSetting); stored && IsUserIdText(*stored))
    return *stored;
  std::random_device device;
  const auto draw = [&]() -> std::uint32_t { return random ? random() : device(); };
  std::string id = std::to_string(draw() % 2000000000u + 1);
  id += '-';
  for (std::size_t i = 0; i < kIdSuffixLength; ++i) id += kIdCharacters[draw() % kIdCharacters.size()];
  store.WriteText(kUserIdSetting, id);
  return id;
}

long long NextFileNumber(SettingsStore& store) {
  // Read and advanced in one step: two programs reading at once get two numbers.
  long long number = 1;
  store.UpdateText(kFileCounterSetting, [&number](const std::optional<std::string>& stored) {
    number = stored ? ParseDecimal(*stored).value_or(1) : 1;
    // The counter was a 32-bit integer: larger values never read as numbers.
    if (number < 0 || number > std::numeric_limits<std::int32_t>::max()) number = 1;
    return std::to_string(number + 1);
  });
  return number;
}

}  // namespace quorix
