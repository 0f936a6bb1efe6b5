// The real terminal the drawing tests run in: tmux at 80 by 25, read back
// cell by cell. These check the harness itself on small shell commands.

#include <gtest/gtest.h>
#include <signal.h>

#include "support/tmux.h"

namespace qwk::test {
namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would run on without a terminal.
#define START_OR_SKIP(session) \
  if (!(session).started()) GTEST_SKIP() << (session).whyNotStarted()

TEST(TmuxHarnessTest, ReadsCharactersAndColoursOfEachCell) {
  // Raw strings keep the backslashes for the shell's printf, which turns the octal triples into
  // the UTF-8 bytes of ░, ─ and ☺.
  TmuxSession session(
      R"(printf '\033[31mred\033[0m \033[1;94;44mBB\033[0m \342\226\221\342\224\200\342\230\272\n'; )"
      R"(printf '\033[5;38;5;208mX\033[0m\n')");
  START_OR_SKIP(session);
  ASSERT_EQ(session.waitForExit(), 0);
  auto screen = session.screen();
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_EQ(screen.text(1).substr(0, 16), "red BB ░─☺");
  // Sizes are in bytes, three for each of the last glyphs: the text fills 10 columns, so 70
  // one-byte blanks make up the 80.
  EXPECT_EQ(screen.text(1).size(), std::string("red BB ░─☺").size() + 70);
  EXPECT_EQ(screen.at(1, 1).foreground, 1);
  EXPECT_EQ(screen.at(1, 1).background, kDefaultColour);
  EXPECT_EQ(screen.at(1, 4).foreground, kDefaultColour);
  // SGR 94 is bright blue, 94 - 90 + 8 = 12.
  EXPECT_EQ(screen.at(1, 5).foreground, 12);
  EXPECT_EQ(screen.at(1, 5).background, 4);
  EXPECT_TRUE(screen.at(1, 5).bold);
  EXPECT_EQ(screen.at(1, 8).text, "░");
  EXPECT_EQ(screen.at(2, 1).foreground, 208);
  EXPECT_TRUE(screen.at(2, 1).blink);
  EXPECT_FALSE(screen.at(2, 2).blink);
  EXPECT_EQ(session.plainRows().at(0), "red BB ░─☺");
}

TEST(TmuxHarnessTest, ParsesAttributesCarriedFromRowToRow) {
  // B has no sequence of its own, so its 3 and 4 come from row 1; 39 and 49 then reset one colour
  // each. The last newline starts no third row.
  auto screen = parseCapture("\x1b[33;44mA\nB\x1b[39m\x1b[49mC\x1b[0m\n", 3);
  ASSERT_EQ(screen.rows.size(), 2u);
  EXPECT_EQ(screen.at(2, 1).text, "B");
  EXPECT_EQ(screen.at(2, 1).foreground, 3);
  EXPECT_EQ(screen.at(2, 1).background, 4);
  EXPECT_EQ(screen.at(2, 2).foreground, kDefaultColour);
  EXPECT_EQ(screen.at(2, 3).text, " ");  // never written
}

TEST(TmuxHarnessTest, GivesTheCursorAndTheExitStatus) {
  TmuxSession session(R"(printf 'abc\n12345'; exit 3)");
  START_OR_SKIP(session);
  ASSERT_EQ(session.waitForExit(), 3);
  // Five characters from column 1 leave the cursor at column 6.
  EXPECT_EQ(session.cursor(), (TerminalCursor{2, 6, true}));
  EXPECT_FALSE(session.alternateScreen());

  TmuxSession hidden(R"(printf '\033[5;9H\033[?25l')");
  START_OR_SKIP(hidden);
  ASSERT_EQ(hidden.waitForExit(), 0);
  EXPECT_EQ(hidden.cursor(), (TerminalCursor{5, 9, false}));
}

TEST(TmuxHarnessTest, TypesKeysIntoTheCommand) {
  TmuxSession session(R"(printf 'name? '; read line; printf '[%s]' "$line")");
  START_OR_SKIP(session);
  ASSERT_TRUE(session.waitForText("name?"));
  session.typeText("a b'c");
  session.sendKeys({"Enter"});
  ASSERT_EQ(session.waitForExit(), 0);
  EXPECT_NE(session.plainRows().at(1).find("[a b'c]"), std::string::npos);
}

TEST(TmuxHarnessTest, SignalsEndTheCommandButNotTheShellAroundIt) {
  // The 60 seconds outlast the default 30-second wait, so a signal that got lost gives no status
  // instead of 0.
  TmuxSession session("printf 'ready'; exec sleep 60");
  START_OR_SKIP(session);
  ASSERT_TRUE(session.waitForText("ready"));
  session.signalCommand(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
}

TEST(TmuxHarnessTest, RecordsTheTerminalModesAroundTheCommand) {
  TmuxSession kept("true");
  START_OR_SKIP(kept);
  ASSERT_EQ(kept.waitForExit(), 0);
  // Without this, two empty strings would pass as equal modes.
  EXPECT_FALSE(kept.modesBefore().empty());
  EXPECT_EQ(kept.modesAfter(), kept.modesBefore());

  TmuxSession changed("stty -echo");
  START_OR_SKIP(changed);
  ASSERT_EQ(changed.waitForExit(), 0);
  EXPECT_NE(changed.modesAfter(), changed.modesBefore());
}

TEST(TmuxHarnessTest, RunsWithTheTerminalTypeAndDirectoryAsked) {
  TmuxOptions options;
  options.term = "screen";
  options.directory = "/";
  // The sh delimiter is needed: the )" after pwd would end a plain raw string.
  TmuxSession session(R"sh(printf '%s %s %s' "$TERM" "$(pwd)" "$LANG")sh", options);
  START_OR_SKIP(session);
  ASSERT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.plainRows().at(0), "screen / C.UTF-8");
}

}  // namespace
}  // namespace qwk::test
