/*
 * Turns the --sim-fault text into a SimFaults value. ParseSimFaults splits the text at commas and
 * hands each trimmed item to ParseItem. ParseItem checks the name against three kinds of fault in
 * turn: a table of flags that take no value, a table of counted faults that take an exchange
 * number, and the late-reply form. Every item writes into the same SimFaults, so a repeated name
 * overwrites the earlier setting. The first bad item stops parsing with a message.
 */
#include "sim/adapter/SimFaults.h"

#include <charconv>

namespace quorix::sim {

namespace {

// Only spaces and tabs are stripped; any other whitespace stays in the name and makes it unknown.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole decimal number, at least `minimum`.
template <typename T>
std::optional<T> Number(std::string_view s, T minimum) {
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars must consume the whole text, so "12x" fails at 'x'. A sign fails for the unsigned
  // types used here, and an out-of-range number comes back as an error code.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < minimum) return std::nullopt;
  return value;
}

// Returns false so callers can write "return Fail(...)"; a null error just drops the message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool ParseItem(std::string_view item, SimFaults& f, std::string* error) {
  // With no '=', eq is npos, so the whole item becomes the name and the value stays empty.
  // "silent=" does count as having a value and is rejected as a flag.
  const std::size_t eq = item.find('=');
  const std::string_view name = Trim(item.substr(0, eq));
  const bool hasValue = eq != std::string_view::npos;
  const std::string_view value = hasValue ? Trim(item.substr(eq + 1)) : std::string_view{};

  struct Flag {
    std::string_view name;
    bool SimFaults::*field;
  };
  // Pointers to members let one loop set whichever field matches. The same tables also build the
  // unknown-name message below, so a new entry shows up in both.
  static constexpr Flag kFlags[] = {{"silent", &SimFaults::silentAdapter},
                                    {"no-debug", &SimFaults::neverEntersDebug},
                                    {"erase-stuck", &SimFaults::eraseNeverCompletes},
                                    {"weak-bits", &SimFaults::weakBits},
                                    {"eeprom-protected", &SimFaults::eepromProtected}};
  for (const Flag& flag : kFlags) {
    if (name != flag.name) continue;
    if (hasValue) return Fail(error, "sim fault '" + std::string(name) + "' takes no value");
    f.*(flag.field) = true;
    return true;
  }

  struct Counted {
    std::string_view name;
    std::optional<std::uint64_t> SimFaults::*field;
  };
  static constexpr Counted kCounted[] = {{"drop-reply", &SimFaults::dropReplyAt},
                                         {"corrupt-reply", &SimFaults::corruptReplyAt},
                                         {"power-cut", &SimFaults::powerCutAfter}};
  for (const Counted& counted : kCounted) {
    if (name != counted.name) continue;
    // Exchanges count from 1, so "drop-reply=0" fails, and so does a missing value.
    const auto n = Number<std::uint64_t>(value, 1);
    if (!n)
      return Fail(error,
                  "sim fault '" + std::string(name) + "' needs an exchange number from 1: '" + std::string(item) + "'");
    f.*(counted.field) = *n;
    return true;
  }

  if (name == "late-reply") {
    // "late-reply=120:50" gives n 120 and ms 50. Without a colon, ms is nullopt and the item
    // fails; MS may be 0 but N may not.
    const std::size_t colon = value.find(':');
    const auto n = Number<std::uint64_t>(value.substr(0, colon), 1);
    const auto ms = colon == std::string_view::npos ? std::nullopt : Number<std::uint32_t>(value.substr(colon + 1), 0);
    if (!n || !ms) return Fail(error, "sim fault 'late-reply' needs N:MS: '" + std::string(item) + "'");
    f.lateReplyAt = *n;
    f.lateReplyMs = *ms;
    return true;
  }
  // Say what there is, so a mistyped name needs no look into the sources.
  std::string known;
  for (const Flag& flag : kFlags) known += std::string(flag.name) + ", ";
  for (const Counted& counted : kCounted) known += std::string(counted.name) + "=N, ";
  known += "late-reply=N:MS";
  return Fail(error, "unknown sim fault '" + std::string(name) + "': use " + known);
}

}  // namespace

std::optional<SimFaults> ParseSimFaults(std::string_view text, std::string* error) {
  SimFaults faults;
  // Blank text means no faults, not an error.
  if (Trim(text).empty()) return faults;
  // Every item, the one after a trailing comma too, must be there.
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    // "a,,b" and "a," both produce an empty item and fail.
    if (item.empty()) {
      Fail(error, "empty sim fault item");
      return std::nullopt;
    }
    if (!ParseItem(item, faults, error)) return std::nullopt;
    if (comma == std::string_view::npos) return faults;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace quorix::sim
