// The drawing of the console on a terminal that records what it is sent,
// with control sequences spelt as readable tokens: {r,c} a cursor move,
// {fN}/{bN} a foreground/background colour, {0} a reset.

#include "console/terminal_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"

namespace qwk::console {
namespace {

class TokenCodes final : public platform::TerminalCodes {
 public:
  TokenCodes() {
    clear = "{clear}";
    resetColours = "{0}";
    bold = "{bold}";
    blink = "{blink}";
    hideCursor = "{hide}";
    showCursor = "{show}";
    colours = 16;
    utf8 = true;
  }
  std::string moveTo(int row, int column) const override {
    return "{" + std::to_string(row) + "," + std::to_string(column) + "}";
  }
  std::string foreground(int colour) const override { return "{f" + std::to_string(colour) + "}"; }
  std::string background(int colour) const override { return "{b" + std::to_string(colour) + "}"; }
};

class RecordingTerminal final : public platform::Terminal {
 public:
  TokenCodes tokens;
  bool display = true;
  bool stdoutConsole = false;
  bool redrawRequested = false;
  std::vector<std::string> frames;
  std::vector<std::string> stdoutWrites;
  std::string restore;
  int bells = 0;

  bool stdoutIsConsole() override { return stdoutConsole; }
  bool stdinIsConsole() override { return true; }
  bool hasDisplay() override { return display; }
  platform::DisplayGeometry geometry() override { return {}; }
  const platform::TerminalCodes& codes() override { return tokens; }
  void writeDisplay(std::string_view bytes) override { frames.emplace_back(bytes); }
  void setRestoreSequence(std::string_view bytes) override { restore = bytes; }
  bool takeRedrawRequest() override { return std::exchange(redrawRequested, false); }
  void bell() override { ++bells; }
  void writeStdout(std::string_view bytes) override { stdoutWrites.emplace_back(bytes); }
  void discardTypeahead() override {}
  void pause() override {}
  void readKey() override {}
};

class SteppedClock final : public platform::Clock {
 public:
  std::int64_t milliseconds = 1000;
  platform::LocalTime now() override { return {}; }
  std::int64_t monotonicMilliseconds() override { return milliseconds; }
};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int count(const std::string& text, const std::string& what) {
  int found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

// What a frame sent for `row`: from its cursor move to the next one.
std::string rowOf(const std::string& frame, int row) {
  auto start = frame.find("{" + std::to_string(row) + ",1}");
  if (start == std::string::npos) return {};
  start = frame.find('}', start) + 1;
  auto end = frame.find("{" + std::to_string(row + 1) + ",1}", start);
  return frame.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class TerminalViewTest : public ::testing::Test {
 protected:
  // A cleared screen already on the terminal, so each test sees only the
  // frames its own changes cause.
  void SetUp() override { start(false); }

  void start(bool redirected) {
    console.reset();
    view.reset();
    terminal.frames.clear();
    view = std::make_unique<TerminalView>(terminal, clock);
    ConsoleStart settings;
    settings.stdoutRedirected = redirected;
    console = std::make_unique<Console>(settings, *view);
    view->attach(*console);
    console->clearScreen();
    terminal.frames.clear();
    clock.milliseconds += 100;
  }
  std::string lastFrame() const { return terminal.frames.empty() ? "" : terminal.frames.back(); }

  RecordingTerminal terminal;
  SteppedClock clock;
  std::unique_ptr<TerminalView> view;
  std::unique_ptr<Console> console;
};

TEST_F(TerminalViewTest, FirstFrameHidesTheCursorClearsAndDrawsEveryRowInOneWrite) {
  TerminalView fresh(terminal, clock);
  Console model(ConsoleStart{}, fresh);
  fresh.attach(model);
  // Not cleared by the program first: the terminal is cleared all the same.
  model.printText("Hi");
  ASSERT_EQ(terminal.frames.size(), 1u);
  const auto& frame = terminal.frames[0];
  EXPECT_EQ(frame.rfind("{hide}{clear}", 0), 0u);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(count(frame, "{" + std::to_string(row) + ",1}"), 1) << row;
  EXPECT_EQ(rowOf(frame, 1), "{0}{f7}{b0}Hi" + std::string(78, ' '));
  EXPECT_EQ(rowOf(frame, 2), std::string(80, ' '));  // the colours carry on
  EXPECT_TRUE(endsWith(frame, "{0}"));  // the terminal's own colours between frames
}

TEST_F(TerminalViewTest, OnlyTheChangedRowsAreRedrawn) {
  console->setCursor(5, 1);
  console->printText("abc");
  console->setCursor(9, 1);
  console->printText(std::string(85, 'w'));  // wraps: rows 9 and 10
  view->refresh();
  ASSERT_EQ(terminal.frames.size(), 1u);
  const auto& frame = terminal.frames[0];
  EXPECT_EQ(frame.find("{clear}"), std::string::npos);
  EXPECT_EQ(count(frame, ",1}"), 3);
  EXPECT_EQ(rowOf(frame, 5).substr(0, 15), "{0}{f7}{b0}abc ");
  EXPECT_NE(frame.find("{9,1}"), std::string::npos);
  EXPECT_NE(frame.find("{10,1}"), std::string::npos);

  view->refresh();  // nothing changed since: nothing sent
  EXPECT_EQ(terminal.frames.size(), 1u);
}

TEST_F(TerminalViewTest, ClearingTheScreenClearsTheTerminalAndDrawsItWhole) {
  console->setColours(15, 1);
  console->clearScreen();
  view->refresh();
  const auto& frame = lastFrame();
  EXPECT_EQ(frame.rfind("{clear}", 0), 0u);
  EXPECT_EQ(count(frame, ",1}"), 25);
  EXPECT_EQ(rowOf(frame, 1), "{0}{f15}{b4}" + std::string(80, ' '));
}

struct Colouring {
  int colours;
  int foreground;
  int background;
  const char* expected;  // the codes before the X, then those after it
};

class ColourTest : public TerminalViewTest, public ::testing::WithParamInterface<Colouring> {};

// An X in the given colours at column 1, light grey blanks after it.
TEST_P(ColourTest, AttributeBecomesTheTerminalsColours) {
  const auto& c = GetParam();
  terminal.tokens.colours = c.colours;
  console->setColours(static_cast<std::int16_t>(c.foreground), static_cast<std::int16_t>(c.background));
  console->setCursor(1, 1);
  console->printText("X");
  view->refresh();
  std::string row = rowOf(lastFrame(), 1);
  EXPECT_EQ(row, c.expected + std::string(79, ' ') + "{0}");
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ColourTest,
    ::testing::Values(
        // The program's own pairs, on terminals of 16 or more colours.
        Colouring{256, 14, 0, "{0}{f11}{b0}X{f7}"}, Colouring{256, 3, 0, "{0}{f6}{b0}X{f7}"},
        Colouring{256, 5, 0, "{0}{f5}{b0}X{f7}"}, Colouring{256, 15, 9, "{0}{f15}{b4}X{f7}{b0}"},
        Colouring{256, 12, 0, "{0}{f9}{b0}X{f7}"}, Colouring{256, 15, 0, "{0}{f15}{b0}X{f7}"},
        Colouring{256, 4, 0, "{0}{f1}{b0}X{f7}"}, Colouring{16, 7, 0, "{0}{f7}{b0}X"},
        Colouring{16, 1, 6, "{0}{f4}{b3}X{f7}{b0}"}, Colouring{16, 8, 0, "{0}{f8}{b0}X{f7}"},
        // On 8 colours a bright foreground is the base colour in bold.
        Colouring{8, 14, 0, "{0}{f3}{b0}{bold}X{0}{f7}{b0}"},
        Colouring{8, 15, 9, "{0}{f7}{b4}{bold}X{0}{f7}{b0}"},
        Colouring{8, 12, 0, "{0}{f1}{b0}{bold}X{0}{f7}{b0}"},
        Colouring{8, 4, 0, "{0}{f1}{b0}X{f7}"},
        // Foregrounds 16-31 set the blink bit.
        Colouring{16, 17, 0, "{0}{f4}{b0}{blink}X{0}{f7}{b0}"},
        Colouring{8, 30, 4, "{0}{f3}{b1}{bold}{blink}X{0}{f7}{b0}"}));

struct Change {
  int colours;
  int first[2];   // foreground, background of A
  int second[2];  // of B
  const char* between;
};

class ColourChangeTest : public TerminalViewTest, public ::testing::WithParamInterface<Change> {};

// Only what differs from the cell before is sent.
TEST_P(ColourChangeTest, SendsOnlyTheDifference) {
  const auto& c = GetParam();
  terminal.tokens.colours = c.colours;
  console->setCursor(1, 1);
  console->setColours(static_cast<std::int16_t>(c.first[0]), static_cast<std::int16_t>(c.first[1]));
  console->printText("AA");
  console->setColours(static_cast<std::int16_t>(c.second[0]), static_cast<std::int16_t>(c.second[1]));
  console->printText("B");
  view->refresh();
  std::string row = rowOf(lastFrame(), 1);
  auto a = row.find("AA");
  auto b = row.find('B');
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(row.substr(a + 2, b - a - 2), c.between);
}

INSTANTIATE_TEST_SUITE_P(Transitions, ColourChangeTest,
                         ::testing::Values(Change{16, {14, 0}, {14, 0}, ""},
                                           Change{16, {14, 0}, {12, 0}, "{f9}"},
                                           Change{16, {14, 0}, {15, 1}, "{f15}{b4}"},
                                           Change{16, {7, 0}, {7, 4}, "{b1}"},
                                           Change{8, {14, 0}, {12, 0}, "{f1}"},
                                           Change{8, {7, 0}, {15, 0}, "{bold}"},
                                           Change{8, {15, 0}, {7, 0}, "{0}{f7}{b0}"},
                                           Change{16, {7, 0}, {23, 0}, "{blink}"},
                                           Change{16, {23, 0}, {7, 0}, "{0}{f7}{b0}"}));

bool hasControlByte(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Every code the console shows as a glyph, in one text.
std::string allGlyphCodes() {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    switch (code) {
      case 7: case 9: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31:
        continue;
      default:
        text += static_cast<char>(code);
    }
  }
  return text;
}

TEST_F(TerminalViewTest, BytesFromTheDataNeverReachTheTerminalAsControls) {
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    terminal.tokens.utf8 = utf8;
    start(false);
    console->printText("\x1b[2J\x1b]0;owned\a\rX\n\x9b" "31m");
    console->setCursor(5, 1);
    console->printText(allGlyphCodes());
    view->refresh();
    std::string sent;
    for (const auto& frame : terminal.frames) sent += frame;
    // The recording codes are all printable, so any control byte came from data.
    EXPECT_FALSE(hasControlByte(sent));
    if (utf8) {
      EXPECT_NE(sent.find("←[2J←]0;owned"), std::string::npos);
      // U+009B, a C1 control, is not what the PC shows for 155 (¢).
      EXPECT_EQ(sent.find("\xc2\x9b"), std::string::npos);
      EXPECT_NE(sent.find("¢31m"), std::string::npos);
    }
  }
}

TEST(Cp437Test, GlyphsAsTheTerminalShowsThem) {
  struct Case {
    int code;
    const char* utf8;
    char ascii;
  };
  for (const Case& c : {Case{0, " ", ' '}, Case{1, "☺", 'o'}, Case{3, "♥", '*'},
                        Case{13, "♪", 'd'}, Case{27, "←", '<'}, Case{' ', " ", ' '},
                        Case{'A', "A", 'A'}, Case{'~', "~", '~'}, Case{127, "⌂", '^'},
                        Case{128, "Ç", 'C'}, Case{155, "¢", 'c'}, Case{176, "░", '#'},
                        Case{179, "│", '|'}, Case{186, "║", '|'}, Case{196, "─", '-'},
                        Case{205, "═", '-'}, Case{218, "┌", '+'}, Case{219, "█", '#'},
                        Case{225, "ß", 'B'}, Case{255, "\u00a0", ' '}}) {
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

TEST_F(TerminalViewTest, BottomRightCellIsLeftAloneWhereWritingItScrolls) {
  console->setCursor(25, 1);
  console->printText(std::string(79, 'z') + "!");
  for (bool scrolls : {false, true}) {
    terminal.tokens.bottomRightScrolls = scrolls;
    terminal.redrawRequested = true;  // everything again
    view->refresh();
    std::string row = rowOf(lastFrame(), 25);
    EXPECT_EQ(row.find('!') != std::string::npos, !scrolls);
    EXPECT_EQ(count(row, "z"), 79);
  }
}

TEST_F(TerminalViewTest, FramesComeAtMostEverySixteenMilliseconds) {
  console->printText("a");  // the first change after a quiet spell goes out at once
  EXPECT_EQ(terminal.frames.size(), 1u);
  clock.milliseconds += 5;
  console->printText("b");
  clock.milliseconds += 10;
  console->printText("c");
  EXPECT_EQ(terminal.frames.size(), 1u);
  clock.milliseconds += 1;
  console->printText("d");  // 16 ms after the last frame: b, c and d together
  ASSERT_EQ(terminal.frames.size(), 2u);
  EXPECT_EQ(rowOf(terminal.frames[1], 1).substr(11, 4), "abcd");

  console->printText("e");
  EXPECT_EQ(terminal.frames.size(), 2u);
  view->refresh();  // before a wait: now
  ASSERT_EQ(terminal.frames.size(), 3u);
  EXPECT_NE(terminal.frames[2].find("abcde"), std::string::npos);
}

TEST_F(TerminalViewTest, AfterAStopTheNextChangeDrawsEverythingAtOnce) {
  console->printText("a");
  terminal.redrawRequested = true;
  console->printText("b");  // within 16 ms, but the terminal lost its contents
  ASSERT_EQ(terminal.frames.size(), 2u);
  EXPECT_EQ(terminal.frames[1].rfind("{hide}{clear}", 0), 0u);
  EXPECT_EQ(count(terminal.frames[1], ",1}"), 25);
}

TEST_F(TerminalViewTest, RestoreSequenceFollowsTheCursor) {
  console->setCursor(7, 12);
  view->refresh();
  EXPECT_EQ(terminal.restore, "{0}{7,12}{show}");
  console->setCursor(3, 1);
  console->printText(std::string(80, '='));  // the line is full: column 81
  view->refresh();
  EXPECT_EQ(terminal.restore, "{0}{3,80}{show}");
}

TEST_F(TerminalViewTest, FinishDrawsTheLastChangesAndShowsTheCursorInOneWrite) {
  console->setCursor(14, 1);
  console->setColours(12, 0);
  console->printText(".... All Done.");
  console->endLine();
  view->finish();
  ASSERT_EQ(terminal.frames.size(), 1u);
  const auto& frame = terminal.frames[0];
  EXPECT_NE(rowOf(frame, 14).find(".... All Done."), std::string::npos);
  EXPECT_TRUE(endsWith(frame, "{0}{15,1}{show}")) << frame;
  EXPECT_EQ(terminal.restore, "");  // nothing left to give back

  console->printText("late");
  view->refresh();
  view->finish();
  EXPECT_EQ(terminal.frames.size(), 1u);
}

TEST_F(TerminalViewTest, FinishOnAFullLineLeavesTheCursorInTheLastColumn) {
  console->setCursor(2, 1);
  console->printText(std::string(80, '-'));
  view->finish();
  const auto& frame = lastFrame();
  EXPECT_TRUE(endsWith(frame, "{0}{2,80}{show}")) << frame;
}

TEST(TerminalViewUntouchedTest, ARunThatNeverDrewSendsNothing) {
  RecordingTerminal terminal;
  SteppedClock clock;
  TerminalView view(terminal, clock);
  Console console(ConsoleStart{}, view);
  view.attach(console);
  view.finish();
  EXPECT_TRUE(terminal.frames.empty());
}

TEST_F(TerminalViewTest, WithoutADisplayNothingIsDrawnButTheStreamFlows) {
  terminal.display = false;
  start(true);
  console->clearScreen();
  console->printText("logged");
  console->endLine();
  console->printText("\a");
  view->refresh();
  view->finish();
  EXPECT_TRUE(terminal.frames.empty());
  EXPECT_EQ(terminal.bells, 0);
  ASSERT_EQ(terminal.stdoutWrites.size(), 1u);
  EXPECT_EQ(terminal.stdoutWrites[0], "logged\r\n\a");
}

TEST_F(TerminalViewTest, TheBellRingsOnTheDisplay) {
  console->printText("\a");
  EXPECT_EQ(terminal.bells, 1);
}

TEST_F(TerminalViewTest, RedirectedOutputGoesOutInWholeLinesOfAtLeastFourKilobytes) {
  std::string line = std::string(48, 'x') + "\r\n";  // 50 bytes
  std::string sent;
  for (int i = 0; i < 200; ++i) {
    // As the console sends it: a byte at a time.
    for (char c : line) view->writeStream(std::string_view(&c, 1));
    sent += line;
  }
  view->writeStream("partial");
  ASSERT_FALSE(terminal.stdoutWrites.empty());
  for (const auto& write : terminal.stdoutWrites) {
    EXPECT_GE(write.size(), 4096u);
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

TEST_F(TerminalViewTest, PlainLinesOnATerminalShowDataBytesAsGlyphs) {
  // A terminal that cannot be drawn on gets the plain lines, but a byte
  // from a name still never acts as a control there.
  terminal.display = false;
  terminal.stdoutConsole = true;
  start(true);
  console->printText(std::string("A\x1b[2J\x07\xb0", 7));
  console->endLine();
  view->refresh();
  std::string out;
  for (const auto& write : terminal.stdoutWrites) out += write;
  EXPECT_EQ(out, "A\u2190[2J\u2022\u2591\r\n");
}

}  // namespace
}  // namespace qwk::console
