// The bytes 0x80..0x9F of Windows-1252, where it differs from Latin-1: each against its published
// code point, both ways. The five bytes the code page leaves undefined travel as the C1 controls of
// the same number, so that any byte string read from a file can be written back unchanged.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/Ansi.h"

namespace quorix {
namespace {

struct CodePoint {
  unsigned char byte;
  const char* utf8;
};

// clang-format off
const CodePoint kHighHalf[] = {
    {0x80, "\u20AC"},  // EURO SIGN
    {0x81, "\u0081"},  // undefined
    {0x82, "\u201A"},  // SINGLE LOW-9 QUOTATION MARK
    {0x83, "\u0192"},  // LATIN SMALL LETTER F WITH HOOK
    {0x84, "\u201E"},  // DOUBLE LOW-9 QUOTATION MARK
    {0x85, "\u2026"},  // HORIZONTAL ELLIPSIS
    {0x86, "\u2020"},  // DAGGER
    {0x87, "\u2021"},  // DOUBLE DAGGER
    {0x88, "\u02C6"},  // MODIFIER LETTER CIRCUMFLEX ACCENT
    {0x89, "\u2030"},  // PER MILLE SIGN
    {0x8A, "\u0160"},  // LATIN CAPITAL LETTER S WITH CARON
    {0x8B, "\u2039"},  // SINGLE LEFT-POINTING ANGLE QUOTATION MARK
    {0x8C, "\u0152"},  // LATIN CAPITAL LIGATURE OE
    {0x8D, "\u008D"},  // undefined
    {0x8E, "\u017D"},  // LATIN CAPITAL LETTER Z WITH CARON
    {0x8F, "\u008F"},  // undefined
    {0x90, "\u0090"},  // undefined
    {0x91, "\u2018"},  // LEFT SINGLE QUOTATION MARK
    {0x92, "\u2019"},  // RIGHT SINGLE QUOTATION MARK
    {0x93, "\u201C"},  // LEFT DOUBLE QUOTATION MARK
    {0x94, "\u201D"},  // RIGHT DOUBLE QUOTATION MARK
    {0x95, "\u2022"},  // BULLET
    {0x96, "\u2013"},  // EN DASH
    {0x97, "\u2014"},  // EM DASH
    {0x98, "\u02DC"},  // SMALL TILDE
    {0x99, "\u2122"},  // TRADE MARK SIGN
    {0x9A, "\u0161"},  // LATIN SMALL LETTER S WITH CARON
    {0x9B, "\u203A"},  // SINGLE RIGHT-POINTING ANGLE QUOTATION MARK
    {0x9C, "\u0153"},  // LATIN SMALL LIGATURE OE
    {0x9D, "\u009D"},  // undefined
    {0x9E, "\u017E"},  // LATIN SMALL LETTER Z WITH CARON
    {0x9F, "\u0178"},  // LATIN CAPITAL LETTER Y WITH DIAERESIS
};
// clang-format on

// Beside them the code page is Latin-1: the code point is the byte.
const CodePoint kEdges[] = {{0x7F, "\x7F"}, {0xA0, "\u00A0"}, {0xC8, "\u00C8"}, {0xFF, "\u00FF"}};

TEST(Windows1252, UpperHalfBytesHaveTheirPublishedCodePoints) {
  ASSERT_EQ(std::size(kHighHalf), 32u);
  for (const std::span<const CodePoint> table :
       {std::span<const CodePoint>(kHighHalf), std::span<const CodePoint>(kEdges)}) {
    for (const CodePoint& c : table) {
      SCOPED_TRACE(static_cast<int>(c.byte));
      const std::string ansi(1, static_cast<char>(c.byte));
      EXPECT_EQ(AnsiToUtf8(ansi), c.utf8);
      EXPECT_EQ(Utf8ToAnsi(c.utf8), ansi);
    }
  }
}

}  // namespace
}  // namespace quorix
