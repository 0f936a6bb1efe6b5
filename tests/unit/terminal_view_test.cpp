// The drawing of the console on a display that keeps what it is given and
// writes down the calls of each frame: which rows go out and when, the
// cursor, the pace, and the redirected stream.

#include "console/terminal_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/fake_terminal.h"

namespace qwk::console {
namespace {

using Calls = std::vector<std::string>;

class SteppedClock final : public platform::Clock {
 public:
  std::int64_t milliseconds = 1000;
  platform::LocalTime now() override { return {}; }
  std::int64_t monotonicMilliseconds() override { return milliseconds; }
};

// A frame that clears the display and draws it whole, the cursor at
// `cursor` hidden first.
Calls wholeFrame(const std::string& cursor) {
  Calls calls{"cursor " + cursor + " hidden", "clear"};
  for (int row = 1; row <= 25; ++row) calls.push_back("row " + std::to_string(row));
  return calls;
}

class TerminalViewTest : public ::testing::Test {
 protected:
  // A cleared screen already on the display, so each test sees only the
  // frames its own changes cause.
  void SetUp() override {
    terminal.hasDisplay = true;
    start(false);
  }

  void start(bool redirected) {
    console.reset();
    view.reset();
    view = std::make_unique<TerminalView>(terminal, clock);
    ConsoleStart settings;
    settings.stdoutRedirected = redirected;
    console = std::make_unique<Console>(settings, *view);
    view->attach(*console);
    console->clearScreen();
    view->refresh();
    display.frames.clear();
    clock.milliseconds += 100;
  }
  const Calls& lastFrame() const { return display.frames.back(); }

  test::FakeTerminal terminal;
  test::FakeDisplay& display = terminal.screen;
  SteppedClock clock;
  std::unique_ptr<TerminalView> view;
  std::unique_ptr<Console> console;
};

// The first frame is the screen the first refresh finds, however many
// changes made it: no frame of a blank screen goes out before the banner.
TEST_F(TerminalViewTest, FirstFrameWaitsForTheRefreshThenClearsAndDrawsEveryRow) {
  test::FakeTerminal fresh;
  fresh.hasDisplay = true;
  TerminalView freshView(fresh, clock);
  Console model(ConsoleStart{}, freshView);
  freshView.attach(model);
  // Not cleared by the program first: the display is cleared all the same.
  model.printText("H");
  clock.milliseconds += 100;
  model.printText("i");
  EXPECT_TRUE(fresh.screen.frames.empty());
  freshView.refresh();
  ASSERT_EQ(fresh.screen.frames.size(), 1u);
  EXPECT_EQ(fresh.screen.frames[0], wholeFrame("1,3"));
  EXPECT_EQ(fresh.screen.codes(1), "Hi" + std::string(78, ' '));
  EXPECT_EQ(fresh.screen.at(1, 1).attribute, 0x07);
}

TEST_F(TerminalViewTest, OnlyTheChangedRowsAreRedrawn) {
  console->setCursor(5, 1);  // a frame at once, of the cursor alone
  console->printText("abc");
  console->setCursor(9, 1);
  console->printText(std::string(85, 'w'));  // wraps: rows 9 and 10
  view->refresh();
  ASSERT_EQ(display.frames.size(), 2u);
  EXPECT_EQ(display.frames[0], (Calls{"cursor 5,1 hidden"}));
  EXPECT_EQ(display.frames[1], (Calls{"cursor 10,6 hidden", "row 5", "row 9", "row 10"}));
  EXPECT_EQ(display.codes(5).substr(0, 4), "abc ");
  EXPECT_EQ(display.codes(10).substr(0, 6), "wwwww ");

  view->refresh();  // nothing changed since: no row again
  EXPECT_EQ(lastFrame(), (Calls{"cursor 10,6 hidden"}));
}

TEST_F(TerminalViewTest, ClearingTheScreenClearsTheDisplayAndDrawsItWhole) {
  console->setColours(15, 1);
  console->clearScreen();
  view->refresh();
  EXPECT_EQ(lastFrame(), wholeFrame("1,1"));
  EXPECT_EQ(display.at(1, 1).attribute, 0x1F);
  EXPECT_EQ(display.at(25, 80).attribute, 0x1F);
}

TEST_F(TerminalViewTest, FramesComeAtMostEverySixteenMilliseconds) {
  console->printText("a");  // the first change after a quiet spell goes out at once
  EXPECT_EQ(display.frames.size(), 1u);
  clock.milliseconds += 5;
  console->printText("b");
  clock.milliseconds += 10;
  console->printText("c");
  EXPECT_EQ(display.frames.size(), 1u);
  EXPECT_EQ(display.codes(1).substr(0, 2), "a ");
  clock.milliseconds += 1;
  console->printText("d");  // 16 ms after the last frame: b, c and d together
  ASSERT_EQ(display.frames.size(), 2u);
  EXPECT_EQ(display.codes(1).substr(0, 5), "abcd ");

  console->printText("e");
  EXPECT_EQ(display.frames.size(), 2u);
  view->refresh();  // before a wait: now
  ASSERT_EQ(display.frames.size(), 3u);
  EXPECT_EQ(display.codes(1).substr(0, 5), "abcde");
}

TEST_F(TerminalViewTest, AfterAStopTheNextChangeDrawsEverythingAtOnce) {
  console->printText("a");
  display.redrawRequested = true;
  console->printText("b");  // within 16 ms, but the display lost its contents
  ASSERT_EQ(display.frames.size(), 2u);
  EXPECT_EQ(display.frames[1], wholeFrame("1,3"));
}

TEST_F(TerminalViewTest, TheHiddenCursorFollowsTheConsolesCursor) {
  console->setCursor(7, 12);
  view->refresh();
  EXPECT_EQ(lastFrame(), (Calls{"cursor 7,12 hidden"}));
  console->setCursor(3, 1);
  console->printText(std::string(80, '='));  // the line is full: column 81
  view->refresh();
  EXPECT_EQ(lastFrame(), (Calls{"cursor 3,80 hidden", "row 3"}));
  EXPECT_FALSE(display.cursorVisible());
}

TEST_F(TerminalViewTest, FinishDrawsTheLastChangesAndShowsTheCursorInOneFrame) {
  console->setCursor(14, 1);
  console->setColours(12, 0);
  console->printText(".... All Done.");
  console->endLine();
  view->finish();
  EXPECT_EQ(lastFrame(), (Calls{"cursor 15,1 hidden", "row 14", "cursor 15,1 shown"}));
  EXPECT_EQ(display.codes(14).substr(0, 14), ".... All Done.");
  EXPECT_EQ(display.at(14, 1).attribute, 0x0C);

  auto frames = display.frames.size();
  console->printText("late");
  view->refresh();
  view->finish();
  EXPECT_EQ(display.frames.size(), frames);
}

TEST_F(TerminalViewTest, FinishOnAFullLineLeavesTheCursorInTheLastColumn) {
  console->setCursor(2, 1);
  console->printText(std::string(80, '-'));
  view->finish();
  EXPECT_EQ(lastFrame().back(), "cursor 2,80 shown");
}

TEST(TerminalViewUntouchedTest, ARunThatNeverDrewSendsNothing) {
  test::FakeTerminal terminal;
  terminal.hasDisplay = true;
  SteppedClock clock;
  TerminalView view(terminal, clock);
  Console console(ConsoleStart{}, view);
  view.attach(console);
  view.finish();
  EXPECT_TRUE(terminal.screen.frames.empty());
  EXPECT_TRUE(terminal.screen.unflushed().empty());
}

TEST_F(TerminalViewTest, WithoutADisplayNothingIsDrawnButTheStreamFlows) {
  terminal.hasDisplay = false;
  start(true);
  console->clearScreen();
  console->printText("logged");
  console->endLine();
  console->printText("\a");
  view->refresh();
  view->finish();
  EXPECT_TRUE(display.frames.empty());
  EXPECT_TRUE(terminal.events.empty()) << "no bell without a display";
  ASSERT_EQ(terminal.stdoutWrites.size(), 1u);
  EXPECT_EQ(terminal.stdoutWrites[0], "logged\r\n\a");
}

TEST_F(TerminalViewTest, TheBellRingsOnTheDisplay) {
  console->printText("\a");
  EXPECT_EQ(terminal.events, (std::vector<std::string>{"bell"}));
}

TEST_F(TerminalViewTest, RedirectedOutputGoesOutInWholeLinesOfAtLeastSixtyKilobytes) {
  std::string line = std::string(48, 'x') + "\r\n";  // 50 bytes
  std::string sent;
  for (int i = 0; i < 4000; ++i) {
    // As the console sends it: a byte at a time.
    for (char c : line) view->writeStream(std::string_view(&c, 1));
    sent += line;
  }
  view->writeStream("partial");
  ASSERT_FALSE(terminal.stdoutWrites.empty());
  for (const auto& write : terminal.stdoutWrites) {
    EXPECT_GE(write.size(), 61440u);
    EXPECT_EQ(write.size() % line.size(), 0u);
  }
  view->refresh();
  std::string received;
  for (const auto& write : terminal.stdoutWrites) received += write;
  EXPECT_EQ(received, sent + "partial");

  view->writeStream("tail\r\n");
  auto writes = terminal.stdoutWrites.size();
  view.reset();  // the end of the view hands over the rest
  ASSERT_EQ(terminal.stdoutWrites.size(), writes + 1);
  EXPECT_EQ(terminal.stdoutWrites.back(), "tail\r\n");
  console.reset();
}

// A line printed ahead of what it tells of is what a signal's handler would
// write out from then on, after the lines before it, and it is the line
// printLine prints; confirmed, it stands and the stream goes on at the same
// column. Output that comes before the confirmation takes it back.
TEST(LineAheadTest, IsWhatASignalFindsAndIsTakenBackByOutputBeforeItsConfirmation) {
  struct Case {
    const char* name;
    std::string before;  // printed first, without a line end
    LineItems line;
  } cases[] = {
      {"glyphs that fit", "",
       LineItems("Assigning ", std::string_view("General"), " to QWK number", LineItems::Integer{7},
                 std::string(20, ' '))},
      {"a line end in a name", "",
       LineItems("Keeping ", std::string_view("a\rb\tc"), " unchanged.")},
      {"longer than the row", "",
       LineItems(std::string(40, 'n'), std::string(32, 'm'), LineItems::Integer{-32768},
                 std::string(20, ' '))},
      {"after text on the row", "Report",
       LineItems("Keeping ", std::string_view("Name"), " unchanged.")},
  };
  struct Run {
    test::FakeTerminal terminal;
    SteppedClock clock;
    TerminalView view{terminal, clock};
    Console console{ConsoleStart{true}, view};
    explicit Run(const std::string& before) {
      console.printText("Banner");
      console.endLine();
      console.printText(before);
    }
    std::string_view held() const { return terminal.kept->published(); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run printed(c.before);
    printed.console.printLine(c.line);
    Run ahead(c.before);
    ASSERT_TRUE(ahead.console.printsAhead());
    ahead.console.printLineAhead(c.line);
    EXPECT_EQ(ahead.held(), printed.held());
    EXPECT_TRUE(ahead.console.confirmLineAhead());
    EXPECT_FALSE(ahead.console.confirmLineAhead()) << "confirmed twice";
    ahead.console.printText("next");
    printed.console.printText("next");
    EXPECT_EQ(ahead.held(), printed.held());
    EXPECT_EQ(ahead.console.streamColumn(), printed.console.streamColumn());

    Run takenBack(c.before);
    takenBack.console.printLineAhead(c.line);
    takenBack.console.directOutput("report");
    EXPECT_FALSE(takenBack.console.confirmLineAhead());
    EXPECT_EQ(takenBack.held(), "Banner\r\n" + c.before + "report");
  }
}

// On the screen nothing is printed ahead: the line is printed when shown.
TEST(LineAheadTest, NothingIsPrintedAheadOnTheScreen) {
  test::FakeTerminal terminal;
  SteppedClock clock;
  TerminalView view(terminal, clock);
  Console console(ConsoleStart{false}, view);
  EXPECT_FALSE(console.printsAhead());
  console.printLineAhead(LineItems("Keeping ", std::string_view("Name"), " unchanged."));
  EXPECT_FALSE(console.confirmLineAhead());
  EXPECT_EQ(terminal.kept, nullptr);
}

}  // namespace
}  // namespace qwk::console
