#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace quorix {
namespace {

// The numbers from 300 up are this program's own texts, added by several hands: a number given
// to two texts would show one of them in the other's place in every translated language file.
TEST(TextCatalogue, EachOfOurOwnNumbersNamesOneText) {
  std::ifstream file(QUORIX_SOURCE_DIR "/src/languages/TextCatalogue.h");
  ASSERT_TRUE(file) << "catalogue not found";
  std::stringstream source;
  source << file.rdbuf();
  const std::string text = source.str();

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

}  // namespace
}  // namespace quorix
