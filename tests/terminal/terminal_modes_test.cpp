// The terminal is left as it was found, however the run ends: a normal end,
// a failure, SIGTERM and SIGHUP in the middle of a long pass. While the run
// goes on, typed keys are not echoed and wait for the shell, Ctrl-C does
// nothing, and a stop (Ctrl-Z) hands the terminal back until the run is
// continued and draws its screen again. A signal that ends the run writes
// out the log held back first, to a file or to the terminal.

#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/terminal_fixture.h"
#include "support/report_line.h"

namespace qwk::test {
namespace {

namespace fs = std::filesystem;

void writeLargeHost(const fs::path& directory) {
  writeHost(directory, largeGroups(), largeDatabases());
}

// The final screen of renumbering the large host.
ExpectedScreen largeHostFinalScreen(const TerminalScreen& screen, int promptRow = 18) {
  ExpectedScreen expected = bannerScreen(cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8));
  expected.put(14, 1, largeHostLastOutcome(), 0x0F);
  expected.put(17, 1, ".... All Done.", 0x04);
  expected.put(promptRow, 1, "PROMPT>", std::nullopt);
  return expected;
}

// The run of /N on the large host ends normally, its final screen drawn
// whole, the terminal's modes as found and every database renumbered.
void expectRenumberingCompleted(ProgramInTerminal& run, const fs::path& host) {
  ASSERT_EQ(run.session().waitForExit(std::chrono::seconds(60)), 0)
      << screenDump(run.session().screen());
  auto screen = run.session().screen();
  EXPECT_TRUE(screenMatches(screen, largeHostFinalScreen(screen), kXterm256));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_TRUE(largeHostIsRenumbered(host));
}

// Waits until the pass is under way and its progress shows.
::testing::AssertionResult passUnderWay(ProgramInTerminal& run) {
  if (run.session().waitForText("Assigning Database")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no progress line:\n"
                                       << screenDump(run.session().screen());
}

// ---- every way out ------------------------------------------------------------

struct Ending {
  std::string name;
  bool largeHost;  // else a small one with a read-only dbgroup.cfg when `failing`
  bool failing;
  std::vector<std::string> arguments;
  std::function<void(ProgramInTerminal&)> end;  // brings the run to its end
  int status;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

std::vector<Ending> endings() {
  auto signalDuringPass = [](int signal) {
    return [signal](ProgramInTerminal& run) {
      ASSERT_TRUE(passUnderWay(run));
      run.session().signalCommand(signal);
    };
  };
  return {
      {"NormalEnd", true, false, {"/N"}, [](ProgramInTerminal&) {}, 0},
      {"Failure",
       false,
       true,
       {},
       [](ProgramInTerminal& run) {
         ASSERT_TRUE(run.session().waitForText("Hit any key to return to system"));
         ASSERT_TRUE(run.waitUntilReadingKey());
         run.session().sendKeys({"Space"});
       },
       75},
      {"Sigterm", true, false, {"/N"}, signalDuringPass(SIGTERM), 128 + SIGTERM},
      {"Sighup", true, false, {"/N"}, signalDuringPass(SIGHUP), 128 + SIGHUP},
  };
}

// Every other signal whose default action ends the process, sent in the
// middle of the pass: the fault signals, as a fault of the program's own
// would raise them, and a real-time one.
std::vector<Ending> signalEndings() {
  struct Named {
    const char* name;
    int signal;
  } signals[] = {{"Sigusr1", SIGUSR1},     {"Sigusr2", SIGUSR2},  {"Sigalrm", SIGALRM},
                 {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF},  {"Sigpwr", SIGPWR},
                 {"Sigxcpu", SIGXCPU},     {"Sigpoll", SIGPOLL},  {"Sigsys", SIGSYS},
                 {"Sigtrap", SIGTRAP},     {"Sigabrt", SIGABRT},  {"Sigsegv", SIGSEGV},
                 {"Sigbus", SIGBUS},       {"Sigfpe", SIGFPE},    {"Sigill", SIGILL},
                 {"Sigrtmin", SIGRTMIN},   {"Sigrtmax", SIGRTMAX}};
  std::vector<Ending> endings;
  for (const Named& named : signals) {
    int signal = named.signal;
    endings.push_back({named.name,
                       true,
                       false,
                       {"/N"},
                       // To the program alone: the shells around it would
                       // end by most of these too.
                       [signal](ProgramInTerminal& run) {
                         ASSERT_TRUE(passUnderWay(run));
                         ASSERT_GT(run.pid(), 0);
                         ::kill(run.pid(), signal);
                       },
                       128 + signal});
  }
  return endings;
}

class EndingTest : public TerminalTest,
                   public ::testing::WithParamInterface<std::tuple<Ending, TerminalProfile>> {};

TEST_P(EndingTest, LeavesTheTerminalAsItWasFound) {
  const auto& [ending, profile] = GetParam();
  if (ending.largeHost) {
    writeLargeHost(host.path());
  } else {
    writeHost(host.path(), {{'M', 1}}, {{"General", 1, 0}});
    fs::permissions(host / "dbgroup.cfg", fs::perms::owner_read);
  }
  auto& run = start({.profile = profile, .arguments = ending.arguments});
  START_OR_SKIP(run);
  ending.end(run);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run.session().waitForExit(std::chrono::seconds(60)), ending.status)
      << screenDump(run.session().screen());

  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_FALSE(run.session().alternateScreen());
  auto screen = run.session().screen();
  // The banner still stands, and the shell writes in its own colours where
  // the cursor, visible again, was left.
  ExpectedScreen banner = bannerScreen(cellsText(screen, 1, 68, 10), cellsText(screen, 2, 68, 8));
  EXPECT_TRUE(screenMatches(screen, banner, profile, 1, 12));
  auto prompt = findPrompt(screen);
  ASSERT_TRUE(prompt.has_value()) << screenDump(screen);
  for (int column = prompt->second; column < prompt->second + 7; ++column)
    EXPECT_EQ(penOf(screen.at(prompt->first, column)), ShownPen{}) << "column " << column;
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{prompt->first, prompt->second + 7, true}));
  if (ending.status == 0) {
    EXPECT_TRUE(screenMatches(screen, largeHostFinalScreen(screen), profile));
    EXPECT_TRUE(largeHostIsRenumbered(host.path()));
  }
  if (ending.status >= 128) {
    // Ended in the pass, on the progress rows.
    EXPECT_GE(prompt->first, 14);
    EXPECT_LE(prompt->first, 15);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Combine(::testing::ValuesIn(endings()),
                                            ::testing::Values(kXterm256, kXterm)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  profileName(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Signals, EndingTest,
                         ::testing::Combine(::testing::ValuesIn(signalEndings()),
                                            ::testing::Values(kXterm256)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" +
                                  profileName(std::get<1>(info.param));
                         });

// ---- options that touch nothing ----------------------------------------------------------

using OptionsInATerminalTest = TerminalTest;

TEST_F(OptionsInATerminalTest, HelpVersionAndAMistypedOptionLeaveTheTerminalAsItWas) {
  struct Case {
    const char* argument;
    int status;
    const char* shown;
  } cases[] = {{"--help", 0, "Usage: qwkassign"},
               {"--version", 0, "qwkassign " QWK_VERSION},
               {"--dryrun", 2, "unknown option '--dryrun'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    auto& run = start({.arguments = {c.argument}});
    START_OR_SKIP(run);
    ASSERT_EQ(run.session().waitForExit(), c.status);
    EXPECT_TRUE(run.session().waitForText(c.shown)) << screenDump(run.session().screen());
    EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
    EXPECT_TRUE(run.session().cursor().visible);
    EXPECT_FALSE(run.session().alternateScreen());
    EXPECT_TRUE(std::filesystem::is_empty(host.path())) << "a file was created";
  }
}

// ---- a hostile start ------------------------------------------------------------------

// The test's host made the large host, and renumbered (/N) in the terminal.
class LargeHostTest : public TerminalTest {
 protected:
  ProgramInTerminal& startRenumbering(RunOptions options = {}) {
    writeLargeHost(host.path());
    options.arguments = {"/N"};
    return start(options);
  }
};

using HostileStartTest = LargeHostTest;

// Started with standard output closed, the program runs as one whose output
// is redirected, and no byte of its log reaches the host files or the
// terminal, which takes no descriptor of the standard streams.
TEST_F(HostileStartTest, AClosedStandardOutputLeavesTheHostFilesAsANormalRunDoes) {
  auto& run = startRenumbering({.redirections = ">&-"});
  START_OR_SKIP(run);
  ASSERT_EQ(run.session().waitForExit(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(largeHostIsRenumbered(host.path()));
  EXPECT_EQ(readFile(host / "dbgroup.cfg"), groupFile(largeGroups()));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_EQ(screenDump(run.session().screen()).find("Assigning"), std::string::npos)
      << "log text reached the terminal";
}

// A record write beyond the file-size limit ends the run with its report,
// and the terminal is handed back as it was.
TEST_F(HostileStartTest, AFileSizeLimitEndsInDiskFullWithTheTerminalRestored) {
  std::vector<Database> databases;
  for (int d = 0; d < 200; ++d) databases.push_back({"DB" + std::to_string(d), 1, 0});
  writeHost(host.path(), {{'M', 1}}, databases);
  auto& run = start({.prelude = "ulimit -f 20"});
  START_OR_SKIP(run);
  ASSERT_TRUE(run.session().waitForText(test::reportLine("Disk full", "00B2")))
      << screenDump(run.session().screen());
  ASSERT_TRUE(run.waitUntilReadingKey());
  run.session().sendKeys({"Space"});
  ASSERT_EQ(run.session().waitForExit(std::chrono::seconds(30)), 61);
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_TRUE(run.session().cursor().visible);
}

// ---- while the run goes on ----------------------------------------------------------

using RunningTerminalTest = LargeHostTest;

// Keys typed during the run are not echoed on the drawing, and the whole
// line waits for the shell that reads after the run.
TEST_F(RunningTerminalTest, TypedKeysAreNotEchoedAndReachTheShellAfterwards) {
  auto& run = startRenumbering({.readLineAfter = true});
  START_OR_SKIP(run);
  ASSERT_TRUE(passUnderWay(run));
  tcflag_t during = run.localFlags();
  EXPECT_EQ(during & ECHO, 0u) << "echo is on during the run";
  EXPECT_NE(during & ICANON, 0u) << "typed keys wait as whole lines";
  EXPECT_FALSE(run.session().cursor().visible);
  run.session().typeText("typed ahead");
  run.session().sendKeys({"Enter"});
  ASSERT_FALSE(run.session().waitForText("PROMPT>", std::chrono::milliseconds(0)))
      << "the run ended before the keys could be typed";

  ASSERT_EQ(run.session().waitForExit(std::chrono::seconds(60)), 0)
      << screenDump(run.session().screen());
  auto screen = run.session().screen();
  // The shell read the line without echoing it again: it shows only in
  // the brackets, right after the prompt.
  ExpectedScreen expected = largeHostFinalScreen(screen);
  expected.put(18, 8, "[typed ahead]", std::nullopt);
  EXPECT_TRUE(screenMatches(screen, expected, kXterm256));
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_TRUE(largeHostIsRenumbered(host.path()));
}

// Ctrl-C during the run does nothing: the run completes, every database
// numbered, and no ^C shows.
TEST_F(RunningTerminalTest, CtrlCDoesNotStopTheRun) {
  auto& run = startRenumbering();
  START_OR_SKIP(run);
  ASSERT_TRUE(passUnderWay(run));
  run.session().sendKeys({"C-c"});
  ASSERT_FALSE(run.session().waitForText("PROMPT>", std::chrono::milliseconds(0)))
      << "the run ended before Ctrl-C could be typed";
  run.session().sendKeys({"C-c"});

  expectRenumberingCompleted(run, host.path());
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{18, 8, true}));
}

// Ctrl-Z under a job-control shell stops the run and hands the terminal
// back as it was found: modes, cursor, colours. What the shell writes
// meanwhile is drawn over when the run continues, and the run ends as it
// would have.
TEST_F(RunningTerminalTest, StopHandsTheTerminalBackAndContinueRedraws) {
  auto& run = startRenumbering({.jobControl = true});
  START_OR_SKIP(run);
  ASSERT_TRUE(passUnderWay(run));
  ASSERT_NE(run.ttyModes(), run.session().modesBefore()) << "the run's modes are its own";
  run.session().sendKeys({"C-z"});
  ASSERT_TRUE(run.session().waitForText("STOPPED>")) << screenDump(run.session().screen());
  ASSERT_EQ(run.processState(), 'T');

  EXPECT_EQ(run.ttyModes(), run.session().modesBefore());
  EXPECT_TRUE(run.session().cursor().visible);
  // The shell's prompt comes out in the terminal's own colours, at the
  // console's cursor on the progress rows.
  auto stopped = run.session().screen();
  auto prompt = findText(stopped, "STOPPED>");
  ASSERT_TRUE(prompt.has_value());
  EXPECT_TRUE(prompt->first == 14 || prompt->first == 15) << screenDump(stopped);
  for (int column = prompt->second; column < prompt->second + 8; ++column)
    EXPECT_EQ(penOf(stopped.at(prompt->first, column)), ShownPen{}) << screenDump(stopped);
  // Something the user runs meanwhile clears the screen.
  run.writeToTerminal("\x1b[H\x1b[2Jthe shell was here");
  ASSERT_TRUE(run.session().waitForText("the shell was here"));

  run.continueJob();
  expectRenumberingCompleted(run, host.path());
  EXPECT_EQ(run.session().cursor(), (TerminalCursor{18, 8, true}));
}

// With no job-control shell above it (the program started straight from a
// script or a terminal multiplexer) the system discards the stop: the run
// goes on as it was, with echo off and the cursor hidden, and keys typed
// after the Ctrl-Z do not show either.
TEST_F(RunningTerminalTest, StopThatTheSystemDiscardsLeavesTheRunAsItWas) {
  auto& run = startRenumbering();
  START_OR_SKIP(run);
  ASSERT_TRUE(passUnderWay(run));
  auto during = run.ttyModes();
  run.session().sendKeys({"C-z"});
  run.session().typeText("not echoed");
  ASSERT_FALSE(run.session().waitForText("PROMPT>", std::chrono::milliseconds(0)))
      << "the run ended before Ctrl-Z could be typed";
  EXPECT_NE(run.processState(), 'T');
  EXPECT_EQ(run.ttyModes(), during);

  expectRenumberingCompleted(run, host.path());
}

// A terminating signal while the terminal's output is suspended (Ctrl-S),
// with the run waiting in a write to it: the run ends all the same, without
// waiting for the output to be resumed, and its modes are given back, so
// that after Ctrl-Q the shell goes on with the terminal as it was found.
TEST_F(RunningTerminalTest, ASignalWhileTheOutputIsSuspendedEndsTheRunAtOnce) {
  auto& run = startRenumbering();
  START_OR_SKIP(run);
  ASSERT_TRUE(passUnderWay(run));
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  run.session().sendKeys({"C-s"});
  // Held in the write of a frame.
  ASSERT_TRUE(eventually([&] { return run.processState() == 'S'; }))
      << "the run did not wait for the suspended terminal";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGTERM);
  bool ended = eventually(
      [&] {
        char state = run.processState();
        return state == '\0' || state == 'Z';
      },
      std::chrono::seconds(10));
  run.session().sendKeys({"C-q"});
  EXPECT_TRUE(ended) << "the run waited for the output to be resumed";
  ASSERT_EQ(run.session().waitForExit(), 128 + SIGTERM);
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
}

// ---- the log held back --------------------------------------------------------------

// Where the log goes while the run has a terminal: into a file beside the
// drawn screen, or, on a terminal that cannot be drawn on, onto it as plain
// lines.
struct HeldLog {
  std::string name;
  TerminalProfile profile;
  bool intoFile;
};

void PrintTo(const HeldLog& held, std::ostream* out) { *out << held.name; }

class HeldLogTest : public LargeHostTest, public ::testing::WithParamInterface<HeldLog> {};

// The run held by strace just after its thousandth number is written, and
// ended there by SIGTERM: the log has every line up to that number's, and
// the terminal is as it was found.
TEST_P(HeldLogTest, ASignalWritesItOutBeforeTheTerminalIsHandedBack) {
  const HeldLog& held = GetParam();
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  TempDir capture;
  auto& run = startRenumbering(
      {.profile = held.profile,
       .redirections = held.intoFile ? ">" + shellQuote((capture / "log").string()) : "",
       // The writes to database.cfg alone: not those of the run's journal.
       .wrapper = "strace -D -qq -o /dev/null -P " + shellQuote((host / "database.cfg").string()) +
                  " -e inject=pwrite64:delay_exit=2000000:when=1000"});
  START_OR_SKIP(run);
  const auto numbers = largeHostRenumbered();
  const std::size_t thousandth =
      static_cast<std::size_t>(std::find(numbers.begin(), numbers.end(), 1000) - numbers.begin()) +
      1;
  ASSERT_TRUE(eventually([&] {
    Bytes file = readFile(host / "database.cfg");
    return file.size() >= thousandth * 131 && numberOf(file, thousandth) == 1000;
  })) << "the thousandth number was not written";
  ASSERT_GT(run.pid(), 0);
  ::kill(run.pid(), SIGTERM);
  ASSERT_EQ(run.session().waitForExit(), 128 + SIGTERM) << screenDump(run.session().screen());

  const std::string line =
      "Assigning Database " + std::to_string(thousandth) + " to QWK number 1000";
  if (held.intoFile) {
    Bytes bytes = readFile(capture / "log");
    const std::string log(bytes.begin(), bytes.end());
    for (int number = 1; number <= 1000; ++number)
      ASSERT_NE(log.find(" to QWK number " + std::to_string(number) + " "), std::string::npos)
          << "no line of number " << number;
    EXPECT_NE(log.find(line), std::string::npos);
  } else {
    // The last line of the log shown is that number's, the lines before it
    // each one of its own.
    auto rows = run.session().plainRows();
    auto last = std::find_if(rows.rbegin(), rows.rend(),
                             [](const std::string& row) { return row.starts_with("Assigning "); });
    ASSERT_NE(last, rows.rend()) << screenDump(run.session().screen());
    EXPECT_EQ(*last, line) << screenDump(run.session().screen());
    EXPECT_EQ(*std::next(last), "Assigning Database " + std::to_string(thousandth - kLargeGroups) +
                                    " to QWK number 999");
  }
  EXPECT_EQ(run.session().modesAfter(), run.session().modesBefore());
  EXPECT_TRUE(run.session().cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(Logs, HeldLogTest,
                         ::testing::Values(HeldLog{"IntoAFile", kXterm256, true},
                                           HeldLog{"OnADumbTerminal",
                                                   TerminalProfile{"dumb", 0, true}, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qwk::test
