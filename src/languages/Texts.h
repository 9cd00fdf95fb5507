#pragma once
// Localised texts: every text the program shows is looked up by section and number in
// languages/Lang<N>.ini beside the program, with the English default of the place of use
// (TextCatalogue.h names them all).
// The file is read at every call (nothing cached), as a private-profile read: section and key
// names compare without regard to case, a value is cut at 255 characters, an empty value counts
// as absent. Files are Windows-1252; texts come back as UTF-8.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/TextCatalogue.h"

namespace quorix {

// Language files larger than this are not language files: they give the English defaults.
inline constexpr std::size_t kMaxLanguageFileBytes = 1024 * 1024;

struct LanguageEntry {
  int number = 0;
  std::string name;  // FileInfos/Language
};

// One private-profile read: the value, or nullopt when the file, section or key is missing or
// the value is empty.
std::optional<std::string> ReadIniText(const std::filesystem::path& file, std::string_view section,
                                       std::string_view key);

class Texts {
public:
  // languagesDir: the directory holding Lang<N>.ini; empty = no language files (English defaults).
  explicit Texts(std::filesystem::path languagesDir = {}, int language = 1);

  void SetLanguage(int number) { language_.store(number); }
  int Language() const { return language_.load(); }
  const std::filesystem::path& Directory() const { return dir_; }
  std::filesystem::path LanguageFile(int number) const;

  // Section Strings, key s<number>; "<-" becomes CR LF.
  std::string GetText(int number, std::string_view fallback) const;
  std::string GetText(TextRef text) const { return GetText(text.number, text.english); }
  // Section Errors, key E<number>; always followed by " (E" + at least two digits + ")".
  std::string GetErrorText(int number, std::string_view fallback) const;
  std::string GetErrorText(ErrorRef error) const { return GetErrorText(error.number, error.english); }
  // Any section/key of the current language file (window captions); nullopt when absent.
  std::optional<std::string> Lookup(std::string_view section, std::string_view key) const;

  // Lang1, Lang2, ... up to the first missing file; only files with a FileInfos/Language name.
  std::vector<LanguageEntry> AvailableLanguages() const;

private:
  std::filesystem::path dir_;
  std::atomic<int> language_;
};

}  // namespace quorix
