// A whole normal run in a real 80 by 25 terminal: the final screen cell for
// cell, characters and colours, on several terminal types; where the shell's
// prompt goes on; and database names whose bytes are control codes, escapes
// or above 127, which show as code page 437 glyphs and never act on the
// terminal.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/terminal_fixture.h"

namespace qwk::test {
namespace {

constexpr std::uint8_t kProgress = 0x0F;  // bright white on black
constexpr std::uint8_t kClosing = 0x04;   // red on black

// A 32-character name: with a 2-digit number its line fills row 14.
const std::string kLongName = "Conference of Thirty-Two Letters";
static_assert(sizeof("Conference of Thirty-Two Letters") == 33);

std::string numbered(const std::string& name, int number) {
  return "Assigning " + name + " to QWK number " + std::to_string(number) + " " +
         std::string(20, ' ');
}

// A normal run: its host, its switches, and what it leaves below the banner.
struct ScreenCase {
  std::string name;
  std::vector<Group> groups;
  std::vector<Database> databases;
  std::vector<std::string> arguments;
  std::function<void(ExpectedScreen&)> paint;  // the outcomes and the closing text
  int promptRow;                               // the row after the closing text
};

void PrintTo(const ScreenCase& screenCase, std::ostream* out) { *out << screenCase.name; }

std::vector<Database> shortNames(int count) {
  std::vector<Database> databases;
  for (int n = 1; n <= count; ++n) databases.push_back({"DB" + std::to_string(n), 1, 0});
  return databases;
}

std::vector<ScreenCase> screenCases() {
  std::vector<ScreenCase> cases;
  // Kept, numbered, then zeroed: the zeroed line has no trailing blanks, so
  // the end of the longer line before it stays visible.
  cases.push_back({"KeptNumberedZeroed",
                   {{'M', 1}, {'M', 255}},
                   {{"General", 1, 7}, {"Announcements and News", 1, 0}, {"Mail", 255, 0}},
                   {},
                   [](ExpectedScreen& screen) {
                     screen.put(14, 1, "Keeping General unchanged." + std::string(20, ' '),
                                kProgress);
                     screen.put(14, 1, numbered("Announcements and News", 8), kProgress);
                     screen.put(14, 1, "Assigning Mail to QWK number 0.", kProgress);
                     screen.put(17, 1, ".... All Done.", kClosing);
                   },
                   18});
  // 26 + 32 + 2 columns and 20 blanks: exactly the 80 columns of row 14.
  cases.push_back({"LongNameNumbered12",
                   {{'M', 1}},
                   [] {
                     auto databases = shortNames(11);
                     databases.push_back({kLongName, 1, 0});
                     return databases;
                   }(),
                   {"/N"},
                   [](ExpectedScreen& screen) {
                     for (int n = 1; n <= 11; ++n)
                       screen.put(14, 1, numbered("DB" + std::to_string(n), n), kProgress);
                     screen.put(14, 1, numbered(kLongName, 12), kProgress);
                     screen.put(17, 1, ".... All Done.", kClosing);
                   },
                   18});
  // A 3-digit number: the 20 blanks no longer fit and fill row 15 instead.
  cases.push_back({"LongNameNumbered100",
                   {{'M', 1}},
                   [] {
                     auto databases = shortNames(99);
                     databases.push_back({kLongName, 1, 0});
                     return databases;
                   }(),
                   {"/N"},
                   [](ExpectedScreen& screen) {
                     for (int n = 1; n <= 99; ++n)
                       screen.put(14, 1, numbered("DB" + std::to_string(n), n), kProgress);
                     screen.put(14, 1, "Assigning " + kLongName + " to QWK number 100 ", kProgress);
                     screen.put(15, 1, std::string(20, ' '), kProgress);
                     screen.put(18, 1, ".... All Done.", kClosing);
                   },
                   19});
  // No group takes part: nothing on row 14.
  cases.push_back({"NoMemberDatabases",
                   {{'L', 1}, {'N', 2}},
                   {{"Private", 1, 0}, {"Netmail", 2, 3}},
                   {},
                   [](ExpectedScreen& screen) { screen.put(15, 1, ".... All Done.", kClosing); },
                   16});
  return cases;
}

class ScreenTest : public TerminalTest {
 protected:
  // Runs one case to its end, with `environment` for the program, and
  // checks the whole final screen.
  void checkFinalScreen(const ScreenCase& screenCase, const TerminalProfile& profile,
                        const std::string& environment = "");
};

void ScreenTest::checkFinalScreen(const ScreenCase& screenCase, const TerminalProfile& profile,
                                  const std::string& environment) {
  writeHost(host.path(), screenCase.groups, screenCase.databases);
  auto before = std::time(nullptr);
  auto& run =
      start({.profile = profile, .arguments = screenCase.arguments, .environment = environment});
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(), 0);
  auto after = std::time(nullptr);

  auto screen = run.session().screen();
  auto clock = readBannerClock(screen, before, after);
  ExpectedScreen expected = bannerScreen(clock.date, clock.time);
  screenCase.paint(expected);
  // The shell goes on at column 1 of the row after the closing text, in
  // its own colours.
  expected.put(screenCase.promptRow, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, profile));
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{screenCase.promptRow, 8, true}));
  EXPECT_FALSE(run.session().alternateScreen());
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

class FinalScreenTest
    : public ScreenTest,
      public ::testing::WithParamInterface<std::tuple<ScreenCase, TerminalProfile>> {};

TEST_P(FinalScreenTest, IsTheBannerTheLastOutcomeAndTheClosingText) {
  checkFinalScreen(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Runs, FinalScreenTest,
                         ::testing::Combine(::testing::ValuesIn(screenCases()),
                                            ::testing::Values(kXterm256, kXterm)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  profileName(std::get<1>(info.param));
                         });

// The same run on other terminal types: the codes differ, the screen not.
class TerminalTypeTest : public ScreenTest, public ::testing::WithParamInterface<TerminalProfile> {};

TEST_P(TerminalTypeTest, ShowsTheSameScreen) {
  checkFinalScreen(screenCases().front(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalTypeTest,
                         ::testing::Values(TerminalProfile{"screen", 8, true},
                                           TerminalProfile{"tmux-256color", 256, true},
                                           TerminalProfile{"linux", 8, true},
                                           // Cannot hide the cursor; the last cell would scroll.
                                           TerminalProfile{"ansi", 8, false},
                                           // No colours at all: bright shows as bold only.
                                           TerminalProfile{"vt100", 0, true},
                                           // Unknown to terminfo: plain ECMA-48 in 8 colours.
                                           TerminalProfile{"qwk-unknown-terminal", 8, false}),
                         [](const auto& info) { return profileName(info.param); });

// A terminfo library that cannot be loaded (here an empty file that the
// loader finds first) is a terminal type terminfo does not know: plain
// ECMA-48 in 8 colours, the same screen.
TEST_F(TerminalTypeTest, WithoutTheTerminfoLibraryShowsTheSameScreen) {
  TempDir libraries;
  std::ofstream(libraries / QWK_TERMINFO_LIBRARY).close();
  checkFinalScreen(screenCases().front(), TerminalProfile{"xterm-256color", 8, false},
                   "LD_LIBRARY_PATH='" + libraries.path().string() + "'");
}

// The colours named as the terminal numbers them, independently of the
// comparison above: 16 colours show bright ones as 8-15, 8 colours as bold.
using BannerColoursTest = TerminalTest;

TEST_F(BannerColoursTest, AreTheTerminalsColourNumbers) {
  struct Expected {
    int row, column;
    std::string glyph;
    int colour;  // 0-7: black red green yellow blue magenta cyan white
    bool bright;
    int background;
  };
  const std::vector<Expected> cells = {
      {1, 1, "N", 3, true, 0},  // title: yellow
      {1, 34, "2", 3, true, 0},    {1, 67, " ", 7, false, 0},
      {1, 68, "", 6, false, 0},  // date: cyan
      {1, 77, "", 6, false, 0},    {1, 78, " ", 7, false, 0},
      {2, 1, "=", 3, true, 0},  // underline: yellow
      {2, 34, "=", 3, true, 0},    {2, 35, " ", 7, false, 0},
      {2, 68, "", 6, false, 0},  // time: cyan
      {2, 75, "", 6, false, 0},    {2, 76, " ", 7, false, 0},
      {4, 1, "q", 5, false, 0},  // notice: magenta
      {6, 1, " ", 7, true, 4},   // contact bar: bright white on blue
      {6, 27, kShade, 7, true, 4}, {6, 52, kShade, 7, true, 4},
      {6, 77, kShade, 7, true, 4}, {6, 78, " ", 7, false, 0},
      {8, 1, "S", 5, false, 0},                                 // addresses: magenta
      {11, 12, "-", 5, false, 0},  {12, 1, kRule, 1, true, 0},  // rule: light red
      {12, 77, kRule, 1, true, 0}, {12, 78, " ", 7, false, 0},
      {14, 1, "A", 7, true, 0},   // outcome: bright white
      {17, 1, ".", 1, false, 0},  // closing: red
      {17, 14, ".", 1, false, 0},
  };
  const ScreenCase screenCase = screenCases().front();
  writeHost(host.path(), screenCase.groups, screenCase.databases);
  for (const auto& profile : {kXterm256, kXterm}) {
    SCOPED_TRACE(profile.term);
    auto& run = start({.profile = profile});
    START_OR_SKIP(run);
    ASSERT_EQ(run.session().waitForExit(), 0);
    auto screen = run.session().screen();
    for (const auto& want : cells) {
      SCOPED_TRACE("row " + std::to_string(want.row) + " column " + std::to_string(want.column));
      const auto& cell = screen.at(want.row, want.column);
      if (!want.glyph.empty()) {
        EXPECT_EQ(cell.text, want.glyph);
      }
      EXPECT_EQ(cell.foreground, want.colour + (want.bright && profile.colours >= 16 ? 8 : 0));
      EXPECT_EQ(cell.bold, want.bright && profile.colours < 16);
      EXPECT_EQ(cell.background, want.background);
    }
    // The bar and the rule are 77 columns exactly.
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(screen.at(6, column).background, column <= 77 ? 4 : 0) << "bar, column " << column;
      EXPECT_EQ(screen.at(12, column).text, column <= 77 ? kRule : " ") << "rule, column " << column;
    }
    // Shades at 27, 52 and 77 and nowhere else.
    std::vector<int> shades;
    for (int column = 1; column <= 80; ++column)
      if (screen.at(6, column).text == kShade) shades.push_back(column);
    EXPECT_EQ(shades, (std::vector<int>{27, 52, 77}));
  }
}

// ---- code page 437 -------------------------------------------------------------

// A name made of what would wreck a terminal if it were sent as it is:
// escapes (clear, a device control string, a full reset), the 8-bit CSI,
// NUL, a picture code, bytes above 127; and 13, which the console takes as a
// new line.
const std::string kHostileName = std::string(
    "\x1b[2J\x1bP\x01\x00Z\x82\x9b\x7f\xb0\xdb\x0dQ\x1b"
    "c",
    18);

Database hostileDatabase() { return {kHostileName, 1, 0}; }

using CodePageTest = TerminalTest;

TEST_F(CodePageTest, ControlBytesAndHighBytesOfANameShowAsGlyphs) {
  writeHost(host.path(), {{'M', 1}}, {hostileDatabase()});
  auto before = std::time(nullptr);
  auto& run = start();
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(), 0);
  auto after = std::time(nullptr);

  auto screen = run.session().screen();
  auto clock = readBannerClock(screen, before, after);
  ExpectedScreen expected = bannerScreen(clock.date, clock.time);
  // 27 is the left arrow, 1 the smiling face, 0 a blank, then é, ¢, the
  // house, the light shade and the full block (130, 155, 127, 176, 219).
  expected.put(14, 1, "Assigning \u2190[2J\u2190P\u263A Z\u00E9\u00A2\u2302\u2591\u2588", kProgress);
  // 13 ended the line; the rest of the name and of the line follow on row
  // 15, the first number after the highest in use (1) with its blanks.
  expected.put(15, 1, "Q\u2190c to QWK number 2 " + std::string(20, ' '), kProgress);
  expected.put(18, 1, ".... All Done.", kClosing);
  expected.put(19, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{19, 8, true}));
  EXPECT_FALSE(run.session().alternateScreen());
  EXPECT_EQ(numberOf(readFile(host / "database.cfg"), 1), 2);
}

// Outside a UTF-8 locale the same name and the banner's line characters
// show as plain ASCII stand-ins, one per cell: still nothing reaches the
// terminal as a control.
TEST_F(CodePageTest, OutsideUtf8EveryCellIsPrintableAscii) {
  writeHost(host.path(), {{'M', 1}}, {hostileDatabase()});
  auto& run = start({.environment = "LC_ALL=C"});
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(), 0);
  auto screen = run.session().screen();
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column) {
      const auto& text = screen.at(row, column).text;
      EXPECT_TRUE(text.size() == 1 && text[0] >= 0x20 && text[0] < 0x7F)
          << "row " << row << " column " << column << ": '" << text << "'\n"
          << screenDump(screen);
    }
  EXPECT_EQ(screen.text(1).substr(0, kTitle.size()), kTitle);
  EXPECT_EQ(screen.text(12), std::string(77, '-') + "   ");
  EXPECT_EQ(screen.text(6).substr(0, 10),
            "     " + std::string(progress::maker::kBarName).substr(0, 5));
  EXPECT_EQ(screen.text(14).substr(0, 10), "Assigning ");
  EXPECT_EQ(screen.text(14).substr(11, 3), "[2J");
  EXPECT_EQ(screen.text(15).substr(0, 1), "Q");
  EXPECT_EQ(screen.text(15).substr(3, 17), " to QWK number 2 ");
  EXPECT_EQ(screen.text(18).substr(0, 14), ".... All Done.");
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{19, 8, true}));
}

// A terminal that cannot be drawn on gets the plain lines of the log, each
// byte but the line ends shown as its glyph: the name's escapes neither
// clear the terminal nor act on it otherwise.
TEST_F(CodePageTest, OnATerminalThatCannotBeDrawnOnThePlainLinesShowGlyphs) {
  writeHost(host.path(), {{'M', 1}},
            {{std::string("\x1b[2J\x1bP\x01\x00Z\x82\x9b\x7f\xb0\xdb\x07", 15), 1, 0}});
  auto& run = start({.profile = TerminalProfile{"dumb", 0, true}});
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(), 0);
  auto rows = run.session().plainRows();
  ASSERT_GE(rows.size(), 21u) << screenDump(run.session().screen());
  EXPECT_EQ(rows[0], kTitle);
  EXPECT_EQ(
      rows[14],
      "Assigning \u2190[2J\u2190P\u263A Z\u00E9\u00A2\u2302\u2591\u2588\u2022 to QWK number 2");
  EXPECT_EQ(rows[17], ".... All Done.");
  EXPECT_EQ(rows[18], "PROMPT>");
  EXPECT_TRUE(run.session().cursor().visible);
}

}  // namespace
}  // namespace qwk::test
