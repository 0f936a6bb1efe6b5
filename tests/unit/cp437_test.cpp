// The PC's characters as a terminal shows them.

#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qwk::text {
namespace {

TEST(Cp437Test, GlyphsAsTheTerminalShowsThem) {
  struct Case {
    int code;
    const char* utf8;
    char ascii;
  };
  for (const Case& c :
       {Case{0, " ", ' '},   Case{1, "☺", 'o'},   Case{3, "♥", '*'},   Case{13, "♪", 'd'},
        Case{27, "←", '<'},  Case{' ', " ", ' '}, Case{'A', "A", 'A'}, Case{'~', "~", '~'},
        Case{127, "⌂", '^'}, Case{128, "Ç", 'C'}, Case{155, "¢", 'c'}, Case{176, "░", '#'},
        Case{179, "│", '|'}, Case{186, "║", '|'}, Case{196, "─", '-'}, Case{205, "═", '-'},
        Case{218, "┌", '+'}, Case{219, "█", '#'}, Case{225, "ß", 'B'}, Case{255, "\u00a0", ' '}}) {
    auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(cp437Utf8(code), c.utf8) << c.code;
    EXPECT_EQ(cp437Ascii(code), c.ascii) << c.code;
  }
  for (int code = 0; code < 256; ++code) {
    auto unicode = cp437Unicode(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(unicode < 0x20 || (unicode >= 0x7F && unicode < 0xA0)) << code;
    char ascii = cp437Ascii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << code;
  }
}

// All of `bytes` as plain lines, made in pieces of at most `room` bytes.
std::string linesInPieces(std::string_view bytes, bool utf8, std::size_t room) {
  std::string text;
  std::vector<char> out(room);
  while (!bytes.empty()) {
    const LinesPiece piece = cp437Lines(bytes, out, utf8);
    if (piece.taken == 0) break;
    text.append(out.data(), piece.made);
    bytes.remove_prefix(piece.taken);
  }
  return text;
}

// The plain lines a terminal that cannot be drawn on is given: a byte from
// a name never acts there as a control, and the line ends stay. However
// small the pieces they are made in, no glyph is split between two.
TEST(Cp437Test, PlainLinesShowEveryByteButTheLineEndsAsAGlyph) {
  const std::string line("A\x1b[2J\x07\xb0\x9b\r\n", 10);
  for (std::size_t room : {3, 4, 5, 64}) {
    SCOPED_TRACE(room);
    EXPECT_EQ(linesInPieces(line, true, room), "A\u2190[2J\u2022\u2591\u00a2\r\n");
    EXPECT_EQ(linesInPieces(line, false, room), "A<[2J*#c\r\n");
  }
}

// Text of the program's own (a system message in the user's language, a
// name) put on the PC's screen: every character it has a glyph for becomes
// that glyph's code; nothing becomes a control.
TEST(Cp437Test, TextBecomesTheCodesOfItsGlyphs) {
  EXPECT_EQ(cp437FromUtf8("Acc\u00e8s refus\u00e9, \u00c7a \u2591 \u00df\n"),
            "Acc\x8As refus\x82, \x80"
            "a \xB0 \xE1\r\n");
  EXPECT_EQ(cp437FromUtf8("\u0414\u20ac\x1b[2J\x07\xff."), "???[2J??.");
}

}  // namespace
}  // namespace qwk::text
