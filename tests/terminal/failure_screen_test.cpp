// A failed run in a real terminal: the fatal report at the console's cursor
// below the banner, the key prompt, the run waiting for a key that is typed
// after the prompt (one typed earlier does not count), the exit status of
// the first report, and a terminal that works as before afterwards.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terminal_fixture.h"
#include "support/report_line.h"

namespace qwk::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The report and the prompt keep the attributes of the cells they are
// written over: the cleared screen's light grey on black.
constexpr std::uint8_t kCleared = 0x07;

std::vector<Group> smallGroups() { return {{'M', 1}, {'M', 2}}; }
std::vector<Database> smallDatabases() {
  return {{"General", 1, 0}, {"Sysop", 2, 4}, {"Trading Post", 1, 0}};
}

// What standard error says of each failure, once the terminal is as it was:
// on the terminal here, wrapped at its 80 columns.
constexpr std::string_view kReadOnlyDiagnostic =
    "qwkassign: dbgroup.cfg: cannot open for writing: the file is read-only (no owner-write "
    "permission) [error 75]";
constexpr std::string_view kOverflowDiagnostic =
    "qwkassign: database.cfg: record 19968: a QWK number above 32767 is needed [error 6]";

// Puts a line as the terminal wraps it, from `row`; gives the row after it.
int putWrapped(ExpectedScreen& expected, int row, std::string_view text) {
  for (; !text.empty(); ++row, text.remove_prefix(std::min<std::size_t>(text.size(), 80)))
    expected.put(row, 1, std::string(text.substr(0, 80)), std::nullopt);
  return row;
}

// A host whose dbgroup.cfg has no write permission: the first opening fails.
void writeReadOnlyHost(const fs::path& directory) {
  writeHost(directory, smallGroups(), smallDatabases());
  fs::permissions(directory / "dbgroup.cfg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Keys that end the wait, each read whole: none of it is left for the shell.
struct KeyCase {
  std::string name;
  std::vector<std::string> keys;  // tmux key names
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

class ReadOnlyGroupFileTest : public TerminalTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadOnlyGroupFileTest, ReportsAtTheCursorWaitsForAKeyAndLeavesTheTerminalUsable) {
  writeReadOnlyHost(host.path());
  auto groupsBefore = readFile(host / "dbgroup.cfg");
  auto databasesBefore = readFile(host / "database.cfg");

  auto before = std::time(nullptr);
  auto& run = start({.readLineAfter = true});
  START_OR_SKIP(run);
  ASSERT_TRUE(run.session().waitForText(kHitAnyKey)) << screenDump(run.session().screen());
  ASSERT_TRUE(run.waitUntilReadingKey());
  // Waiting, and still waiting a little later.
  EXPECT_EQ(run.session().waitForExit(std::chrono::milliseconds(300)), std::nullopt);
  auto after = std::time(nullptr);

  // The banner, then at the cursor (row 13, column 1): CR LF, the report,
  // CR LF; then CR LF and the prompt.
  auto screen = run.session().screen();
  auto clock = readBannerClock(screen, before, after);
  ExpectedScreen expected = bannerScreen(clock.date, clock.time);
  expected.put(14, 1, test::reportLine("Path/File access error", "0052"), kCleared);
  expected.put(16, 1, kHitAnyKey, kCleared);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));
  EXPECT_FALSE(run.session().alternateScreen());

  run.session().sendKeys(GetParam().keys);
  // After the key, CR LF, the line of standard error from row 17, and the
  // shell goes on after it.
  ASSERT_TRUE(run.session().waitForText("PROMPT>")) << screenDump(run.session().screen());
  screen = run.session().screen();
  int promptRow = putWrapped(expected, 17, kReadOnlyDiagnostic);
  expected.put(promptRow, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{promptRow, 8, true}));

  // The terminal echoes again and the line the shell reads is only what
  // is typed now.
  run.session().typeText("abc");
  run.session().sendKeys({"Enter"});
  EXPECT_EQ(run.session().waitForExit(), 75);
  auto rows = run.session().plainRows();
  ASSERT_GT(rows.size(), static_cast<std::size_t>(promptRow));
  EXPECT_EQ(rows[promptRow - 1], "PROMPT>abc");
  EXPECT_EQ(rows[promptRow], "[abc]");
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_EQ(run.session().cursor().visible, true);

  EXPECT_EQ(readFile(host / "dbgroup.cfg"), groupsBefore);
  EXPECT_EQ(readFile(host / "database.cfg"), databasesBefore);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadOnlyGroupFileTest,
                         ::testing::Values(KeyCase{"Letter", {"q"}}, KeyCase{"Enter", {"Enter"}},
                                           KeyCase{"ArrowKey", {"Up"}}, KeyCase{"CtrlC", {"C-c"}},
                                           KeyCase{"FunctionKey", {"F5"}}),
                         [](const auto& info) { return info.param.name; });

// The same failure on a terminal of 8 colours: the report is as plain.
using FailureScreenTest = TerminalTest;

TEST_F(FailureScreenTest, ReportShowsTheSameOnEightColours) {
  writeReadOnlyHost(host.path());
  auto& run = start({.profile = kXterm});
  START_OR_SKIP(run);
  ASSERT_TRUE(run.session().waitForText(kHitAnyKey));
  ASSERT_TRUE(run.waitUntilReadingKey());
  run.session().sendKeys({"x"});
  ASSERT_EQ(run.session().waitForExit(), 75);
  auto screen = run.session().screen();
  auto clock = BannerClock{cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8)};
  ExpectedScreen expected = bannerScreen(clock.date, clock.time);
  expected.put(14, 1, test::reportLine("Path/File access error", "0052"), kCleared);
  expected.put(16, 1, kHitAnyKey, kCleared);
  int promptRow = putWrapped(expected, 17, kReadOnlyDiagnostic);
  expected.put(promptRow, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm));
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{promptRow, 8, true}));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

// A key typed while the run is still busy is thrown away at the prompt: the
// run goes on waiting until a key comes after it. The large host keeps the
// run busy: every database has a number but the last of the last group,
// and the highest is 32767, so that one overflows at the very end.
TEST_F(FailureScreenTest, KeyTypedBeforeThePromptIsIgnored) {
  writeOverflowAtTheEndHost(host.path());
  auto databasesBefore = readFile(host / "database.cfg");

  auto& run = start();
  START_OR_SKIP(run);
  ASSERT_TRUE(run.session().waitForText("Keeping Database")) << screenDump(run.session().screen());
  run.session().typeText("x");
  ASSERT_FALSE(run.session().waitForText(kHitAnyKey, std::chrono::milliseconds(0)))
      << "the run reached its prompt before the key could be typed";

  ASSERT_TRUE(run.session().waitForText(kHitAnyKey)) << screenDump(run.session().screen());
  ASSERT_TRUE(run.waitUntilReadingKey());
  EXPECT_EQ(run.session().waitForExit(std::chrono::milliseconds(500)), std::nullopt)
      << "the key typed before the prompt ended the wait";

  // The last outcome, then CR LF, the report and CR LF, then CR LF and the
  // prompt; the typed key shows nowhere.
  auto screen = run.session().screen();
  auto clock = BannerClock{cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8)};
  ExpectedScreen expected = bannerScreen(clock.date, clock.time);
  expected.put(14, 1, "Keeping Database 19904 unchanged." + std::string(20, ' '), 0x0F);
  expected.put(16, 1, test::reportLine("Overflow", "00B2"), kCleared);
  expected.put(18, 1, kHitAnyKey, kCleared);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));

  run.session().sendKeys({"Enter"});
  EXPECT_EQ(run.session().waitForExit(), 6);
  EXPECT_TRUE(run.session().waitForText("PROMPT>"));
  screen = run.session().screen();
  int promptRow = putWrapped(expected, 19, kOverflowDiagnostic);
  expected.put(promptRow, 1, "PROMPT>", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{promptRow, 8, true}));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  // The record that overflowed was left as it was, and so was the rest.
  EXPECT_EQ(readFile(host / "database.cfg"), databasesBefore);
}

}  // namespace
}  // namespace qwk::test
