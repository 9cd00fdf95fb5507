/*
 * Finds a value by section and key in a language INI file read whole from disk, and turns it into
 * UTF-8 text for display. ReadIniText loads the file and rejects files that hold NUL bytes. It
 * chooses UTF-8 or Windows-1252 decoding from a byte-order mark and hands the text to FindValue,
 * which scans it line by line. Texts builds the Lang<N>.ini path from its directory and current
 * language number, and adds the Strings and Errors key schemes and the fallbacks on top of
 * ReadIniText.
 */
#include "languages/Texts.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/Ansi.h"
#include "platform/FileIo.h"

namespace quorix {

namespace {

// A private-profile read returns at most this many characters.
constexpr std::size_t kMaxValueChars = 255;
// Upper bound for the scan in AvailableLanguages, which normally stops earlier at the first
// missing file.
constexpr int kMaxLanguageNumber = 999;

// Strips only spaces and tabs; an all-blank input gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Texts of different lengths never match, and case folding covers ASCII letters only, so any other
// byte must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The first `count` characters of well-formed UTF-8.
std::string_view FirstUtf8Chars(std::string_view text, std::size_t count) {
  // Each pass steps over one lead byte and then any continuation bytes (10xxxxxx), so a two-byte
  // "é" counts once; text with fewer than `count` characters comes back whole.
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// The raw value of section/key in the file's text (first matching section, first matching key),
// or nullopt.
std::optional<std::string_view> FindValue(std::string_view content, std::string_view section, std::string_view key) {
  // inSection is true only inside the first section whose name matches; seenSection keeps a later
  // header of the same name from matching again.
  bool inSection = false;
  bool seenSection = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", pos);
    const std::string_view line =
        TrimBlanks(content.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    // A CR LF pair ends one line and leaves an empty one behind, which the next check skips.
    pos = end == std::string_view::npos ? content.size() : end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Any header after the matching section ends the search, so a key found only further down
      // the file is not returned.
      if (inSection) return std::nullopt;  // only the first section of that name counts
      const auto close = line.find(']');
      // A header with no closing bracket takes the rest of the line as its name.
      const std::string_view name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      inSection = !seenSection && SameName(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    const auto equals = line.find('=');
    // Lines without '=' and lines with other keys are skipped; the first matching key wins even
    // when its value is empty, which the caller then treats as absent.
    if (equals == std::string_view::npos || !SameName(TrimBlanks(line.substr(0, equals)), key)) continue;
    std::string_view value = TrimBlanks(line.substr(equals + 1));
    // A value in matching quotes is given without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

// Each "<-" pair becomes CR LF, so "a<-b" gives "a\r\nb"; a lone '<' or '-' stays as it is.
std::string ReplaceLineBreakPairs(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '-') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ReadIniText(const std::filesystem::path& file, std::string_view section,
                                       std::string_view key) {
  if (file.empty()) return std::nullopt;
  const auto bytes = LoadWholeFile(file, kMaxLanguageFileBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // NUL bytes: not a text file (or a UTF-16 one, which this format never was).
  if (content.find('\0') != std::string_view::npos) return std::nullopt;

  bool utf8 = false;
  // With a BOM, the rest is treated as UTF-8 only if it validates; otherwise it is decoded as
  // Windows-1252, like a file without a BOM.
  if (content.starts_with("\xEF\xBB\xBF")) {
    content.remove_prefix(3);
    utf8 = IsValidUtf8(content);  // a file saved as UTF-8 by a modern editor
  }
  const auto value = FindValue(content, section, key);
  if (!value || value->empty()) return std::nullopt;
  // The 255-character cut counts code points for UTF-8 but bytes for Windows-1252, and it happens
  // before conversion, so the returned string can exceed 255 bytes.
  if (utf8) return std::string(FirstUtf8Chars(*value, kMaxValueChars));
  return AnsiToUtf8(value->substr(0, kMaxValueChars));
}

Texts::Texts(std::filesystem::path languagesDir, int language) : dir_(std::move(languagesDir)), language_(language) {}

std::filesystem::path Texts::LanguageFile(int number) const {
  if (dir_.empty()) return {};
  return dir_ / ("Lang" + std::to_string(number) + ".ini");
}

std::optional<std::string> Texts::Lookup(std::string_view section, std::string_view key) const {
  // The language number is read at every call, so a SetLanguage from another thread takes effect
  // at the next lookup; an empty directory gives an empty path and so nullopt.
  return ReadIniText(LanguageFile(language_.load()), section, key);
}

std::string Texts::GetText(int number, std::string_view fallback) const {
  auto text = Lookup("Strings", "s" + std::to_string(number));
  // The "<-" replacement is applied to the fallback too.
  return ReplaceLineBreakPairs(text ? std::move(*text) : std::string(fallback));
}

std::string Texts::GetErrorText(int number, std::string_view fallback) const {
  auto text = Lookup("Errors", "E" + std::to_string(number));
  char suffix[32];
  // "%.2d" pads to at least two digits: 5 gives " (E05)" and 123 gives " (E123)"; the suffix is
  // added to a fallback text as well.
  std::snprintf(suffix, sizeof suffix, " (E%.2d)", number);
  return (text ? std::move(*text) : std::string(fallback)) + suffix;
}

std::vector<LanguageEntry> Texts::AvailableLanguages() const {
  std::vector<LanguageEntry> languages;
  if (dir_.empty()) return languages;
  for (int number = 1; number <= kMaxLanguageNumber; ++number) {
    const auto file = LanguageFile(number);
    std::error_code ec;
    // A missing file, or an error while checking for it, ends the scan; a file that exists but has
    // no name is skipped and the scan goes on, so the numbers can have gaps.
    if (!std::filesystem::exists(file, ec)) break;
    if (auto name = ReadIniText(file, "FileInfos", "Language")) languages.push_back({number, std::move(*name)});
  }
  return languages;
}

}  // namespace quorix
