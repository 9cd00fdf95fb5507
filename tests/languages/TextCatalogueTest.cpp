#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "languages/FormTexts.h"
#include "languages/Texts.h"

namespace quorix {
namespace {

// The catalogue's source, where the texts are numbered.
void ReadCatalogue(std::string& text) {
  std::ifstream file(QUORIX_SOURCE_DIR "/src/languages/TextCatalogue.h");
  ASSERT_TRUE(file) << "catalogue not found";
  std::stringstream source;
  source << file.rdbuf();
  text = source.str();
}

// The numbers from 300 up are this program's own texts, added by several hands: a number given
// to two texts would show one of them in the other's place in every translated language file.
TEST(TextCatalogue, EachOfOurOwnNumbersNamesOneText) {
  std::string text;
  ASSERT_NO_FATAL_FAILURE(ReadCatalogue(text));

  const std::regex entry(R"re((TextRef|ErrorRef)\s+(\w+)\{(\d+),)re");
  std::map<std::string, std::string> owner;  // kind + number -> name
  int seen = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const int number = std::stoi((*it)[3]);
    if (number < 300) continue;
    ++seen;
    const std::string key = (*it)[1].str() + " " + std::to_string(number);
    const auto [place, fresh] = owner.emplace(key, (*it)[2]);
    EXPECT_TRUE(fresh) << key << " names both " << place->second << " and " << (*it)[2];
  }
  EXPECT_GT(seen, 0) << "the catalogue's entries were not recognised";
}

// Our own texts are ours to translate: each of them is in both language files, and the English
// file says what the program says without one.
TEST(TextCatalogue, EachOfOurOwnTextsIsInEveryLanguageFile) {
  std::string text;
  ASSERT_NO_FATAL_FAILURE(ReadCatalogue(text));
  const std::filesystem::path languages = QUORIX_SOURCE_DIR "/languages";
  const Texts english(languages, 1), italian(languages, 2);

  const std::regex entry(R"re(TextRef\s+(\w+)\{(\d+),\s*"([^"]*)"\})re");
  int seen = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const int number = std::stoi((*it)[2]);
    if (number < 300) continue;
    ++seen;
    const std::string key = "s" + std::to_string(number);
    EXPECT_EQ(english.Lookup("Strings", key).value_or("(missing)"), (*it)[3].str()) << (*it)[1] << " in Lang1.ini";
    EXPECT_TRUE(italian.Lookup("Strings", key).has_value()) << (*it)[1] << " (" << key << ") has no Italian";
  }
  EXPECT_GT(seen, 0) << "the catalogue's entries were not recognised";
}

// What a screen reader says of a control follows the language as its caption does: every
// accessible name the windows are designed with is in both language files.
TEST(TextCatalogue, EveryAccessibleNameIsInEveryLanguageFile) {
  const std::filesystem::path languages = QUORIX_SOURCE_DIR "/languages";
  const Texts english(languages, 1), italian(languages, 2);
  int seen = 0;
  for (const FormText& text : FormTexts()) {
    if (text.property != "AccessibleName") continue;
    ++seen;
    const std::string key = std::string(text.component) + ".AccessibleName";
    EXPECT_EQ(english.Lookup(text.form, key).value_or("(missing)"), text.english) << text.form << "/" << key;
    const auto translated = italian.Lookup(text.form, key);
    EXPECT_TRUE(translated.has_value()) << text.form << "/" << key << " has no Italian";
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace quorix
