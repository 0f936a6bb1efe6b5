// The 80 by 25 screen on terminals of other sizes: every visible row is the
// screen's row cut to the terminal's width, from the top left; nothing
// wraps, scrolls or slides the picture up. After the window is resized in
// the middle of a run, the screen is drawn whole at the new size, with
// nothing left over from the old one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terminal_fixture.h"
#include "support/report_line.h"

namespace qwk::test {
namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::uint8_t kProgress = 0x0F;  // bright white on black
constexpr std::uint8_t kClosing = 0x04;   // red on black
constexpr std::uint8_t kCleared = 0x07;   // the cells a report is written over

struct SizeCase {
  int columns;
  int rows;
  TerminalProfile profile;
};

std::string sizeName(const SizeCase& c) {
  return std::to_string(c.columns) + "x" + std::to_string(c.rows) + "_" + profileName(c.profile);
}

void PrintTo(const SizeCase& c, std::ostream* out) { *out << sizeName(c); }

// The banner as the run drew it: the date and the time only where the
// terminal is wide enough to show them.
ExpectedScreen shownBanner(const TerminalScreen& screen) {
  if (screen.columns < kColumns) return bannerScreen("", "");
  return bannerScreen(cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8));
}

// The screen of the host that overflows at its very end, waiting for its
// key.
ExpectedScreen overflowAtTheEndScreen(const TerminalScreen& screen) {
  ExpectedScreen expected = shownBanner(screen);
  expected.put(14, 1, "Keeping Database 19904 unchanged." + std::string(20, ' '), kProgress);
  expected.put(16, 1, test::reportLine("Overflow", "00B2"), kCleared);
  expected.put(18, 1, kHitAnyKey, kCleared);
  return expected;
}

class TerminalSizeTest : public TerminalTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TerminalSizeTest, ShowsTheScreenCutToTheTerminal) {
  const SizeCase& size = GetParam();
  writeHost(host.path(), {{'M', 1}}, {{"General", 1, 0}});
  auto& run = start({.profile = size.profile, .columns = size.columns, .rows = size.rows});
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(), 0);

  auto screen = run.session().screen();
  ExpectedScreen expected = shownBanner(screen);
  expected.put(14, 1, "Assigning General to QWK number 2 " + std::string(20, ' '), kProgress);
  expected.put(17, 1, ".... All Done.", kClosing);
  expected.put(18, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, size.profile)) << screenDump(screen);
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{18, 8, true}));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSizeTest,
                         ::testing::Values(SizeCase{80, 24, kXterm256}, SizeCase{60, 20, kXterm256},
                                           SizeCase{60, 20, kXterm},
                                           // The last cell would scroll.
                                           SizeCase{80, 24, TerminalProfile{"ansi", 8, false}},
                                           SizeCase{60, 20, TerminalProfile{"ansi", 8, false}},
                                           SizeCase{100, 30, kXterm256}),
                         [](const auto& info) { return sizeName(info.param); });

// A failure whose prompt falls on the screen's last row: on a terminal one
// row shorter the rows shown follow the cursor down, so that the report and
// the prompt are in sight while the run waits for the key, and nothing of
// row 25 lands on the row above it.
TEST_F(TerminalSizeTest, OnAShortTerminalTheRowsShownFollowTheCursorToThePrompt) {
  // The name's seven line ends put its end on row 21; the report comes two
  // rows below it and the prompt two rows below that, on row 25. The
  // second database needs 32768 and overflows.
  writeHost(host.path(), {{'M', 1}}, {{"a\rb\rc\rd\re\rf\rg\rh", 1, 32767}, {"Next", 1, 0}});
  auto& run = start({.rows = 24});
  START_OR_SKIP(run);
  ASSERT_TRUE(run.waitUntilReadingKey()) << screenDump(run.session().screen());

  auto screen = run.session().screen();
  // Screen row 2 (the time) is now the terminal's first row.
  ExpectedScreen expected = bannerScreen("", cellsText(screen, 1, 68, 8));
  expected.put(14, 1, "Keeping a", kProgress);
  for (int row = 15; row <= 20; ++row)
    expected.put(row, 1, std::string(1, 'b' + (row - 15)), kProgress);
  expected.put(21, 1, "h unchanged." + std::string(20, ' '), kProgress);
  expected.put(23, 1, test::reportLine("Overflow", "00B2"), kCleared);
  expected.put(25, 1, kHitAnyKey, kCleared);
  EXPECT_TRUE(screenMatches(screen, expected.shownFrom(2), kXterm256)) << screenDump(screen);

  run.session().sendKeys({"x"});
  EXPECT_EQ(run.session().waitForExit(), 6);
  EXPECT_TRUE(run.session().waitForText("PROMPT>"));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

// A run whose cursor stays within the terminal's rows shows the screen from
// its top row, as on 80 by 25: the large host that overflows at its very
// end, on 80 by 24.
TEST_F(TerminalSizeTest, OnAShortTerminalARunWhoseCursorStaysInSightIsShownFromTheTop) {
  writeOverflowAtTheEndHost(host.path());
  auto& run = start({.rows = 24});
  START_OR_SKIP(run);
  ASSERT_TRUE(run.waitUntilReadingKey()) << screenDump(run.session().screen());

  auto screen = run.session().screen();
  EXPECT_TRUE(screenMatches(screen, overflowAtTheEndScreen(screen), kXterm256))
      << screenDump(screen);
  run.session().sendKeys({"Enter"});
  EXPECT_EQ(run.session().waitForExit(), 6);
}

// The window shrinks while the pass runs and grows again while the run
// waits for its key: each time the next frame is drawn whole at the new
// size. The large host keeps the pass busy; its last database overflows.
TEST_F(TerminalSizeTest, AfterAResizeTheNextFrameDrawsTheScreenWholeAtTheNewSize) {
  writeOverflowAtTheEndHost(host.path());
  auto& run = start();
  START_OR_SKIP(run);
  ASSERT_TRUE(run.session().waitForText("Keeping Database")) << screenDump(run.session().screen());
  run.session().resize(60, 20);
  ASSERT_FALSE(run.session().waitForText(kHitAnyKey, std::chrono::milliseconds(0)))
      << "the run reached its prompt before the window shrank";
  ASSERT_TRUE(run.waitUntilReadingKey()) << screenDump(run.session().screen());

  auto small = run.session().screen();
  run.session().resize(100, 30);
  run.session().sendKeys({"Enter"});
  ASSERT_EQ(run.session().waitForExit(), 6);
  auto large = run.session().screen();

  ExpectedScreen expected = overflowAtTheEndScreen(large);
  EXPECT_TRUE(screenMatches(small, expected, kXterm256)) << screenDump(small);
  // Then standard error's line, and the shell, on the 100-column window.
  EXPECT_TRUE(screenMatches(large, expected, kXterm256, 1, 18)) << screenDump(large);
  auto rows = run.session().plainRows();
  ASSERT_GE(rows.size(), 20u);
  EXPECT_EQ(rows[18],
            "qwkassign: database.cfg: record 19968: a QWK number above 32767 is needed [error 6]");
  EXPECT_EQ(rows[19], "PROMPT>");
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{20, 8, true}));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

// The window narrowed while the run waits for its key: the terminal's own
// reflow of the old picture does not stay. The screen is drawn whole at the
// new size while the wait goes on, and one key still ends it.
TEST_F(TerminalSizeTest, AResizeDuringTheKeyWaitDrawsTheScreenWholeWhileItWaits) {
  writeHost(host.path(), {{'M', 1}}, {{"Full", 1, 32767}, {"Next", 1, 0}});
  auto& run = start();
  START_OR_SKIP(run);
  ASSERT_TRUE(run.waitUntilReadingKey()) << screenDump(run.session().screen());

  run.session().resize(60, 25);
  ExpectedScreen expected = bannerScreen("", "");
  expected.put(14, 1, "Keeping Full unchanged." + std::string(20, ' '), kProgress);
  expected.put(16, 1, test::reportLine("Overflow", "00B2"), kCleared);
  expected.put(18, 1, kHitAnyKey, kCleared);
  TerminalScreen shown;
  EXPECT_TRUE(eventually([&] {
    shown = run.session().screen();
    return shown.columns == 60 && screenMatches(shown, expected, kXterm256);
  })) << screenMatches(shown, expected, kXterm256).message();
  EXPECT_NE(run.processState(), '\0') << "the run ended without a key";

  run.session().sendKeys({"x"});
  EXPECT_EQ(run.session().waitForExit(), 6);
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

}  // namespace
}  // namespace qwk::test
