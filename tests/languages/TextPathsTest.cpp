// Language files beyond plain ASCII: a file saved as UTF-8 with its signature, values in single
// quotes, and values longer than the 255 characters a read returns.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "languages/Texts.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

// Concatenates text the given number of times; zero or a negative count gives an empty string.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Each test gets a fresh directory holding a UTF-8 Lang1.ini with its signature and a Windows-1252
// Lang2.ini with some of the same keys.
class TextPaths : public ::testing::Test {
protected:
  void SetUp() override {
    // UTF-8 with a signature, holding letters no 8-bit code page has all of.
    std::string utf8 = "\xEF\xBB\xBF[FileInfos]\r\nLanguage=\u0420\u0443\u0441\u0441\u043A\u0438\u0439\r\n";
    utf8 += "[Strings]\r\n";
    utf8 += "s1=\u0413\u043E\u0442\u043E\u0432\u043E<-\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u20AC\r\n";
    utf8 += "s2='  \u00E8 single  '\r\n";
    utf8 += "s3=''\r\n";
    utf8 += "s4='half\"\r\n";
    // The a's fill 254 characters, so the three-byte euro sign is the 255th character, taking
    // bytes 255 to 257. A byte count would split it; a character count keeps it whole and drops
    // the ten b's.
    utf8 += "s5=" + Repeat("a", 254) + "\u20AC" + Repeat("b", 10) + "\r\n";
    utf8 += "s6=" + Repeat("\u00E8", 300) + "\r\n";
    // 256 three-byte characters make 768 bytes; cutting at 255 characters must leave exactly 765
    // bytes.
    utf8 += "s7=" + Repeat("\u4E2D", 256) + "\r\n";
    utf8 += "[Errors]\r\nE16=\u0420\u0430\u0437\u043C\u0435\u0440 \u0444\u0430\u0439\u043B\u0430\r\n";
    utf8 += "[frmMain]\r\nfrmMain.Caption=Quorix \u2013 \u03A9\r\n";
    Write("Lang1.ini", utf8);
    // The classic file: Windows-1252 bytes.
    std::string ansi = "[FileInfos]\r\nLanguage=Italiano\r\n[Strings]\r\n";
    ansi += "s2='  Citt\xE0 single  '\r\n";
    ansi += "s3=''\r\n";
    // Byte 0x80 is the euro sign in Windows-1252, so this value must read back exactly like s5 of
    // the UTF-8 file.
    ansi += "s5=" + Repeat("a", 254) + "\x80" + Repeat("b", 10) + "\r\n";
    Write("Lang2.ini", ansi);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_.Path() / name, std::ios::binary) << bytes;
  }

  quorix::testing::TestDirectory folder_{"quorix-text-paths"};
};

TEST_F(TextPaths, Utf8FileWithItsSignatureGivesItsTextsUnchanged) {
  // The "<-" in s1 becomes CRLF, and the error text gets the " (E16)" suffix, with the non-ASCII
  // letters passed through untouched.
  const Texts texts(folder_.Path(), 1);
  EXPECT_EQ(texts.GetText(1, "x"),
            "\u0413\u043E\u0442\u043E\u0432\u043E\r\n\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \u20AC");
  EXPECT_EQ(texts.GetErrorText(16, "File size error"),
            "\u0420\u0430\u0437\u043C\u0435\u0440 \u0444\u0430\u0439\u043B\u0430 (E16)");
  EXPECT_EQ(texts.Lookup("frmMain", "frmMain.Caption"), "Quorix \u2013 \u03A9");
  const auto languages = texts.AvailableLanguages();
  // The list has two entries, each named by its own file's FileInfos Language value, whichever
  // encoding that file uses.
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].name, "\u0420\u0443\u0441\u0441\u043A\u0438\u0439");
  EXPECT_EQ(languages[1].name, "Italiano");
}

TEST_F(TextPaths, QuotesAndLengthInBothEncodings) {
  // In the s3 cases, empty quotes give an empty value, and an empty value keeps the default.
  // Quotes are stripped only when the opening and closing marks match.
  struct Case {
    const char* what;
    int language;
    int number;
    std::string expected;
  } cases[] = {
      {"single quotes keep inner blanks", 1, 2, "  \u00E8 single  "},
      {"single quotes, Windows-1252", 2, 2, "  Citt\u00E0 single  "},
      {"empty quotes are an empty value", 1, 3, "Default"},
      {"empty quotes, Windows-1252", 2, 3, "Default"},
      {"quotes that do not match stay", 1, 4, "'half\""},
      {"cut after the 255th character, a three-byte one", 1, 5, Repeat("a", 254) + "\u20AC"},
      {"cut after the 255th character, Windows-1252", 2, 5, Repeat("a", 254) + "\u20AC"},
      {"cut at 255 two-byte characters", 1, 6, Repeat("\u00E8", 255)},
      {"cut at 255 three-byte characters", 1, 7, Repeat("\u4E2D", 255)},
  };
  // Each case builds its own Texts for its language; SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Texts(folder_.Path(), c.language).GetText(c.number, "Default"), c.expected);
  }
}

}  // namespace
}  // namespace quorix
