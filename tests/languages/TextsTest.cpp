/*
 * Tests how Texts reads numbered language files, first against files written into a temporary
 * directory and then against the shipped ones. The lookup rules come first: case-insensitive
 * sections and keys, the first section of a name, trimming and quotes, "<-" line breaks, the
 * 255-character cut, and the Windows-1252 to UTF-8 conversion. The remaining directory tests show
 * that each call rereads the file, that unreadable or odd content falls back to the default, and
 * how the language list ends. The shipped-file tests check the English defaults and that the
 * Italian file has exactly the same keys, kept in Windows-1252. KeysOf reads those keys with its
 * own simple parser, so that check does not rely on Texts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "languages/Texts.h"
#include "platform/Ansi.h"
#include "testkit/TestDirectory.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

// The folder must be declared before dir, because dir is bound to the folder's path when the
// fixture is constructed.
class LanguageDir : public ::testing::Test {
 protected:
  // Binary mode writes the bytes as given, so CR, LF, NUL and high bytes reach the file unchanged
  // on every platform.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }

  quorix::testing::TestDirectory folder{"quorix-texts"};
  const fs::path& dir = folder.Path();
};

TEST_F(LanguageDir, LooksUpLikeAPrivateProfileRead) {
  // The file has two Strings sections, a section name in mixed case, a duplicated s16 key, and raw
  // Windows-1252 bytes in s17 and s18.
  Write("Lang1.ini",
        "[FileInfos]\r\nLanguage=English\r\n"
        "[Strings]\r\n"
        "s10=Line one<-Line two\r\n"
        "s11=\r\n"
        "s12=" +
            std::string(300, 'a') +
            "\r\n"
            "S13=Upper-case key\r\n"
            "  s14 =   blanks around   \r\n"
            "s15=\"  quoted  \"\r\n"
            "s16=first\r\n"
            "s16=second\r\n"
            "s17=Caf\xE9 \x80 5\r\n"
            "s18=" +
            std::string(300, '\xE8') +
            "\r\n"
            "s19=a<<-b<-<-c-<\r\n"
            "s20=   \r\n"
            "[eRRORS]\r\n"
            "e10=Line one<-Line two\r\n"
            "E16=Dimensione file errata\r\n"
            "[Strings]\r\n"
            "s21=only in a second Strings section\r\n");
  const Texts texts(dir, 1);
  // In the pairs case, "a<<-b<-<-c-<" is scanned left to right. The first "<" stays and the next
  // "<-" becomes CRLF, then b, then two "<-" pairs, giving "a<\r\nb\r\n\r\nc-<". The trailing "-<"
  // is not a pair.
  struct Case {
    const char* what;
    bool error;
    int number;
    const char* fallback;
    std::string expected;
  } cases[] = {
      {"<- is a line break in Strings", false, 10, "x", "Line one\r\nLine two"},
      {"... but not in Errors", true, 10, "x", "Line one<-Line two (E10)"},
      {"empty value keeps the default", false, 11, "Default", "Default"},
      {"blank value keeps the default", false, 20, "Default", "Default"},
      {"cut at 255 characters", false, 12, "x", std::string(255, 'a')},
      {"keys ignore case", false, 13, "x", "Upper-case key"},
      {"blanks trimmed", false, 14, "x", "blanks around"},
      {"quotes keep inner blanks", false, 15, "x", "  quoted  "},
      {"first of two keys", false, 16, "x", "first"},
      {"Windows-1252 shown as UTF-8", false, 17, "x", "Caf\u00e9 \u20ac 5"},
      {"cut counts characters, not UTF-8 bytes", false, 18, "x",
       [] {
         // The expected value is 255 copies of a two-byte letter, 510 bytes. It comes from 300
         // single 0xE8 bytes, converted and then cut by characters.
         std::string s;
         for (int i = 0; i < 255; ++i) s += "\u00e8";
         return s;
       }()},
      {"pairs replaced left to right", false, 19, "x", "a<\r\nb\r\n\r\nc-<"},
      {"missing key", false, 99, "Not Present", "Not Present"},
      {"default gets the line breaks too", false, 98, "one<-two", "one\r\ntwo"},
      {"only the first section of a name", false, 21, "fallback", "fallback"},
      {"error suffix has two digits", true, 5, "Part number error", "Part number error (E05)"},
      {"section names ignore case", true, 16, "File size error", "Dimensione file errata (E16)"},
      {"three-digit error", true, 123, "Odd", "Odd (E123)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error ? texts.GetErrorText(c.number, c.fallback) : texts.GetText(c.number, c.fallback), c.expected);
  }
  // Both the section and key names are matched without regard to case.
  EXPECT_EQ(texts.Lookup("fileinfos", "LANGUAGE"), "English");
}

// The language number picks LangN.ini in the directory. A change on disk shows at the next call
// without a new Texts, and SetLanguage switches files the same way.
TEST_F(LanguageDir, ReadsTheFileAtEveryCall) {
  Write("Lang1.ini", "[Strings]\ns1=Failed\n");
  Write("Lang2.ini", "[Strings]\ns1=Fallito\n");
  Texts texts(dir, 1);
  EXPECT_EQ(texts.GetText(1, "x"), "Failed");
  Write("Lang1.ini", "[Strings]\ns1=Changed on disk\n");
  EXPECT_EQ(texts.GetText(1, "x"), "Changed on disk");
  texts.SetLanguage(2);
  EXPECT_EQ(texts.GetText(1, "x"), "Fallito");
  // No Lang7.ini exists, so the default comes back. A default-constructed Texts has no folder yet
  // still formats the error suffix.
  texts.SetLanguage(7);
  EXPECT_EQ(texts.GetText(1, "Failed"), "Failed");
  EXPECT_EQ(Texts().GetErrorText(13, "Interface communication error"), "Interface communication error (E13)");
}

// The fixed seed makes the noise the same on every run. A NUL anywhere makes the whole file give
// defaults, even after a valid s1.
TEST_F(LanguageDir, AnyFileContentGivesTextsOrDefaults) {
  std::mt19937 rng(7);
  std::string noise(64 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  std::string noiseWithoutNul = noise;
  // Turning NUL bytes into '[' makes this case test random content without the NUL rule.
  for (auto& c : noiseWithoutNul)
    if (c == '\0') c = '[';
  // The header plus kMaxLanguageFileBytes of filler is larger than the limit, so a file with a
  // valid s1 still gives the default.
  std::string huge = "[Strings]\r\ns1=Huge\r\n" + std::string(kMaxLanguageFileBytes, ';');
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    std::string expected;
  } cases[] = {
      {"missing", std::nullopt, "Default"},
      {"empty", "", "Default"},
      {"binary", std::string("[Strings]\r\ns1=Text\r\n") + std::string(1, '\0') + noise, "Default"},
      {"random bytes", noiseWithoutNul, "Default"},
      {"oversized", huge, "Default"},
      {"UTF-16", std::string("\xFF\xFE[\0S\0", 6), "Default"},
      {"no line end", "[Strings]\ns1=Last line", "Last line"},
      {"section never closed", "[Strings\ns1=Open section", "Open section"},
      {"UTF-8 with a signature", "\xEF\xBB\xBF[Strings]\ns1=Perch\xC3\xA9", "Perch\u00e9"},
      {"lone CR line ends", "[Strings]\rs1=Old Mac\rs2=x", "Old Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed before each case so that the missing-file case sees no file left over
    // from the case before it.
    fs::remove(dir / "Lang1.ini");
    if (c.content) Write("Lang1.ini", *c.content);
    EXPECT_EQ(Texts(dir, 1).GetText(1, "Default"), c.expected);
  }
  fs::remove(dir / "Lang1.ini");
  // A directory named Lang1.ini cannot be read as a file and must give the default.
  fs::create_directory(dir / "Lang1.ini");
  EXPECT_EQ(Texts(dir, 1).GetText(1, "Default"), "Default");
}

// Lang2.ini has no Language name and is skipped without ending the list. Lang4.ini is absent, so
// the list stops there and Lang5.ini is never reached.
TEST_F(LanguageDir, LanguageListStopsAtTheFirstGap) {
  Write("Lang1.ini", "[FileInfos]\nLanguage=English\n");
  Write("Lang2.ini", "[Strings]\ns1=no name\n");
  Write("Lang3.ini", "[FileInfos]\nLanguage=Deutsch\n");
  Write("Lang5.ini", "[FileInfos]\nLanguage=behind the gap\n");
  const auto languages = Texts(dir, 1).AvailableLanguages();
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].number, 1);
  EXPECT_EQ(languages[0].name, "English");
  EXPECT_EQ(languages[1].number, 3);
  EXPECT_EQ(languages[1].name, "Deutsch");
  // Without a folder, or with a folder that does not exist, no language is listed.
  EXPECT_TRUE(Texts().AvailableLanguages().empty());
  EXPECT_TRUE(Texts(dir / "absent", 1).AvailableLanguages().empty());
}

// --- the shipped language files ---

// Every section/key of a language file (a test-side reading, independent of ReadIniText).
std::map<std::string, std::set<std::string>> KeysOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::map<std::string, std::set<std::string>> keys;
  std::string line, section;
  while (std::getline(in, line)) {
    // Dropping the CR left by getline makes CRLF and LF files give the same keys.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with ';' hold no key.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The section name is the text between '[' and the first ']'.
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    // The key is everything before the first '=', or the whole line when there is none. The
    // comparison is exact, with no case folding or trimming.
    keys[section].insert(line.substr(0, line.find('=')));
  }
  return keys;
}

const fs::path kShipped = fs::path(QUORIX_SOURCE_DIR) / "languages";

// Each number of the program's own English defaults must be in Lang1.ini under the same text,
// looked up through Lookup so that no fallback can hide a missing key.
TEST(ShippedLanguages, EnglishHoldsEveryDefault) {
  const Texts texts(kShipped, 1);
  const std::pair<int, const char*> strings[] = {
      {0, "Ok"},
      {1, "Failed"},
      {2, "Drag and drop only one file at a time!"},
      {3, "It is recommended to close and reopen Quorix for the changes to take fully effect."},
      {4, "Warning: An instance of this application is already running!"},
      {6, "Assumed Family"},
      {7, "Not Present"},
      {8, "Flash Identified"},
      {9, "Family Identified"},
      {10, "POWER ON"},
      {11, "Ready..."},
      {13, "Wait Please"},
      {14, "POWER OFF"},
      {15, "The File already exists, Do you want to replace it?"},
      {16, "File already present"},
      {17, "Reading"},
      {19, "This will start the program precedure. Continue?"},
      {20, "Warning"},
      {21, "Program sequence cancelled by user"},
      {22, "Programming"},
      {24, "Reading Serial EEPROM..."},
      {25, "Programming Serial EEPROM..."},
      {26, "Bulk Erase Option enabled. Continue?"},
      {27, "Duz555/6 Arezudaze not Found"},
      {32, "Microcontroller"},
      {34, "Flash Not Identified"},
      {35, "Read"},
      {36, "Read External Flash"},
      {37, "Write"},
      {38, "Write External Flash"},
      {39, "Read Internal Flash"},
      {40, "Write Internal Flash"},
      {41, "External Flash"},
      {42, "Internal Flash"},
      {43, "This will clear the screen. Continue?"},
      {44,
       "Serial EEPROM will be rewritten: in order to start the car it will be necessary to use the diagnosis "
       "program. If it is desired to restore the car is advised to program only the External Flash. Continue?"},
      {45,
       "The file selected is not compatible with the recognized ECU: it is not advised to proceed with the "
       "internal Flash writing. Continue?"},
      {47, "In development"},
      {48,
       "Warning: Turn off the ECU. Only after you do that, it will be possible to unplug the Quorix from the ECU "
       "and exit from the program"},
      {49,
       "If the Serial EEPROM will be rewritten, the truck could not start again. In order to restore the ECU is "
       "advised to program only the Internal Flash. Continue?"},
      {100, "Brand"},
      {101, "Model"},
      {102, "Version"},
      {104, "ECU HW"},
      {105, "ECU SW"},
      {106, "License Plate"},
      {107, "Chassis"},
      {108, "Customer Name"},
      {109, "Customer Surname"},
      {110, "Date"},
      {111, "Time"},
      {112, "Notes"},
      {114, "Error"},
      {115, "File Saved Successfully"},
      {116, "Modified ECU File"},
      {117, "Original ECU File"},
      {118, "ECU read as"},
      {119, "ECU recognized as"},
      {120, "ECU UPG SW"},
      {121, "Spare Part"},
      {122, "System"},
      {123, "Engine"},
      {124, "Button not enabled!"},
      {125, "Program Ver."},
      {126, "KTR Ver."},
      {127, "User ID"},
      {128, "Save ECU Data"},
      {129, "Continue"},
      {130, "Save Data"},
      {131, "Vehicle Info"},
      {132, "ECU Info"},
      {133, "Customer Info"},
      {200, "Terminated by user"},
      {201, "Testing Block at"},
      {202, "Erasing Block at"},
      {203, "Writing Block at"},
      {204, "Testing Configuration Block"},
      {207, "Total time"},
      {208, "sec."},
      {209, "Reading Block at"},
      {213, "Saving"},
      {215, "Reading Configuration Block"},
      {217, "Writing Configuration Block"},
      {219, "Write Protection Enabled"},
      {224, "Firmware Revision"},
      {225, "Part Number"},
      {226, "EPEE Status"}};
  for (const auto& [number, text] : strings) {
    EXPECT_EQ(texts.Lookup("Strings", "s" + std::to_string(number)), text) << number;
  }
  // These two texts end with kSupportAddress, so the expected string is built from that constant.
  EXPECT_EQ(texts.GetText(5, ""), std::string("Unknown family: please send the files to ") + kSupportAddress);
  EXPECT_EQ(texts.GetText(46, ""),
            std::string("Warning: Unknown ECU family. Please select a default ECU family and send the file at ") +
                kSupportAddress);
  // Error texts live under E-keys of the Errors section.
  const std::pair<int, const char*> errors[] = {{5, "Part number error"},
                                                {6, "MPC version error"},
                                                {7, "Verify error"},
                                                {8, "Block write error"},
                                                {9, "Block erasing error"},
                                                {10, "Block read error"},
                                                {11, "Write error"},
                                                {12, "Reading error"},
                                                {13, "Interface communication error"},
                                                {14, "Power error or communication error"},
                                                {15, "File error"},
                                                {16, "File size error"},
                                                {17, "Incorrect ECU File"},
                                                {18, "File path error"},
                                                {19, "Checksum error"},
                                                {20, "File not valid!"},
                                                {21, "Configuration block write error"},
                                                {22, "Configuration block read error"}};
  for (const auto& [number, text] : errors) {
    EXPECT_EQ(texts.Lookup("Errors", "E" + std::to_string(number)), text) << number;
  }
  // Window captions are keyed by component name in a section named after the window. The blanks
  // around the group box caption must be kept.
  EXPECT_EQ(texts.Lookup("FileInfos", "Language"), "English");
  EXPECT_EQ(texts.Lookup("frmMain", "frmMain.Caption"), "Velmara [Quorix]");
  EXPECT_EQ(texts.Lookup("frmSaveECUFile", "GroupBoxVehicle.Caption"), "  Vehicle Info  ");
  EXPECT_EQ(texts.Lookup("frmSelectEcuFamily", "frmSelectEcuFamily.Caption"), "Select ECU Family");
  EXPECT_EQ(texts.Lookup("frmExportECU", "frmExportECU.Caption"), "Export From single file");
  EXPECT_EQ(texts.Lookup("AboutBox", "ProductName.Caption"), "Velmara Quorix");
}

// Comparing the two maps requires the same sections with the same key sets in both files.
TEST(ShippedLanguages, ItalianHasTheSameKeysInWindows1252) {
  const auto english = KeysOf(kShipped / "Lang1.ini");
  const auto italian = KeysOf(kShipped / "Lang2.ini");
  EXPECT_EQ(italian, english);
  for (const char* window : {"frmMain", "AboutBox", "frmSaveECUFile", "frmExportECU", "frmSelectEcuFamily"})
    EXPECT_TRUE(english.count(window)) << window;

  std::ifstream in(kShipped / "Lang2.ini", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The Italian file must not be valid UTF-8, which shows its accented letters are stored as
  // single Windows-1252 bytes.
  EXPECT_FALSE(IsValidUtf8(bytes)) << "accented letters are single Windows-1252 bytes";

  const Texts texts(kShipped, 2);
  EXPECT_EQ(texts.Lookup("FileInfos", "Language"), "Italiano");
  EXPECT_EQ(texts.GetText(1, "Failed"), "Fallito");
  EXPECT_EQ(texts.GetErrorText(16, "File size error"), "Errore dimensione file (E16)");
  // Texts returns the Windows-1252 accented letters as UTF-8.
  EXPECT_EQ(texts.GetText(4, ""), "Attenzione: un'istanza di questa applicazione \u00e8 gi\u00e0 in esecuzione!");
  const auto languages = texts.AvailableLanguages();
  // Both shipped files are listed in number order, English first.
  ASSERT_GE(languages.size(), 2u);
  EXPECT_EQ(languages[0].name, "English");
  EXPECT_EQ(languages[1].name, "Italiano");
}

}  // namespace
}  // namespace quorix
