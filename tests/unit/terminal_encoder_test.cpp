// The bytes the POSIX display sends for cells, with plain ECMA-48 codes
// written in caret notation (^[ is ESC): the pen changes, the characters,
// the cursor, the restore sequence, and the cut to the terminal's size.

#include "text/terminal_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/ansi_codes.h"

namespace qwk::text {
namespace {

std::string caret(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == '[') {
      bytes += '\x1b';
      ++i;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::vector<Cell> cells(std::string_view codes, std::uint8_t attribute) {
  std::vector<Cell> row;
  for (char code : codes) row.push_back({static_cast<std::uint8_t>(code), attribute});
  return row;
}

std::vector<Cell> operator+(std::vector<Cell> first, const std::vector<Cell>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct RowCase {
  const char* name;
  int colours;
  bool utf8;
  std::vector<Cell> row;
  const char* bytes;  // the frame of that row alone at row 3
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class RowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTest, CellsBecomeTheTerminalsColoursAndCharacters) {
  const RowCase& c = GetParam();
  AnsiCodes codes(c.colours, false);
  codes.utf8 = c.utf8;
  TerminalEncoder encoder(codes, ScreenSize{});
  encoder.writeRow(3, c.row);
  EXPECT_EQ(encoder.takeFrame(), caret(c.bytes));
}

// Colours as the PC numbers them (1 blue, 4 red), on the terminal as ANSI
// numbers them (1 red, 4 blue); only what differs from the cell before is
// sent; the frame ends in the terminal's own colours.
INSTANTIATE_TEST_SUITE_P(
    Cells, RowTest,
    ::testing::Values(
        RowCase{"LightGrey", 16, true, cells("X", 0x07), "^[[3;1H^[[0m^[[37m^[[40mX^[[0m"},
        RowCase{"YellowOn16", 16, true, cells("X", 0x0E), "^[[3;1H^[[0m^[[93m^[[40mX^[[0m"},
        RowCase{"CyanOn16", 16, true, cells("X", 0x03), "^[[3;1H^[[0m^[[36m^[[40mX^[[0m"},
        RowCase{"BrightWhiteOnBlue", 16, true, cells("X", 0x1F), "^[[3;1H^[[0m^[[97m^[[44mX^[[0m"},
        RowCase{"DarkGrey", 16, true, cells("X", 0x08), "^[[3;1H^[[0m^[[90m^[[40mX^[[0m"},
        RowCase{"BlueOnBrown", 16, true, cells("X", 0x61), "^[[3;1H^[[0m^[[34m^[[43mX^[[0m"},
        RowCase{"YellowOn8IsBold", 8, true, cells("X", 0x0E), "^[[3;1H^[[0m^[[33m^[[40m^[[1mX^[[0m"},
        RowCase{"BrightWhiteOnBlueOn8", 8, true, cells("X", 0x1F),
                "^[[3;1H^[[0m^[[37m^[[44m^[[1mX^[[0m"},
        RowCase{"Blink", 16, true, cells("X", 0x84), "^[[3;1H^[[0m^[[31m^[[40m^[[5mX^[[0m"},
        RowCase{"NoColoursBrightIsBold", 0, true, cells("X", 0x0F), "^[[3;1H^[[0m^[[1mX^[[0m"},
        RowCase{"SamePen", 16, true, cells("AB", 0x0E), "^[[3;1H^[[0m^[[93m^[[40mAB^[[0m"},
        RowCase{"ForegroundOnly", 16, true, cells("A", 0x0E) + cells("B", 0x0C),
                "^[[3;1H^[[0m^[[93m^[[40mA^[[91mB^[[0m"},
        RowCase{"BothColours", 16, true, cells("A", 0x0E) + cells("B", 0x1F),
                "^[[3;1H^[[0m^[[93m^[[40mA^[[97m^[[44mB^[[0m"},
        RowCase{"BoldAdded", 8, true, cells("A", 0x07) + cells("B", 0x0F),
                "^[[3;1H^[[0m^[[37m^[[40mA^[[1mB^[[0m"},
        RowCase{"BoldRemovedByAReset", 8, true, cells("A", 0x0F) + cells("B", 0x07),
                "^[[3;1H^[[0m^[[37m^[[40m^[[1mA^[[0m^[[37m^[[40mB^[[0m"},
        RowCase{"BlinkRemovedByAReset", 16, true, cells("A", 0x87) + cells("B", 0x07),
                "^[[3;1H^[[0m^[[37m^[[40m^[[5mA^[[0m^[[37m^[[40mB^[[0m"},
        // Code page 437: the PC's glyphs, never the control bytes they are.
        RowCase{"Utf8", 16, true,
                cells("\x01\x1b\xb0\x9b\x7f", 0x07) + cells(std::string(1, '\0'), 0x07),
                "^[[3;1H^[[0m^[[37m^[[40m☺←░¢⌂ ^[[0m"},
        RowCase{"Ascii", 16, false,
                cells("\x01\x1b\xb0\x9b\x7f", 0x07) + cells(std::string(1, '\0'), 0x07),
                "^[[3;1H^[[0m^[[37m^[[40mo<#c^ ^[[0m"}),
    [](const auto& info) { return std::string(info.param.name); });

// Printable stand-ins for every control sequence: whatever control byte a
// frame holds then came from the cells.
class PrintableCodes final : public TerminalCodes {
 public:
  PrintableCodes() {
    clear = "{clear}";
    resetColours = "{0}";
    bold = "{bold}";
    blink = "{blink}";
    hideCursor = "{hide}";
    showCursor = "{show}";
    colours = 16;
  }
  std::string moveTo(int row, int column) const override {
    return "{" + std::to_string(row) + "," + std::to_string(column) + "}";
  }
  std::string foreground(int colour) const override { return "{f" + std::to_string(colour) + "}"; }
  std::string background(int colour) const override { return "{b" + std::to_string(colour) + "}"; }
};

TEST(TerminalEncoderTest, NoByteOfTheCellsReachesTheTerminalAsAControl) {
  std::vector<Cell> everyCode;
  for (int code = 0; code < 256; ++code)
    everyCode.push_back({static_cast<std::uint8_t>(code), 0x07});
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    PrintableCodes codes;
    codes.utf8 = utf8;
    TerminalEncoder encoder(codes, ScreenSize{256, 25});
    encoder.setTerminalSize(300, 25);
    encoder.writeRow(1, everyCode);
    std::string frame = encoder.takeFrame();
    for (std::size_t i = 0; i < frame.size(); ++i) {
      auto byte = static_cast<unsigned char>(frame[i]);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "byte " << i;
      if (!utf8) {
        EXPECT_LT(byte, 0x80) << "byte " << i;
      }
      // U+0080-U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
      if (byte == 0xC2 && i + 1 < frame.size()) {
        EXPECT_GE(static_cast<unsigned char>(frame[i + 1]), 0xA0) << "byte " << i;
      }
    }
  }
}

// The frames of a run: the first hides the cursor and clears; each ends in
// the terminal's own colours; the restore sequence shows the cursor at its
// place until the last frame shows it for good.
TEST(TerminalEncoderTest, FramesHideTheCursorUntilTheLastShowsIt) {
  AnsiCodes codes(16, false);
  TerminalEncoder encoder(codes, ScreenSize{});
  EXPECT_EQ(encoder.restoreSequence(), "");

  encoder.setCursor(5, 3, false);
  encoder.clear();
  encoder.writeRow(1, cells("Hi", 0x07));
  EXPECT_EQ(encoder.takeFrame(), caret("^[[?25l^[[H^[[2J^[[1;1H^[[0m^[[37m^[[40mHi^[[0m"));
  EXPECT_EQ(encoder.restoreSequence(), caret("^[[0m^[[5;3H^[[?25h"));

  // Nothing drawn: nothing sent, and the restore sequence follows the cursor.
  encoder.setCursor(7, 12, false);
  EXPECT_EQ(encoder.takeFrame(), "");
  EXPECT_EQ(encoder.restoreSequence(), caret("^[[0m^[[7;12H^[[?25h"));

  // After a stop the terminal's state is unknown: hidden again.
  encoder.forget();
  encoder.setCursor(7, 12, false);
  EXPECT_EQ(encoder.takeFrame(), caret("^[[?25l"));

  encoder.setCursor(15, 1, false);
  encoder.writeRow(14, cells("!", 0x0C));
  encoder.setCursor(15, 1, true);
  EXPECT_EQ(encoder.takeFrame(), caret("^[[14;1H^[[0m^[[91m^[[40m!^[[0m^[[15;1H^[[?25h"));
  EXPECT_EQ(encoder.restoreSequence(), "");
}

struct SizeCase {
  const char* name;
  int columns, rows;  // the terminal's; 0: not reported
  bool scrolls;       // writing its last cell scrolls it
  int rowsDrawn;
  int width;           // of every row drawn
  int lastWidth;       // of the last row drawn
  const char* cursor;  // where the cursor asked at row 25, column 80 goes
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

// The 80 by 25 screen on terminals of other sizes: what fits, from the top
// left; never past the last column (it would wrap) nor below the last row,
// never the last cell where writing it scrolls.
TEST_P(SizeTest, TheScreenIsCutToTheTerminal) {
  const SizeCase& c = GetParam();
  AnsiCodes codes(16, c.scrolls);
  TerminalEncoder encoder(codes, ScreenSize{});
  encoder.setTerminalSize(c.columns, c.rows);
  encoder.setCursor(25, 80, false);
  auto row = cells(std::string(80, 'x'), 0x07);
  for (int r = 1; r <= 25; ++r) encoder.writeRow(r, row);
  encoder.setCursor(25, 80, true);

  std::string expected = caret("^[[?25l");
  for (int r = 1; r <= c.rowsDrawn; ++r) {
    expected += caret("^[[" + std::to_string(r) + ";1H");
    if (r == 1) expected += caret("^[[0m^[[37m^[[40m");
    expected += std::string(static_cast<std::size_t>(r == c.rowsDrawn ? c.lastWidth : c.width), 'x');
  }
  expected += caret(std::string("^[[0m^[[") + c.cursor + "H^[[?25h");
  EXPECT_EQ(encoder.takeFrame(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SizeTest,
    ::testing::Values(SizeCase{"Exactly80x25", 80, 25, false, 25, 80, 80, "25;80"},
                      SizeCase{"Exactly80x25Scrolling", 80, 25, true, 25, 80, 79, "25;80"},
                      SizeCase{"Larger", 132, 50, false, 25, 80, 80, "25;80"},
                      // The screen's last cell is left out there as on 80 by 25.
                      SizeCase{"LargerScrolling", 132, 50, true, 25, 80, 79, "25;80"},
                      SizeCase{"SizeNotReported", 0, 0, true, 25, 80, 79, "25;80"},
                      SizeCase{"OneRowShort", 80, 24, false, 24, 80, 80, "24;80"},
                      SizeCase{"OneRowShortScrolling", 80, 24, true, 24, 80, 79, "24;80"},
                      SizeCase{"Small", 60, 20, false, 20, 60, 60, "20;60"},
                      SizeCase{"SmallScrolling", 60, 20, true, 20, 60, 59, "20;60"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qwk::text
