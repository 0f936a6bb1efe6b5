/*
 * Checks a text console of 80 columns by 25 rows through its public calls, reading the result back
 * as cells, cursor, attribute, change marks and stream bytes. Most tests use a fixture that joins
 * a console to a recording device, put the cursor and colours into a known state, call one
 * operation and compare. Where drawing marks matter, markDrawn() comes after the setup so that the
 * marks seen afterwards belong to the tested call alone. A second fixture starts the console with
 * standard output redirected; printed text then goes to the device's stream and leaves the cells
 * as they were. Whole-line printing is checked against a second console that prints the same items
 * singly.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/clock_text.h"
#include "failure/fatal.h"
#include "platform/clock.h"

namespace qwk::console {
namespace {

// Records what the console asks of its surroundings. At every changed() it
// notes where the cursor stands, so a test can see that the drawing is told
// after the model has been updated.
class RecordingDevice final : public ConsoleDevice {
 public:
  void bell() override { ++bells; }
  // Contents and number of calls are kept apart, so a test can check both which bytes arrived and
  // in how many pieces. PrintLineTest needs the second to see that a fitting line is one write.
  void writeStream(std::string_view bytes) override {
    stream += bytes;
    ++streamWrites;
  }
  void changed() override {
    ++changes;
    // The pointer is null while the console is being constructed, and stays null in tests that
    // build their own console; a change is then just counted. Each report overwrites the last
    // position, so what remains is the cursor at the latest report.
    if (console != nullptr) cursorAtChange = {console->cursorRow(), console->cursorColumn()};
  }

  int bells = 0;
  std::string stream;
  int streamWrites = 0;
  int changes = 0;
  // Not owned. ConsoleTest sets it once its console exists, because the console needs the device
  // first.
  const Console* console = nullptr;
  std::pair<int, int> cursorAtChange{0, 0};
};

// Rows and columns count from 1. Column 81 is a real cursor state on the 80-column screen: the row
// is full, and the move to the next row waits for the next glyph.
struct Position {
  int row;
  int column;
  friend bool operator==(const Position&, const Position&) = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Position; failure messages then show "(2, 21)" instead of raw bytes.
void PrintTo(const Position& p, std::ostream* os) {
  *os << "(" << p.row << ", " << p.column << ")";
}

Position cursorOf(const Console& console) { return {console.cursorRow(), console.cursorColumn()}; }

// The codes of one row, as text.
std::string rowText(const Console& console, int row) {
  // A std::string keeps code 0 as an ordinary byte, so rows holding such glyphs compare in full
  // and are not cut at the NUL.
  std::string text;
  for (int column = 1; column <= console.width(); ++column)
    text += static_cast<char>(console.cell(row, column).code);
  return text;
}

// `text` at the left of an otherwise blank row of `width` columns.
std::string padded(std::string_view text, int width = 80) {
  std::string row(text);
  // resize() also shortens: a text longer than `width` would lose its end, so callers pass at most
  // `width` bytes.
  row.resize(static_cast<std::size_t>(width), ' ');
  return row;
}

// Distinct bytes, so a test can see which byte landed where.
std::string sample(std::size_t length) {
  std::string text;
  // The letters repeat after 26, so byte 80 is 'C' (80 % 26 = 2). As 80 is no multiple of 26, text
  // that lands one row off still shows up as different letters.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// Runs `call` and gives the number of the FatalError it throws. An exception of another type
// passes through and fails the test by itself.
std::uint8_t raisedNumber(const std::function<void()>& call) {
  try {
    call();
  } catch (const failure::FatalError& error) {
    return error.errorNumber;
  }
  // Marks the test as failed at once, so the 0 returned below only satisfies the return type and
  // does not have to differ from real error numbers.
  ADD_FAILURE() << "no failure raised";
  return 0;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Members are constructed in the order they are declared, so `device` exists when `console`
  // takes it. Swapping the two declarations would hand the console a device that has not been
  // constructed yet.
  explicit ConsoleTest(ConsoleStart start = {}) : console(start, device) {
    device.console = &console;
  }

  // Every row r of the window, and the last row, filled with one letter, so
  // a test can follow rows as they move.
  void fillRows() {
    for (int row = 1; row <= console.height(); ++row) {
      console.setCursor(static_cast<std::int16_t>(row), 1);
      // One column short of the width, so column 80 keeps its blank and the cursor ends at column
      // 80 and not in the full-line state. Row 1 gets 'a', row 24 'x' and row 25 'y', which are
      // the letters the scrolling tests look for.
      console.printText(std::string(static_cast<std::size_t>(console.width() - 1),
                                    static_cast<char>('a' + row - 1)));
    }
  }

  RecordingDevice device;
  Console console;
};

// Passes the start option up to ConsoleTest, so these tests share the same device wiring and
// differ just in where printed text goes.
class RedirectedConsoleTest : public ConsoleTest {
 protected:
  RedirectedConsoleTest() : ConsoleTest(ConsoleStart{.stdoutRedirected = true}) {}
};

// ---- start ------------------------------------------------------------------

TEST(ConsoleStartTest, Is80By25AndStartsAtTheTopLeft) {
  RecordingDevice device;
  const Console console({}, device);
  EXPECT_EQ(console.width(), 80);
  EXPECT_EQ(console.height(), 25);
  EXPECT_EQ(console.windowTop(), 1);
  // The scrolling window is rows 1 to 24. Row 25 lies outside it, which is why many tests below
  // treat the last row as a case of its own.
  EXPECT_EQ(console.windowBottom(), 24);
  EXPECT_EQ(cursorOf(console), (Position{1, 1}));
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 0);
  EXPECT_EQ(console.currentAttribute(), 0x07);
  EXPECT_FALSE(console.stdoutRedirected());
  EXPECT_EQ(console.streamColumn(), 1);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(console.cell(row, column), (Cell{32, 0x07}));
}

// ---- wrap and the fit rule ---------------------------------------------------

struct FitCase {
  const char* name;
  int column;          // where the cursor stands on row 1
  std::size_t length;  // of the sample text printed there
  Position firstByte;  // where its first byte lands
  Position cursorAfter;
};

class FitRuleTest : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

// Follows the text byte by byte from its expected first cell, then checks the cursor. The cells
// prove the placement, while the cursor shows whether a full row was left pending at column 81.
TEST_P(FitRuleTest, PlacesTheTextAndTheCursor) {
  const FitCase& c = GetParam();
  const std::string text = sample(c.length);
  console.setCursor(1, static_cast<std::int16_t>(c.column));
  console.printText(text);

  Position at = c.firstByte;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Wraps before the compare and not after the increment, so a text ending in column 80 does not
    // step on to the next row.
    if (at.column > 80) at = {at.row + 1, 1};
    ASSERT_EQ(console.cell(at.row, at.column).code, static_cast<std::uint8_t>(text[i]))
        << "byte " << i;
    ++at.column;
  }
  EXPECT_EQ(cursorOf(console), c.cursorAfter);
  // A text moved down by the fit rule must leave nothing behind on the row where the cursor stood.
  if (c.firstByte.row == 2) {
    EXPECT_EQ(rowText(console, 1), std::string(80, ' ')) << "row 1 untouched";
  }
}

// The room is 81 - column. At column 61 it is 20, so 20 bytes fit and leave the cursor at 81; at
// column 62 it is 19, so the same text starts on row 2. A start in column 1 is exempt: 100 bytes
// stay on row 1 and wrap, ending at (2, 21). From column 5 they fill row 2 and end at (3, 21).
INSTANTIATE_TEST_SUITE_P(
    Texts, FitRuleTest,
    ::testing::Values(FitCase{"FullRowFromColumn1", 1, 80, {1, 1}, {1, 81}},
                      FitCase{"FitsExactlyAtColumn61", 61, 20, {1, 61}, {1, 81}},
                      FitCase{"OneTooLongAtColumn62", 62, 20, {2, 1}, {2, 21}},
                      FitCase{"LastColumnTakesOneByte", 80, 1, {1, 80}, {1, 81}},
                      FitCase{"TwoBytesAtTheLastColumn", 80, 2, {2, 1}, {2, 3}},
                      FitCase{"LongTextWrapsMidTextFromColumn1", 1, 100, {1, 1}, {2, 21}},
                      FitCase{"LongTextFromColumn5StartsTheNextRow", 5, 100, {2, 1}, {3, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

// A full row is a pending state: the step to row 2 happens when "x" needs a cell, which puts it in
// column 1 and the cursor in column 2.
TEST_F(ConsoleTest, FullLineMovesOnOnlyWithTheNextGlyph) {
  console.printText(sample(80));
  EXPECT_EQ(cursorOf(console), (Position{1, 81}));
  console.printText("");
  EXPECT_EQ(cursorOf(console), (Position{1, 81}))
      << "an empty text does nothing, even on a full line";
  console.printText("x");
  EXPECT_EQ(cursorOf(console), (Position{2, 2}));
  EXPECT_EQ(console.cell(2, 1).code, 'x');
}

// Ending a line at column 81 uses up the pending move. If the wrap and the line end both counted,
// the cursor would be at (3, 1) and row 2 would stay empty.
TEST_F(ConsoleTest, EndLineAfterAFullRowLeavesNoEmptyRow) {
  console.printText(sample(80));
  console.endLine();
  EXPECT_EQ(cursorOf(console), (Position{2, 1}));
  console.printText("");
  console.endLine();
  EXPECT_EQ(cursorOf(console), (Position{3, 1})) << "an empty line";
}

// Ending a line moves the cursor but erases nothing, so the 28 older letters from column 3 on
// remain behind "xy".
TEST_F(ConsoleTest, NewLineLeavesTheRestOfTheRowAlone) {
  console.printText(sample(30));
  console.setCursor(1, 1);
  console.printText("xy");
  console.endLine();
  EXPECT_EQ(rowText(console, 1), padded("xy" + sample(30).substr(2)));
  EXPECT_EQ(cursorOf(console), (Position{2, 1}));
}

// Colours apply from the next glyph on and do not repaint cells already written. Foreground 15
// with background 9 gives 0x1F, since the background counts modulo 8: 1 * 16 + 15.
TEST_F(ConsoleTest, GlyphsTakeTheAttributeInForceWhenWritten) {
  console.printText("a");
  console.setColours(15, 9);
  console.printText("b");
  EXPECT_EQ(console.cell(1, 1), (Cell{'a', 0x07}));
  EXPECT_EQ(console.cell(1, 2), (Cell{'b', 0x1F}));
}

// ---- printInteger ------------------------------------------------------------

struct IntegerCase {
  std::int16_t value;
  const char* item;
};

class IntegerItemTest : public ConsoleTest, public ::testing::WithParamInterface<IntegerCase> {};

// Starting in column 5 puts four untouched blanks before the item, which tells the item's own
// leading blank from the row's. The trailing blank counts as well: " 5 " moves the cursor from 5
// to 8.
TEST_P(IntegerItemTest, IsSignDigitsAndOneBlank) {
  console.setCursor(3, 5);
  console.printInteger(GetParam().value);
  const std::string item = GetParam().item;
  EXPECT_EQ(rowText(console, 3), padded("    " + item));
  EXPECT_EQ(cursorOf(console), (Position{3, 5 + static_cast<int>(item.size())}));
}

// Covers both ends of the 16-bit range. The magnitude of -32768 does not fit into 16 bits, so
// negating it in that type would not give these digits.
INSTANTIATE_TEST_SUITE_P(Values, IntegerItemTest,
                         ::testing::Values(IntegerCase{0, " 0 "}, IntegerCase{5, " 5 "},
                                           IntegerCase{-12, "-12 "}, IntegerCase{100, " 100 "},
                                           IntegerCase{32767, " 32767 "},
                                           IntegerCase{-32768, "-32768 "}));

// The item counts as one text for the fit rule, its trailing blank included. At column 79 there is
// room for 2 and " 5 " needs 3, so the whole item goes to row 2.
TEST_F(ConsoleTest, IntegerItemIsNeverSplitAcrossRows) {
  console.setCursor(1, 79);
  console.printInteger(5);
  EXPECT_EQ(rowText(console, 2), padded(" 5 "));
  EXPECT_EQ(cursorOf(console), (Position{2, 4}));

  console.setCursor(5, 78);  // room 3: it fits, trailing blank included
  console.printInteger(5);
  // Index 77 is column 78, so this compares columns 78 to 80.
  EXPECT_EQ(rowText(console, 5).substr(77), " 5 ");
  EXPECT_EQ(cursorOf(console), (Position{5, 81}));
}

// ---- scrolling ---------------------------------------------------------------

TEST_F(ConsoleTest, NewLineFromTheWindowBottomScrollsTheWindowOnly) {
  fillRows();
  console.setColours(15, 9);
  // Forgets the marks left by fillRows(), so those checked below come from the scroll.
  console.markDrawn();
  console.setCursor(24, 10);
  console.endLine();

  // Each row now holds the letter of the row beneath it: row 1 has 'b' and row 23 has 'x'.
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(rowText(console, row), padded(std::string(79, static_cast<char>('a' + row)))) << row;
  // The freed row is blanked in the attribute in force at the scroll (0x1F), not in the one its
  // old text had.
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(console.cell(24, column), (Cell{32, 0x1F}));
  EXPECT_EQ(rowText(console, 25), padded(std::string(79, 'y')));
  EXPECT_EQ(cursorOf(console), (Position{24, 1}));
  // A scroll rewrites every row of the window, so all 24 need drawing; row 25 took no part and
  // stays unmarked.
  for (int row = 1; row <= 24; ++row) EXPECT_TRUE(console.rowChanged(row)) << row;
  EXPECT_FALSE(console.rowChanged(25));
}

// The first 80 bytes fill row 25 without scrolling. Byte 81 then has no row below, so the window
// moves up by one and the byte lands in row 24, column 1. Row 25 is no part of that scroll and
// keeps its 80 bytes.
TEST_F(ConsoleTest, PrintingPastTheLastRowScrollsTheWindowAndContinuesOnItsBottom) {
  fillRows();
  console.setCursor(25, 1);
  const std::string text = sample(81);
  console.printText(text);

  EXPECT_EQ(rowText(console, 25), text.substr(0, 80))
      << "the last row keeps what was written there";
  EXPECT_EQ(rowText(console, 23), padded(std::string(79, 'x')));
  EXPECT_EQ(rowText(console, 24), padded(text.substr(80)));
  EXPECT_EQ(rowText(console, 1), padded(std::string(79, 'b')));
  EXPECT_EQ(cursorOf(console), (Position{24, 2}));
}

// There is no row after 25 to go to, so the window scrolls and the cursor enters its freed bottom
// row. The 'y' row stays where it is, just as when text runs past the last row.
TEST_F(ConsoleTest, EndLineOnTheLastRowGoesToTheWindowBottom) {
  fillRows();
  console.setCursor(25, 40);
  console.endLine();
  EXPECT_EQ(cursorOf(console), (Position{24, 1}));
  EXPECT_EQ(rowText(console, 24), std::string(80, ' '));
  EXPECT_EQ(rowText(console, 23), padded(std::string(79, 'x')));
  EXPECT_EQ(rowText(console, 25), padded(std::string(79, 'y')));
}

// ---- range checks ------------------------------------------------------------

struct CursorCase {
  std::int16_t row;
  std::int16_t column;
  bool accepted;
};

class SetCursorTest : public ::testing::TestWithParam<CursorCase> {};

// Starts from (3, 4), a position no case uses, so a rejected call that still moved the cursor
// would be seen. Rejected calls must not notify the device either.
TEST_P(SetCursorTest, ChecksTheRangeAndChangesNothingOnFailure) {
  const CursorCase& c = GetParam();
  RecordingDevice device;
  Console console({}, device);
  console.setCursor(3, 4);
  console.markDrawn();
  const int changes = device.changes;

  if (c.accepted) {
    console.setCursor(c.row, c.column);
    EXPECT_EQ(cursorOf(console), (Position{c.row, c.column}));
  } else {
    EXPECT_EQ(raisedNumber([&] { console.setCursor(c.row, c.column); }),
              failure::kIllegalFunctionCall);
    EXPECT_EQ(cursorOf(console), (Position{3, 4}));
    EXPECT_EQ(device.changes, changes);
  }
  // Moving the cursor changes no cell, so no row may be marked, whether the call was accepted or
  // refused.
  for (int row = 1; row <= console.height(); ++row) EXPECT_FALSE(console.rowChanged(row));
}

// Row 25 may be addressed although it is outside the window. Column 81 is refused even though
// cursorColumn() can report it: a full line comes from printing and cannot be set.
INSTANTIATE_TEST_SUITE_P(Positions, SetCursorTest,
                         ::testing::Values(CursorCase{1, 1, true}, CursorCase{25, 1, true},
                                           CursorCase{25, 80, true}, CursorCase{0, 1, false},
                                           CursorCase{26, 1, false}, CursorCase{1, 0, false},
                                           CursorCase{1, 81, false}, CursorCase{-1, -1, false},
                                           CursorCase{32767, 1, false}));

// Setting the cursor drops the pending move, so "z" overwrites column 80 instead of starting row
// 2, and the line is full again afterwards.
TEST_F(ConsoleTest, SetCursorLeavesAFullLine) {
  console.printText(sample(80));
  console.setCursor(1, 80);
  console.printText("z");
  EXPECT_EQ(console.cell(1, 80).code, 'z');
  EXPECT_EQ(cursorOf(console), (Position{1, 81}));
}

// ---- colours -----------------------------------------------------------------

struct ColourCase {
  std::int16_t foreground;
  std::int16_t background;
  std::uint8_t attribute;
};

class SetColoursTest : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

// The getters return the numbers as they were passed, also where the attribute keeps fewer bits of
// them; background 9 reads back as 9 although the attribute holds 1.
TEST_P(SetColoursTest, DerivesTheAttribute) {
  const ColourCase& c = GetParam();
  console.setColours(c.foreground, c.background);
  EXPECT_EQ(console.currentAttribute(), c.attribute);
  EXPECT_EQ(console.foreground(), c.foreground);
  EXPECT_EQ(console.background(), c.background);
}

// Foreground bit 16 becomes the top bit of the attribute, its low four bits stay at the bottom,
// and the background modulo 8 goes between. So (17, 0) gives 0x80 + 0x01 = 0x81, (0, 8) gives 0x00
// and (31, 15) gives 0x80 + 0x70 + 0x0F = 0xFF.
INSTANTIATE_TEST_SUITE_P(ProgramPairsAndLimits, SetColoursTest,
                         ::testing::Values(ColourCase{14, 0, 0x0E}, ColourCase{3, 0, 0x03},
                                           ColourCase{5, 0, 0x05}, ColourCase{15, 9, 0x1F},
                                           ColourCase{12, 0, 0x0C}, ColourCase{15, 0, 0x0F},
                                           ColourCase{4, 0, 0x04}, ColourCase{7, 0, 0x07},
                                           ColourCase{17, 0, 0x81}, ColourCase{0, 8, 0x00},
                                           ColourCase{31, 15, 0xFF}, ColourCase{16, 7, 0xF0}));

class SetColoursRejectTest : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

// Both arguments have to be checked before either is stored. With (0, 16) a foreground stored too
// early would read back as 0 instead of 15.
TEST_P(SetColoursRejectTest, FailsAndKeepsTheColours) {
  console.setColours(15, 9);
  const ColourCase& c = GetParam();
  EXPECT_EQ(raisedNumber([&] { console.setColours(c.foreground, c.background); }),
            failure::kIllegalFunctionCall);
  EXPECT_EQ(console.currentAttribute(), 0x1F);
  EXPECT_EQ(console.foreground(), 15);
  EXPECT_EQ(console.background(), 9);
}

// The attribute field is 0 as a filler here, because the test does not read it.
INSTANTIATE_TEST_SUITE_P(OutOfRange, SetColoursRejectTest,
                         ::testing::Values(ColourCase{32, 0, 0}, ColourCase{0, 16, 0},
                                           ColourCase{-1, 0, 0}, ColourCase{0, -1, 0},
                                           ColourCase{-32768, 32767, 0}));

// ---- printSpaces -------------------------------------------------------------

struct SpacesCase {
  std::int16_t count;
  int blanks;
};

class PrintSpacesTest : public ::testing::TestWithParam<SpacesCase> {};

// Writes over a row of '#' in another colour, so a blank that was really put there differs from a
// cell left alone in both code and attribute.
TEST_P(PrintSpacesTest, PutsCountModuloWidthBlanks) {
  const SpacesCase& c = GetParam();
  RecordingDevice device;
  Console console({}, device);
  console.setCursor(2, 1);
  console.printText(std::string(80, '#'));
  console.setCursor(2, 1);
  console.setColours(15, 9);
  console.printSpaces(c.count);
  EXPECT_EQ(cursorOf(console), (Position{2, 1 + c.blanks}));
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(console.cell(2, column), (column <= c.blanks ? Cell{' ', 0x1F} : Cell{'#', 0x07}))
        << column;
}

// The count is taken modulo 80: 85 gives 5, 80 gives none, and 32767 = 409 * 80 + 47 gives 47.
// Negative counts print nothing and raise no failure.
INSTANTIATE_TEST_SUITE_P(Counts, PrintSpacesTest,
                         ::testing::Values(SpacesCase{5, 5}, SpacesCase{85, 5}, SpacesCase{80, 0},
                                           SpacesCase{0, 0}, SpacesCase{-3, 0}, SpacesCase{79, 79},
                                           SpacesCase{32767, 47}, SpacesCase{-32768, 0}));

// Room at column 78 is 3. A text of five bytes would move to row 2 as a whole, but these blanks
// fill columns 78 to 80 and then columns 1 and 2 of the next row.
TEST_F(ConsoleTest, SpacesWrapLikeGlyphsWithoutTheFitRule) {
  console.setCursor(1, 78);
  console.printSpaces(5);
  EXPECT_EQ(cursorOf(console), (Position{2, 3}));
}

// ---- text builders -----------------------------------------------------------

TEST(TextBuilderTest, CharTextHoldsTheCode) {
  for (const std::int16_t code : {0, 65, 176, 196, 255}) {
    const Text text = charText(code);
    ASSERT_EQ(text.size(), 1u);
    // The cast is needed where char is signed: code 196 would otherwise come back as -60.
    EXPECT_EQ(static_cast<std::uint8_t>(text[0]), code);
  }
  // Values outside 0 to 255 raise the failure rather than being cut to their low byte; 256 would
  // otherwise turn into code 0.
  for (const std::int16_t code : {-1, 256, 32767, -32768})
    EXPECT_EQ(raisedNumber([&] { charText(code); }), failure::kIllegalFunctionCall) << code;
}

TEST(TextBuilderTest, RepeatCharCopiesTheFirstByte) {
  EXPECT_EQ(repeatChar(77, charText(196)), std::string(77, '\xC4'));
  EXPECT_EQ(repeatChar(3, "abc"), "aaa");
  EXPECT_EQ(repeatChar(0, "x"), "");
  // A text of one NUL byte is not empty, so it is repeated like any other. The argument has to be
  // a std::string, since a plain literal would end at the NUL.
  EXPECT_EQ(repeatChar(1, std::string(1, '\0')), std::string(1, '\0'));
  EXPECT_EQ(raisedNumber([] { repeatChar(1, ""); }), failure::kIllegalFunctionCall);
  // An empty text is refused even when the count is 0, so the check does not depend on whether a
  // byte would be needed.
  EXPECT_EQ(raisedNumber([] { repeatChar(0, ""); }), failure::kIllegalFunctionCall);
  EXPECT_EQ(raisedNumber([] { repeatChar(-1, "x"); }), failure::kIllegalFunctionCall);
}

// ---- date and time -----------------------------------------------------------

struct ClockCase {
  platform::LocalTime time;
  const char* date;
  const char* clock;
};

class ClockTextTest : public ::testing::TestWithParam<ClockCase> {};

// Both texts are built from the same reading, yet the rounding of the time does not reach the
// date.
TEST_P(ClockTextTest, FormatsDateAndRoundedTime) {
  EXPECT_EQ(dateText(GetParam().time), GetParam().date);
  EXPECT_EQ(timeText(GetParam().time), GetParam().clock);
}

// The last field is hundredths of a second; 50 or more adds one second, which carries into minutes
// and hours. 10:59:59 with 99 gives 11:00:00. At the end of a day the carry stops at 24:00:00 and
// the date stays 12-31-1999.
INSTANTIATE_TEST_SUITE_P(
    Readings, ClockTextTest,
    ::testing::Values(ClockCase{{1980, 1, 1, 0, 0, 0, 0}, "01-01-1980", "00:00:00"},
                      ClockCase{{1999, 12, 31, 23, 59, 59, 50}, "12-31-1999", "24:00:00"},
                      ClockCase{{2000, 2, 29, 23, 59, 59, 49}, "02-29-2000", "23:59:59"},
                      ClockCase{{2099, 12, 31, 10, 4, 9, 49}, "12-31-2099", "10:04:09"},
                      ClockCase{{2024, 7, 4, 10, 4, 9, 50}, "07-04-2024", "10:04:10"},
                      ClockCase{{2024, 10, 9, 10, 59, 59, 99}, "10-09-2024", "11:00:00"},
                      ClockCase{{2024, 10, 9, 12, 34, 59, 50}, "10-09-2024", "12:35:00"},
                      ClockCase{{2024, 10, 9, 9, 5, 7, 0}, "10-09-2024", "09:05:07"}));

// ---- control codes on the screen -------------------------------------------

struct ControlCase {
  const char* name;
  Position start;
  std::string text;
  Position cursorAfter;
};

class ControlCodeMoveTest : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

// Cursor codes change the position and no cells, so after markDrawn() no row may be marked.
TEST_P(ControlCodeMoveTest, MovesTheCursorAndWritesNothing) {
  const ControlCase& c = GetParam();
  console.setCursor(static_cast<std::int16_t>(c.start.row),
                    static_cast<std::int16_t>(c.start.column));
  console.markDrawn();
  console.printText(c.text);
  EXPECT_EQ(cursorOf(console), c.cursorAfter);
  for (int row = 1; row <= 25; ++row) EXPECT_FALSE(console.rowChanged(row)) << row;
  EXPECT_EQ(device.bells, 0);
}

// The window edges and row 25 are where moves stop. Right from column 80 goes on to the next row,
// except on rows 24 and 25, where it stays. Left, up and down do not carry the cursor between row
// 25 and the window, but home does. Neither line end case starts on a bottom row, so none of these
// entries scrolls.
INSTANTIATE_TEST_SUITE_P(
    Codes, ControlCodeMoveTest,
    ::testing::Values(
        ControlCase{"HomeGoesToTheWindowTop", {20, 30}, "\x0B", {1, 1}},
        ControlCase{"HomeFromTheLastRow", {25, 30}, "\x0B", {1, 1}},
        ControlCase{"RightMoves", {5, 10}, "\x1C", {5, 11}},
        ControlCase{"RightOnWindowBottomMovesWithinTheRow", {24, 10}, "\x1C", {24, 11}},
        ControlCase{"RightFromTheLastColumnGoesToTheNextRow", {5, 80}, "\x1C", {6, 1}},
        ControlCase{"RightFromTheLastColumnOfWindowBottomStays", {24, 80}, "\x1C", {24, 80}},
        ControlCase{"RightFromTheLastColumnOfTheLastRowStays", {25, 80}, "\x1C", {25, 80}},
        ControlCase{"LeftMoves", {5, 10}, "\x1D", {5, 9}},
        ControlCase{"LeftFromColumn1GoesToTheRowAbove", {5, 1}, "\x1D", {4, 80}},
        ControlCase{"LeftFromColumn1OfWindowTopStays", {1, 1}, "\x1D", {1, 1}},
        ControlCase{"LeftFromColumn1OfTheLastRowStays", {25, 1}, "\x1D", {25, 1}},
        ControlCase{"LeftOnTheLastRowMovesWithinTheRow", {25, 5}, "\x1D", {25, 4}},
        ControlCase{"UpMoves", {5, 10}, "\x1E", {4, 10}},
        ControlCase{"UpOnWindowTopStays", {1, 10}, "\x1E", {1, 10}},
        ControlCase{"UpOnTheLastRowStays", {25, 10}, "\x1E", {25, 10}},
        ControlCase{"DownMoves", {5, 10}, "\x1F", {6, 10}},
        ControlCase{"DownOnWindowBottomStays", {24, 10}, "\x1F", {24, 10}},
        ControlCase{"DownOnTheLastRowStays", {25, 10}, "\x1F", {25, 10}},
        ControlCase{"CarriageReturnIsANewLine", {5, 10}, "\r", {6, 1}},
        ControlCase{"LineFeedIsANewLine", {5, 10}, "\n", {6, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TabCase {
  int column;
  Position cursorAfter;
  int blanks;
};

class TabTest : public ConsoleTest, public ::testing::WithParamInterface<TabCase> {};

// The row is filled with '#' first, which shows that a tab overwrites the cells it passes with
// blanks in the current attribute and does not just move the cursor.
TEST_P(TabTest, PutsBlanksUpToTheNextStop) {
  const TabCase& c = GetParam();
  console.setCursor(3, 1);
  console.printText(std::string(80, '#'));
  console.setCursor(3, static_cast<std::int16_t>(c.column));
  console.setColours(15, 9);
  console.printText("\t");
  EXPECT_EQ(cursorOf(console), c.cursorAfter);
  for (int column = 1; column <= 80; ++column) {
    const bool blank = column >= c.column && column < c.column + c.blanks;
    ASSERT_EQ(console.cell(3, column), (blank ? Cell{' ', 0x1F} : Cell{'#', 0x07})) << column;
  }
}

// Stops are at columns 1, 9, 17 and so on, and a tab takes 8 - (column - 1) % 8 blanks. Column 75
// gives 8 - 2 = 6, which fills the row and leaves the cursor at 81. On a stop, as at column 9, it
// takes the full 8.
INSTANTIATE_TEST_SUITE_P(Columns, TabTest,
                         ::testing::Values(TabCase{1, {3, 9}, 8}, TabCase{2, {3, 9}, 7},
                                           TabCase{8, {3, 9}, 1}, TabCase{9, {3, 17}, 8},
                                           TabCase{75, {3, 81}, 6}, TabCase{80, {3, 81}, 1}));

// At column 81 the tab first makes the pending move and then counts from column 1 of row 7: eight
// blanks, 'y' in column 9, cursor at column 10.
TEST_F(ConsoleTest, TabOnAFullLineStartsTheNextRow) {
  console.setCursor(6, 1);
  console.printText(sample(80) + "\ty");
  EXPECT_EQ(rowText(console, 6), sample(80));
  EXPECT_EQ(rowText(console, 7), padded("        y"));
  EXPECT_EQ(cursorOf(console), (Position{7, 10}));
}

// Each bell code is passed on separately; two in one text give two calls to the device.
TEST_F(ConsoleTest, BellSoundsWithoutMovingOrWriting) {
  console.setCursor(4, 7);
  console.markDrawn();
  console.printText("\a\a");
  EXPECT_EQ(device.bells, 2);
  EXPECT_EQ(cursorOf(console), (Position{4, 7}));
  EXPECT_FALSE(console.rowChanged(4));
}

// On the screen either code alone ends the line and returns to column 1. "CD" therefore starts at
// the left although the text began in column 10.
TEST_F(ConsoleTest, LineEndInMidTextEndsTheLine) {
  console.setCursor(3, 10);
  console.printText("AB\rCD\nEF");
  EXPECT_EQ(rowText(console, 3), padded("         AB"));
  EXPECT_EQ(rowText(console, 4), padded("CD"));
  EXPECT_EQ(rowText(console, 5), padded("EF"));
  EXPECT_EQ(cursorOf(console), (Position{5, 3}));
}

// "AB" is written before the code is reached and is wiped with the rest, while "CD" starts from
// the top left. The text after the clearing does not take back the screenCleared() flag.
TEST_F(ConsoleTest, FormFeedClearsTheScreenInMidText) {
  fillRows();
  console.setColours(15, 9);
  console.markDrawn();
  console.printText("AB\fCD");
  EXPECT_TRUE(console.screenCleared());
  EXPECT_EQ(console.cell(1, 1), (Cell{'C', 0x1F}));
  EXPECT_EQ(console.cell(1, 2), (Cell{'D', 0x1F}));
  for (int row = 2; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 0x1F}));
  EXPECT_EQ(cursorOf(console), (Position{1, 3}));
}

TEST_F(ConsoleTest, GlyphCodesBelowBlankAreWrittenAsTheyAre) {
  // The braces build the string from single characters, so the leading NUL is kept. These codes
  // have no cursor meaning for printText: 8 and 27, for example, take a cell like a letter.
  const std::string glyphs = {'\0', '\x01', '\x06', '\x08', '\x0E', '\x1B', '\x7F', '\xFF'};
  console.printText(glyphs);
  EXPECT_EQ(rowText(console, 1), padded(glyphs));
  EXPECT_EQ(cursorOf(console), (Position{1, 9}));
  EXPECT_EQ(device.stream, "");
}

// Runs of glyphs of every length from every column, some broken by a code
// that moves the cursor (a line end) or by one that is a glyph all the same
// (code 1): each byte where it belongs, in the attribute, and nothing else
// touched.
TEST_F(ConsoleTest, GlyphRunsOfEveryLengthLandWhole) {
  for (std::size_t length = 1; length <= 80; ++length) {
    // Breaks at the first, middle and last byte, plus `length` itself, which means no break at
    // all. For length 1 the first three are the same place.
    for (std::size_t breakAt : {std::size_t{0}, length / 2, length - 1, length}) {
      for (const char breaker : {'\r', '\x01'}) {
        // The run ends exactly in column 80: length 20 starts at column 61. It fits with no room
        // to spare, so the fit rule must not move it.
        const int column = static_cast<int>(81 - length);
        std::string text = sample(length);
        if (breakAt < length) text[breakAt] = breaker;
        // The screen is cleared in 0x07 and the run written in 0x1F, so the attribute of a cell
        // tells whether the run touched it. The colours must change after the clearing, not
        // before.
        console.setColours(7, 0);
        console.clearScreen();
        console.setColours(15, 1);
        console.setCursor(1, static_cast<std::int16_t>(column));
        console.printText(text);
        // Code 1 takes up a cell, so the run stays whole on row 1; the carriage return takes none
        // and sends the remaining bytes to row 2.
        const bool lineEnd = breaker == '\r' && breakAt < length;
        std::string row1 = std::string(static_cast<std::size_t>(column - 1), ' ') +
                           (lineEnd ? text.substr(0, breakAt) : text);
        std::string row2 = lineEnd ? text.substr(breakAt + 1) : "";
        const std::string where = "length " + std::to_string(length) + ", break at " +
                                  std::to_string(breakAt) + (breaker == '\r' ? " (CR)" : " (1)");
        ASSERT_EQ(rowText(console, 1), padded(row1)) << where;
        ASSERT_EQ(rowText(console, 2), padded(row2)) << where;
        for (int c = 1; c <= 80; ++c) {
          // `row1` includes the blanks left of the run, so its size is the last column written. A
          // break at byte 0 makes it column - 1, and then no cell of row 1 counts as written.
          const bool written = c >= column && c <= static_cast<int>(row1.size());
          ASSERT_EQ(console.cell(1, c).attribute, written ? 0x1F : 0x07)
              << where << ", column " << c;
          ASSERT_EQ(console.cell(2, c).attribute, c <= static_cast<int>(row2.size()) ? 0x1F : 0x07)
              << where << ", row 2 column " << c;
        }
        // Without a line end the run leaves row 1 full with the cursor at 81; with one, the cursor
        // follows the remaining bytes on row 2.
        const Position after =
            lineEnd ? Position{2, static_cast<int>(row2.size()) + 1} : Position{1, 81};
        ASSERT_EQ(cursorOf(console), after) << where;
      }
    }
  }
}

// ---- whole lines ---------------------------------------------------------------

// One item of a line: a text, or a number as printInteger prints it.
struct LineItem {
  std::string text;
  std::optional<std::int16_t> number = std::nullopt;
};

LineItems itemsOf(const std::vector<LineItem>& line) {
  LineItems items;
  for (const auto& item : line) {
    if (item.number) items.add(LineItems::Integer{*item.number});
    else items.add(item.text);
  }
  return items;
}

// printLine is the items printed one by one and the line ended, whatever
// path it takes: lines that fit and lines that do not, names with codes that
// move the cursor or are glyphs all the same, from every kind of column and
// from the rows where a line end scrolls; on the screen and into the stream.
// Compared with the items' own operations in a second console: every cell,
// the cursor, the rows marked for drawing, the stream and its column.
TEST(PrintLineTest, IsTheItemsPrintedOneByOneThenTheLineEnded) {
  // A mix of plain names, names long enough to break the fit at some columns, and names with codes
  // that clear, move, ring or end the line. The string with "\x01" is split off from "Glyph" by
  // its own escape, and the adjacent escapes form one literal.
  const std::vector<std::string> names = {"",
                                          "General",
                                          std::string(25, 'N'),
                                          std::string(32, 'W'),
                                          "Tab\there",
                                          "Line\rend",
                                          "Feed\n",
                                          "Bell\a",
                                          std::string("Glyph\x01\x1B\x7F\xFF"),
                                          "\x1D\x1C\x1E\x1F",
                                          std::string(20, '\x0C')};
  const std::vector<std::int16_t> numbers = {0, 7, -1, 12345, -32768, 32767};
  std::vector<std::vector<LineItem>> lines;
  for (const auto& name : names) {
    lines.push_back({{"Assigning "}, {name}, {" to QWK number 0."}});
    lines.push_back({{"Keeping "}, {name}, {" unchanged."}, {std::string(20, ' ')}});
    // A number follows a text here, so its item meets the fit rule at many different columns,
    // depending on the name before it.
    for (const auto number : numbers)
      lines.push_back(
          {{"Assigning "}, {name}, {" to QWK number"}, {"", number}, {std::string(20, ' ')}});
  }
  // The edge lines: no items, empty items, exactly one full row, a number that no longer fits
  // after 79 bytes, and two halves that fill the row before one more byte.
  lines.push_back({});
  lines.push_back({{""}, {""}});
  lines.push_back({{std::string(80, 'x')}});
  lines.push_back({{std::string(79, 'x')}, {"", 5}});
  lines.push_back({{std::string(40, 'a')}, {std::string(40, 'b')}, {"c"}});

  for (const bool redirected : {false, true}) {
    for (const int row : {14, 24, 25}) {
      // Column 81 is the full-line state, which setCursor() refuses; printing 80 dots from column
      // 1 reaches it.
      for (const int column : {1, 2, 33, 58, 80, 81}) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
          const auto& line = lines[l];
          RecordingDevice wholeDevice;
          RecordingDevice oneByOneDevice;
          Console whole(ConsoleStart{.stdoutRedirected = redirected}, wholeDevice);
          Console oneByOne(ConsoleStart{.stdoutRedirected = redirected}, oneByOneDevice);
          for (Console* console : {&whole, &oneByOne}) {
            console->setColours(14, 1);
            console->clearScreen();
            console->setCursor(static_cast<std::int16_t>(row), 1);
            // Columns from 2 on reached by text, so the stream counts them too.
            if (column > 1)
              console->printText(std::string(static_cast<std::size_t>(column - 1), '.'));
            // Drops the marks of the setup, so the row marks and the cleared flag compared below
            // come from the line itself.
            console->markDrawn();
          }
          const int changesBefore = wholeDevice.changes;
          const int writesBefore = wholeDevice.streamWrites;
          whole.printLine(itemsOf(line));
          for (const auto& item : line) {
            if (item.number) oneByOne.printInteger(*item.number);
            else oneByOne.printText(item.text);
          }
          oneByOne.endLine();

          const std::string where = std::string(redirected ? "redirected" : "screen") + ", row " +
                                    std::to_string(row) + ", column " + std::to_string(column) +
                                    ", line " + std::to_string(l);
          // printLine reports no change through the device, while the single operations do. The
          // change counts of the two consoles therefore differ by design and are not compared with
          // each other.
          EXPECT_EQ(wholeDevice.changes, changesBefore) << where << ": not a change of its own";
          ASSERT_EQ(wholeDevice.stream, oneByOneDevice.stream) << where;
          ASSERT_EQ(whole.streamColumn(), oneByOne.streamColumn()) << where;
          ASSERT_EQ(cursorOf(whole), cursorOf(oneByOne)) << where;
          ASSERT_EQ(whole.screenCleared(), oneByOne.screenCleared()) << where;
          // Marks are compared along with the cells, because a row that was written but not marked
          // would look right in the model and still not be drawn.
          for (int r = 1; r <= 25; ++r) {
            ASSERT_EQ(whole.rowChanged(r), oneByOne.rowChanged(r)) << where << ", row " << r;
            for (int c = 1; c <= 80; ++c) {
              ASSERT_EQ(whole.cell(r, c), oneByOne.cell(r, c))
                  << where << ", cell " << r << "," << c;
            }
          }
          // A line of glyphs that fits goes to the stream in one piece.
          const LineItems items = itemsOf(line);
          // The stream column equals `column` at this point, as the dots went to the stream too.
          // At column 81 the room is 0, so just a line without any bytes fits, and its line end is
          // still one write.
          const bool fits =
              items.glyphs() && items.all().size() <= static_cast<std::size_t>(81 - column);
          if (redirected && fits) {
            EXPECT_EQ(wholeDevice.streamWrites - writesBefore, 1) << where;
          }
        }
      }
    }
  }
}

// A number's item is a sign (a blank for none), its digits and a blank, for
// every value: the same in a line as printInteger prints it.
TEST(LineItemsTest, NumbersAreSignOrBlankDigitsAndBlank) {
  // The counter is an int, because a 16-bit one could not pass 32767 and end the loop. It also
  // makes -value valid for -32768.
  for (int value = -32768; value <= 32767; ++value) {
    const LineItems items(LineItems::Integer{static_cast<std::int16_t>(value)});
    const std::string expected =
        (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
    ASSERT_EQ(items.count(), 1u);
    ASSERT_EQ(items.item(0), expected) << value;
    ASSERT_TRUE(items.glyphs());
  }
  RecordingDevice device;
  Console console(ConsoleStart{.stdoutRedirected = true}, device);
  // The items add up to 56 bytes, less than a line, so the fit rule puts no line end between them
  // and the stream is the plain sequence.
  for (const std::int16_t value : {0, 9, 10, 99, 100, 9999, 10000, -9, -10000, -32768, 32767})
    console.printInteger(value);
  EXPECT_EQ(device.stream, " 0  9  10  99  100  9999  10000 -9 -10000 -32768  32767 ");
}

// The items are stored joined but can still be read singly, so printLine can use the whole line at
// once or go item by item.
TEST(LineItemsTest, KeepTheirItemsAndTellWhetherAllAreGlyphs) {
  const LineItems items(GlyphText("Keeping "), std::string_view("Name"),
                        std::string_view(" unchanged."));
  ASSERT_EQ(items.count(), 3u);
  EXPECT_EQ(items.item(0), "Keeping ");
  EXPECT_EQ(items.item(1), "Name");
  EXPECT_EQ(items.item(2), " unchanged.");
  EXPECT_EQ(items.all(), "Keeping Name unchanged.");
  EXPECT_EQ(items.allWithLineEnd(), "Keeping Name unchanged.\r\n");
  EXPECT_TRUE(items.glyphs());
  EXPECT_FALSE(LineItems(std::string_view("Name\r")).glyphs());
  // Code 1 counts as a non-glyph here although the console gives it a cell. A false answer
  // therefore does not prove that the text moves the cursor.
  EXPECT_FALSE(LineItems(std::string_view("a\x01")).glyphs());
  // A line without items still has its line end.
  EXPECT_EQ(LineItems().allWithLineEnd(), "\r\n");

  // More than a line holds is refused.
  LineItems full;
  // Two limits apply, the number of items and the total bytes. One-byte items reach the first
  // here; the single long item below reaches the second.
  for (std::size_t i = 0; i < LineItems::kMaxItems; ++i) full.add("x");
  EXPECT_THROW(full.add("x"), std::length_error);
  LineItems big;
  big.add(std::string(LineItems::kCapacity, 'x'));
  EXPECT_THROW(big.add("x"), std::length_error);
  EXPECT_THROW(big.add(LineItems::Integer{1}), std::length_error);
}

// ---- clearScreen and damage tracking ----------------------------------------

TEST_F(ConsoleTest, ClearScreenBlanksEveryRowInTheCurrentAttribute) {
  fillRows();
  console.setColours(4, 0);
  console.setCursor(20, 20);
  console.markDrawn();
  console.clearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(console.rowChanged(row));
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 0x04}));
  }
  EXPECT_TRUE(console.screenCleared());
  EXPECT_EQ(cursorOf(console), (Position{1, 1}));
  // Drawing acknowledges the rows and the clearing together, so one call resets both kinds of
  // mark.
  console.markDrawn();
  EXPECT_FALSE(console.screenCleared());
  EXPECT_FALSE(console.rowChanged(1));
}

// "abc" leaves the cursor at column 78 with room for 3, so the six bytes of "defghi" go to row 4.
// Changing the colours marks nothing by itself.
TEST_F(ConsoleTest, OnlyRowsWrittenAreMarkedChanged) {
  console.setCursor(3, 75);
  console.markDrawn();
  console.setColours(15, 0);
  console.printText("abc");
  console.printText("defghi");  // fit rule: to row 4
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(console.rowChanged(row), row == 3 || row == 4) << row;
  EXPECT_FALSE(console.screenCleared());
}

// The device notes the cursor inside changed(). A report sent before the model was updated would
// leave an older position there than the one read after the call.
TEST_F(ConsoleTest, EveryOperationReportsTheChangeAfterItIsMade) {
  // The operations run in this order on one console, so each starts from the state left by the one
  // before.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"clearScreen", [&] { console.clearScreen(); }},
      {"setCursor", [&] { console.setCursor(10, 10); }},
      {"setColours", [&] { console.setColours(15, 9); }},
      {"printText", [&] { console.printText("abc"); }},
      {"printInteger", [&] { console.printInteger(-7); }},
      {"printSpaces", [&] { console.printSpaces(3); }},
      {"endLine", [&] { console.endLine(); }},
      {"directOutput", [&] { console.directOutput("xy"); }},
  };
  for (const auto& [name, operation] : operations) {
    const int before = device.changes;
    operation();
    // At least one report is required, not an exact count, so an operation may report more than
    // once.
    EXPECT_GT(device.changes, before) << name;
    EXPECT_EQ(device.cursorAtChange, (std::pair{console.cursorRow(), console.cursorColumn()}))
        << name;
  }
}

// ---- redirected standard output ---------------------------------------------

TEST_F(RedirectedConsoleTest, PrintedLinesGoToTheStreamWithCrLf) {
  console.clearScreen();
  console.markDrawn();
  console.printText("Title");
  console.endLine();
  console.printText("");
  console.endLine();
  console.printText("a\rb\nc");
  console.printInteger(-5);
  console.printSpaces(2);
  console.endLine();
  // A line end of either kind inside a text is written as CR LF. After 'c' come "-5 " with its
  // trailing blank and two more blanks, hence three before the last line end.
  EXPECT_EQ(device.stream, "Title\r\n\r\na\r\nb\r\nc-5   \r\n");
  EXPECT_EQ(console.streamColumn(), 1);

  // The screen stays as the clearing left it.
  for (int row = 1; row <= 25; ++row) EXPECT_FALSE(console.rowChanged(row));
  EXPECT_EQ(rowText(console, 1), std::string(80, ' '));
  EXPECT_EQ(cursorOf(console), (Position{1, 1}));
}

struct StreamCase {
  const char* name;
  std::string text;
  std::string written;
  int streamColumn;
};

class StreamCodeTest : public RedirectedConsoleTest,
                       public ::testing::WithParamInterface<StreamCase> {};

// The text starts at stream column 5, and the recorded stream is emptied first, so `written` holds
// just the bytes of the tested text.
TEST_P(StreamCodeTest, WritesTheCodeAndCountsTheColumn) {
  const StreamCase& c = GetParam();
  console.printText("abcd");  // stream column 5
  device.stream.clear();
  console.printText(c.text);
  EXPECT_EQ(device.stream, c.written);
  EXPECT_EQ(console.streamColumn(), c.streamColumn);
  // In the stream a bell is a byte to pass on, not a sound, so the device must not be asked to
  // ring.
  EXPECT_EQ(device.bells, 0);
  EXPECT_EQ(cursorOf(console), (Position{1, 1}));
  EXPECT_EQ(console.cell(1, 1).code, ' ');
}

// Codes that move the cursor on the screen are plain bytes here and count one column each: four of
// them lead from 5 to 9. The bell counts too, giving 6. Home and form feed set the column back to
// 1. A tab goes to the next stop, so after "abcd" it starts from 9 and ends at 17.
INSTANTIATE_TEST_SUITE_P(
    Codes, StreamCodeTest,
    ::testing::Values(
        StreamCase{"CarriageReturn", "\r", "\r\n", 1}, StreamCase{"LineFeed", "\n", "\r\n", 1},
        StreamCase{"CrLfIsTwoLineEnds", "\r\n", "\r\n\r\n", 1},
        StreamCase{"Home", "\x0B", "\x0B", 1}, StreamCase{"FormFeed", "\f", "\f", 1},
        StreamCase{"Bell", "\a", "\a", 6}, StreamCase{"Tab", "\t", "\t", 9},
        StreamCase{"TwoTabs", "\t\t", "\t\t", 17}, StreamCase{"TabAtAStop", "abcd\t", "abcd\t", 17},
        StreamCase{"CursorCodes", "\x1C\x1D\x1E\x1F", "\x1C\x1D\x1E\x1F", 9},
        StreamCase{"NulAndHigh", std::string{'\0', '\xFF'}, std::string{'\0', '\xFF'}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The fit rule works on the stream's own column with the same width of 80. After the first line
// end, 20 and 59 bytes give column 80 with room for 1, so the three bytes of " 5 " start another
// line and end at column 4.
TEST_F(RedirectedConsoleTest, FitRuleCountsTheStreamColumn) {
  console.printText(sample(61));  // column 62, room 19
  console.printText(sample(20));  // does not fit
  console.printText(sample(59));  // column 80, room 1
  console.printInteger(5);        // does not fit either
  EXPECT_EQ(device.stream, sample(61) + "\r\n" + sample(20) + sample(59) + "\r\n 5 ");
  EXPECT_EQ(console.streamColumn(), 4);
}

// A text from column 1 is exempt from the fit rule and the stream has no last column, so 100 bytes
// stay on one line. At column 106 the room is 81 - 106 = -25; it has to be compared as a signed
// number, or "x" would seem to fit.
TEST_F(RedirectedConsoleTest, NothingWrapsAtTheScreenWidth) {
  console.printText(sample(100));
  EXPECT_EQ(device.stream, sample(100));
  EXPECT_EQ(console.streamColumn(), 101);
  console.printSpaces(85);  // no fit rule: five blanks on the same line
  EXPECT_EQ(console.streamColumn(), 106);
  console.printText("x");  // room is negative: a new line first
  EXPECT_EQ(device.stream, sample(100) + "     \r\nx");
}

// The screen model and the stream are separate while redirected: clearing and moving act on the
// cells and cursor and write nothing, and the stream column stays at 3.
TEST_F(RedirectedConsoleTest, CursorAndColourCallsActOnTheScreenOnly) {
  console.printText("ab");
  console.setCursor(5, 6);
  console.setColours(15, 9);
  console.clearScreen();
  EXPECT_EQ(device.stream, "ab");
  EXPECT_EQ(console.streamColumn(), 3);
  EXPECT_EQ(console.currentAttribute(), 0x1F);
  EXPECT_EQ(console.cell(25, 80), (Cell{' ', 0x1F}));
  EXPECT_EQ(cursorOf(console), (Position{1, 1}));
}

// ---- direct console output ---------------------------------------------------

TEST_F(RedirectedConsoleTest, DirectOutputGoesUnchangedIntoTheStream) {
  console.printText("abc");
  console.directOutput("\r\nIllegal function call\r\n");
  EXPECT_EQ(device.stream, "abc\r\nIllegal function call\r\n");
  EXPECT_EQ(console.streamColumn(), 1);
  // Bytes pass as they are: the line feed gets no carriage return added. It still sets the stream
  // column to 1, so 'c' gives 2, the tab 9 and 'd' 10.
  console.directOutput("ab\nc\td");
  EXPECT_EQ(device.stream, "abc\r\nIllegal function call\r\nab\nc\td");
  EXPECT_EQ(console.streamColumn(), 10);
  EXPECT_EQ(device.bells, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_FALSE(console.rowChanged(row));
}

// Direct output replaces codes and leaves attributes: the cells keep 0x1F from the earlier text
// although 0x04 is in force.
TEST_F(ConsoleTest, DirectOutputKeepsEachCellsAttribute) {
  console.setCursor(3, 5);
  console.setColours(15, 9);
  console.printText("xxxx");
  console.setColours(4, 0);
  console.setCursor(3, 5);
  console.directOutput("AB");
  EXPECT_EQ(console.cell(3, 5), (Cell{'A', 0x1F}));
  EXPECT_EQ(console.cell(3, 6), (Cell{'B', 0x1F}));
  EXPECT_EQ(console.cell(3, 7), (Cell{'x', 0x1F}));
  EXPECT_EQ(cursorOf(console), (Position{3, 7}));
  EXPECT_EQ(device.stream, "");
}

struct TeletypeCase {
  const char* name;
  Position start;
  std::string bytes;
  Position cursorAfter;
};

class TeletypeMoveTest : public ConsoleTest, public ::testing::WithParamInterface<TeletypeCase> {};

// Direct output follows rules of its own, unlike printText: a line feed goes down in the same
// column, a tab takes one cell, and no fit rule moves the text.
TEST_P(TeletypeMoveTest, LeavesTheCursorWhereTheTeletypeStands) {
  const TeletypeCase& c = GetParam();
  console.setCursor(static_cast<std::int16_t>(c.start.row),
                    static_cast<std::int16_t>(c.start.column));
  console.directOutput(c.bytes);
  EXPECT_EQ(cursorOf(console), c.cursorAfter);
}

// After column 80 the cursor goes to the next row at once, so "AB" from column 79 ends at (4, 1)
// and not at (3, 81). A line feed from row 24 enters row 25 without scrolling.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TeletypeMoveTest,
    ::testing::Values(TeletypeCase{"CarriageReturn", {3, 5}, "\r", {3, 1}},
                      TeletypeCase{"LineFeedKeepsTheColumn", {3, 5}, "\n", {4, 5}},
                      TeletypeCase{"CrLf", {3, 5}, "\r\n", {4, 1}},
                      TeletypeCase{"LineFeedIntoTheLastRow", {24, 5}, "\n", {25, 5}},
                      TeletypeCase{"Backspace", {3, 5}, "\b", {3, 4}},
                      TeletypeCase{"BackspaceAtColumn1Stays", {3, 1}, "\b", {3, 1}},
                      TeletypeCase{"Bell", {3, 5}, "\a", {3, 5}},
                      TeletypeCase{"TabIsPrintable", {3, 5}, "\t", {3, 6}},
                      TeletypeCase{"WrapsAfterTheLastColumnAtOnce", {3, 79}, "AB", {4, 1}},
                      TeletypeCase{"WrapsInMidText", {3, 80}, "AB", {4, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Direct output to the screen also turns the bell code into a sound instead of writing a glyph.
TEST_F(ConsoleTest, DirectOutputBellRingsWithoutWriting) {
  console.markDrawn();
  console.directOutput("\a");
  EXPECT_EQ(device.bells, 1);
  EXPECT_FALSE(console.rowChanged(1));
}

// Here all 25 rows move, while printText scrolls 24. "Z" fills column 80 and wraps at once, which
// pushes the last row up to row 24.
TEST_F(ConsoleTest, DirectOutputScrollsTheWholeScreenFromTheLastRow) {
  fillRows();
  console.setCursor(25, 1);
  console.setColours(15, 9);
  console.printText("P");  // cell (25, 1) now has attribute 0x1F
  console.setColours(4, 0);
  console.setCursor(25, 80);
  console.directOutput("Z");

  EXPECT_EQ(rowText(console, 1), padded(std::string(79, 'b')));
  EXPECT_EQ(rowText(console, 23), padded(std::string(79, 'x')));
  EXPECT_EQ(rowText(console, 24), "P" + std::string(78, 'y') + "Z");
  // Three attributes are told apart here: 0x04 is in force, column 80 held 0x07 and column 1 held
  // 0x1F. The new row takes that of column 1, where the cursor stands after the wrap.
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(console.cell(25, column), (Cell{' ', 0x1F}));
  EXPECT_EQ(cursorOf(console), (Position{25, 1}));
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(console.rowChanged(row)) << row;
}

// A line feed keeps its column, so the cell at the cursor is (25, 10), and its 0x0E fills the new
// row.
TEST_F(ConsoleTest, DirectOutputLineFeedOnTheLastRowScrollsInTheCursorCellsAttribute) {
  fillRows();
  console.setCursor(25, 10);
  console.setColours(14, 0);
  console.printText("Q");  // cell (25, 10) now has attribute 0x0E
  console.setCursor(25, 10);
  console.directOutput("\n");
  // Index 9 is column 10; the blank at the end is column 80, which fillRows() leaves empty.
  EXPECT_EQ(rowText(console, 24), std::string(79, 'y').replace(9, 1, "Q") + " ");
  for (int column = 1; column <= 80; ++column)
    ASSERT_EQ(console.cell(25, column), (Cell{' ', 0x0E}));
  EXPECT_EQ(cursorOf(console), (Position{25, 10}));
}

TEST_F(ConsoleTest, DirectOutputFromAFullLine) {
  console.setCursor(3, 1);
  console.printText(sample(80));
  // The full line left by printText is still pending, so the wrap happens before "X" is written
  // and column 80 of row 3 is not overwritten.
  console.directOutput("X");
  EXPECT_EQ(console.cell(4, 1).code, 'X');
  EXPECT_EQ(cursorOf(console), (Position{4, 2}));

  console.setCursor(6, 1);
  console.printText(sample(80));
  // A carriage return cancels the pending wrap: it goes to column 1 of row 6, and the line feed
  // then leads to row 7. Wrapping first would have put "Hit" on row 8.
  console.directOutput("\r\nHit");
  EXPECT_EQ(rowText(console, 6), sample(80));
  EXPECT_EQ(rowText(console, 7), padded("Hit"));
  EXPECT_EQ(cursorOf(console), (Position{7, 4}));

  // A full last row: the wrap scrolls the whole screen first.
  console.setCursor(25, 1);
  console.printText(sample(80));
  console.directOutput("Y");
  EXPECT_EQ(rowText(console, 24), sample(80));
  EXPECT_EQ(rowText(console, 25), padded("Y"));
  EXPECT_EQ(cursorOf(console), (Position{25, 2}));
}

// printText and directOutput share one cursor. The text ends at column 15 of row 17, the carriage
// return goes back to column 1 without erasing, and the report starts on row 18.
TEST_F(ConsoleTest, ReportAfterPrintedTextContinuesAtTheCursor) {
  console.setCursor(17, 1);
  console.printText(".... All Done.");
  console.directOutput("\r\nOverflow in module FORM1    at address 0000:0000\r\n");
  EXPECT_EQ(rowText(console, 17), padded(".... All Done."));
  EXPECT_EQ(rowText(console, 18), padded("Overflow in module FORM1    at address 0000:0000"));
  EXPECT_EQ(cursorOf(console), (Position{19, 1}));
}

}  // namespace
}  // namespace qwk::console
