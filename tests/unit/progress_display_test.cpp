// The banner, the progress line and the closing message on the screen model.

#include "progress/progress_display.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace qwk::console {
namespace {

using numbering::NumberingOutcome;
using namespace progress;
using Kind = NumberingOutcome::Kind;

// Lets a Console run without a terminal. The tests judge the screen by the console's own cells, so
// bell and change notices are ignored.
class QuietDevice final : public ConsoleDevice {
 public:
  void bell() override {}
  void writeStream(std::string_view bytes) override { stream += bytes; }
  void changed() override {}
  std::string stream;
};

// Console rows and columns count from 1, but the returned string counts from 0: column 68 is at
// index 67.
std::string rowText(const Console& console, int row) {
  std::string text;
  for (int column = 1; column <= console.width(); ++column)
    text += static_cast<char>(console.cell(row, column).code);
  return text;
}

// Fills a text up to 80 columns, the width a whole row from rowText must have for the two to
// compare equal.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

class Screen : public ::testing::Test {
 protected:
  // Must stay ahead of `console`, which is constructed with it: members are initialised in the
  // order they are declared.
  QuietDevice device;
  Console console{ConsoleStart{}, device};
  test::FixedClock clock;  // 12-22-2026 09:05:07.30

  // Draws the banner and then selects bright white on black, attribute 0x0F, the colour in which
  // the outcome lines are expected.
  void banner() {
    drawBanner(console, clock);
    console.setColours(15, 0);
  }
  void show(Kind kind, const std::string& name, std::int16_t number = 0) {
    showOutcome(console, NumberingOutcome{kind, number, name});
  }
};

TEST_F(Screen, TheBannerHasItsRowsColumnsAndColours) {
  banner();
  // Only the beginning of each row is compared, and the attribute only in column 1.
  struct Row {
    int row;
    std::string start;  // the row's text from column 1
    std::uint8_t attribute;
  } rows[] = {
      {1, "Norv QWK Assignment Utility 1.00d2", 0x0E},
      {2, "==================================", 0x0E},
      {4, "qwkassign " QWK_VERSION, 0x05},
      {8, "Source     - ", 0x05},
      {9, "Manual     - ", 0x05},
      {10, "Issues     - ", 0x05},
      {11, "Licence    - ", 0x05},
      {12, std::string(77, '\xC4'), 0x0C},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(rowText(console, r.row).substr(0, r.start.size()), r.start) << "row " << r.row;
    EXPECT_EQ(console.cell(r.row, 1).attribute, r.attribute) << "row " << r.row;
  }
  // Date and time both start in column 68. The clock's hundredths are not shown, so the time ends
  // in column 75.
  EXPECT_EQ(rowText(console, 1).substr(67, 10), "12-22-2026");
  EXPECT_EQ(rowText(console, 2).substr(67, 8), "09:05:07");
  EXPECT_EQ(console.cell(1, 68).attribute, 0x03);
  EXPECT_EQ(console.cell(2, 75).attribute, 0x03);
  EXPECT_EQ(console.cell(12, 78).code, ' ');

  // The contact bar: three fields between five blanks, each closed by a
  // light-shade block, bright white on blue, 77 columns.
  std::string bar = rowText(console, 6);
  EXPECT_EQ(bar.substr(0, 5), "     ");
  // Indexes into the string, so the blocks stand in columns 27, 52 and 77, the last of which ends
  // the bar.
  for (int block : {26, 51, 76}) EXPECT_EQ(bar[static_cast<std::size_t>(block)], '\xB0');
  EXPECT_EQ(console.cell(6, 77).attribute, 0x1F);
  EXPECT_EQ(console.cell(6, 78).attribute, 0x07);
  EXPECT_EQ(rowText(console, 3), padded(""));
  EXPECT_EQ(rowText(console, 5), padded(""));
  EXPECT_EQ(rowText(console, 7), padded(""));
  EXPECT_EQ(console.cursorRow(), 13);
  EXPECT_EQ(console.cursorColumn(), 1);
  EXPECT_EQ(console.currentAttribute(), 0x0F);
}

TEST_F(Screen, OutcomesReplaceEachOtherOnRow14) {
  banner();
  show(Kind::numbered, "A RATHER LONG DATABASE NAME", 1234);
  EXPECT_EQ(rowText(console, 14),
            padded("Assigning A RATHER LONG DATABASE NAME to QWK number 1234"));
  // The zeroed line has no trailing blanks: the longer line's tail stays.
  show(Kind::zeroed, "SHORT");
  EXPECT_EQ(rowText(console, 14),
            padded("Assigning SHORT to QWK number 0. NAME to QWK number 1234"));
  // Kept and numbered lines clear 20 columns beyond their text, no more.
  show(Kind::kept, "X");
  EXPECT_EQ(rowText(console, 14),
            padded("Keeping X unchanged.                     QWK number 1234"));
  EXPECT_EQ(console.cell(14, 1).attribute, 0x0F);
  // The cursor rests one row below the outcome, yet the next outcome goes to row 14 again.
  EXPECT_EQ(console.cursorRow(), 15);
}

TEST_F(Screen, LongNamesFollowTheFitRule) {
  const std::string name32(32, 'N');
  banner();
  show(Kind::numbered, name32, 12);  // 26 + 32 + 2 = 60, plus 20 blanks: exactly 80
  EXPECT_EQ(console.cursorRow(), 15);
  EXPECT_EQ(console.cursorColumn(), 1);

  // One more digit makes 26 + 32 + 3 = 61, and with 20 blanks 81, one column too many. The cursor
  // therefore ends on row 16 instead of 15.
  show(Kind::numbered, name32, 100);  // the blanks no longer fit on row 14
  EXPECT_EQ(rowText(console, 14).substr(0, 61), "Assigning " + name32 + " to QWK number 100 ");
  EXPECT_EQ(console.cursorRow(), 16);
  showClosing(console);
  EXPECT_EQ(rowText(console, 18), padded(".... All Done."));
  EXPECT_EQ(console.cell(18, 1).attribute, 0x04);
  EXPECT_EQ(console.currentAttribute(), 0x07);
  EXPECT_EQ(console.cursorRow(), 19);
}

TEST_F(Screen, TheClosingTextStandsWhereTheLastOutcomeLeavesIt) {
  banner();
  // The closing text goes two rows below the cursor: from row 13 after the banner alone to row 15,
  // and from row 15 after an outcome to row 17.
  showClosing(console);
  EXPECT_EQ(rowText(console, 15), padded(".... All Done."));
  EXPECT_EQ(rowText(console, 14), padded(""));

  banner();
  show(Kind::kept, "GENERAL");
  showClosing(console);
  EXPECT_EQ(rowText(console, 17), padded(".... All Done."));
}

}  // namespace
}  // namespace qwk::console
