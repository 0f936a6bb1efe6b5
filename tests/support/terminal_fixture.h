#pragma once
// What the terminal tests share: the built program started in tmux in a host
// directory, with its process id and the pane's terminal device at hand; the
// screen a run should leave, built cell by cell from the program's layout
// (not from its code), and compared with what tmux shows; and the hosts.
// Defined in terminal_fixture.cpp.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "progress/maker_lines.h"
#include "support/host_files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace qwk::test {

#define START_OR_SKIP(run) \
  if (!(run).started()) GTEST_SKIP() << (run).whyNotStarted()

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// ---- attributes as a terminal shows them -----------------------------------

// The PC's colours 0-7 (blue, green, red from bit 0) as the terminal's
// colour numbers (red, green, blue from bit 0).
int terminalColour(int pcColour);

// A terminal type and what the program can do on it.
struct TerminalProfile {
  std::string term;
  int colours = 8;               // 0: none, 8: bright shown bold, 16 or more
  bool bottomRightDrawn = true;  // false where writing the last cell scrolls
};

void PrintTo(const TerminalProfile& profile, std::ostream* out);

std::string profileName(const TerminalProfile& profile);

inline const TerminalProfile kXterm256{"xterm-256color", 256, true};
inline const TerminalProfile kXterm{"xterm", 8, true};

// What a cell in attribute `attribute` looks like on a terminal of
// `colours` colours.
struct ShownPen {
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const ShownPen&, const ShownPen&) = default;
};

ShownPen shownPen(std::optional<std::uint8_t> attribute, int colours);

ShownPen penOf(const TerminalCell& cell);

std::string describe(const ShownPen& pen);

// ---- the screen a run should leave ----------------------------------------------

struct ExpectedCell {
  std::string glyph = " ";                       // UTF-8
  std::optional<std::uint8_t> attribute = 0x07;  // none: the terminal's colours
};

std::size_t utf8Length(unsigned char lead);

std::string repeated(std::string_view glyph, int count);

class ExpectedScreen {
 public:
  // Light grey blanks on black everywhere: the program's cleared screen.
  ExpectedScreen() = default;

  // One cell per UTF-8 character, from (row, column) to the right.
  void put(int row, int column, std::string_view glyphs, std::optional<std::uint8_t> attribute) {
    for (std::size_t i = 0; i < glyphs.size();) {
      std::size_t length = utf8Length(static_cast<unsigned char>(glyphs[i]));
      if (column > kColumns) throw std::out_of_range("expected text runs past column 80");
      cell(row, column++) = ExpectedCell{std::string(glyphs.substr(i, length)), attribute};
      i += length;
    }
  }
  ExpectedCell& cell(int row, int column) {
    return cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
  }
  const ExpectedCell& cell(int row, int column) const {
    return cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
  }
  // The screen as a terminal shows it whose first row is row `top`: the
  // rows from `top` on moved up, cleared blanks below them.
  ExpectedScreen shownFrom(int top) const {
    ExpectedScreen shown;
    for (int row = top; row <= kRows; ++row)
      shown.cells_[static_cast<std::size_t>(row - top)] = cells_[static_cast<std::size_t>(row - 1)];
    return shown;
  }

 private:
  std::array<std::array<ExpectedCell, kColumns>, kRows> cells_{};
};

std::string screenDump(const TerminalScreen& screen);

// Every cell, characters and colours, of the pane's rows from `firstRow` to
// `lastRow` (0: its last). A pane of another size than the screen shows
// what fits of it from the top left, and blanks of its own colours beside.
::testing::AssertionResult screenMatches(const TerminalScreen& screen,
                                         const ExpectedScreen& expected,
                                         const TerminalProfile& profile, int firstRow = 1,
                                         int lastRow = 0);

// ---- the banner ------------------------------------------------------------------

inline constexpr std::string_view kTitle = "Norv QWK Assignment Utility 1.00d2";
inline const std::string kShade = "\u2591";  // code 176
inline const std::string kRule = "\u2500";   // code 196

// The contact bar's 77 columns: three fields, each between five blanks and
// followed by a light shade.
std::string contactBar();

std::string addressLine(const progress::maker::AddressLine& address);

// The banner on a cleared screen, with the date and time the run showed.
ExpectedScreen bannerScreen(const std::string& date, const std::string& time);

// The date (row 1) and time (row 2) from column 68, checked against the
// test's own clock read before and after the run.
struct BannerClock {
  std::string date;
  std::string time;
};

std::string localDate(std::time_t when);

int localSecondOfDay(std::time_t when);

std::string cellsText(const TerminalScreen& screen, int row, int column, int count);

BannerClock readBannerClock(const TerminalScreen& screen, std::time_t before, std::time_t after);

// ---- the program in a terminal ------------------------------------------------------

std::string shellQuote(std::string_view text);

template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Every member has its default, so that a test names only what it sets:
// start({.arguments = {"/N"}, .rows = 24}).
struct RunOptions {
  TerminalProfile profile = kXterm256;
  std::vector<std::string> arguments{};
  std::string environment{};   // assignments for the program alone, e.g. "LC_ALL=C"
  bool readLineAfter = false;  // the shell reads a line after the run and shows it in [ ]
  // The program runs as a job of a job-control shell, as from an
  // interactive one, so that Ctrl-Z stops it. While it is stopped the shell
  // writes "STOPPED>" and waits for continueJob(), then brings it back with
  // fg. Without job control the pane's processes form an orphaned process
  // group, whose stops the system discards.
  bool jobControl = false;
  std::string redirections{};  // for the program alone, e.g. ">&-"
  std::string prelude{};       // shell commands run just before it, e.g. "ulimit -f 20"
  int columns = kColumns;      // the pane's size
  int rows = kRows;
  // A command the program runs under that keeps its process id, e.g.
  // "strace -D ...".
  std::string wrapper = {};
};

// The program run in an 80 by 25 pane in the host directory, and after it
// the shell's own output: "PROMPT>" where the shell goes on, then (with
// readLineAfter) the line it reads, in brackets. The session's exit status
// is the program's.
class ProgramInTerminal {
 public:
  ProgramInTerminal(const std::filesystem::path& host, const RunOptions& options = {})
      : session_(command(options), sessionOptions(host, options)) {}

  bool started() const { return session_.started(); }
  const std::string& whyNotStarted() const { return session_.whyNotStarted(); }
  TmuxSession& session() { return session_; }

  // The program's process id, once it has started.
  pid_t pid() {
    auto file = scratch_ / "pid";
    std::string text;
    eventually([&] {
      std::ifstream in(file);
      return static_cast<bool>(std::getline(in, text)) && !text.empty();
    });
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

  // The process state letter from /proc (R, S, T, ...); 0 once it is gone.
  char processState() {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '\0' : stat[end + 2];
  }

  // The pane's terminal device.
  std::string ttyPath() {
    auto file = scratch_ / "tty";
    std::string path;
    eventually([&] {
      std::ifstream in(file);
      return static_cast<bool>(std::getline(in, path)) && !path.empty();
    });
    return path;
  }

  // The pane's terminal modes now, in the form of `stty -g`.
  std::string ttyModes() {
    std::string command = "stty -g -F " + shellQuote(ttyPath()) + " 2>/dev/null";
    std::string modes;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) modes += buffer;
      ::pclose(pipe);
    }
    while (!modes.empty() && (modes.back() == '\n' || modes.back() == ' ')) modes.pop_back();
    return modes;
  }

  // The pane's local mode flags now (ECHO, ICANON, ...).
  tcflag_t localFlags() {
    int fd = ::open(ttyPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios modes{};
    bool read = fd >= 0 && ::tcgetattr(fd, &modes) == 0;
    if (fd >= 0) ::close(fd);
    return read ? modes.c_lflag : tcflag_t{0};
  }

  // Bytes written to the pane's terminal as if by another program.
  void writeToTerminal(std::string_view bytes) {
    int fd = ::open(ttyPath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // Lets the job-control shell bring the stopped program back.
  void continueJob() { std::ofstream(scratch_ / "continue").put('\n'); }

  // Waits until the program reads the key of its key wait: the terminal is
  // then out of canonical mode. False if the program ends first.
  bool waitUntilReadingKey() {
    bool reading = false;
    eventually([&] {
      tcflag_t flags = localFlags();
      reading = flags != 0 && (flags & (ICANON | ISIG)) == 0;
      return reading || session_.waitForExit(std::chrono::milliseconds(0)).has_value();
    });
    return reading;
  }

 private:
  std::string command(const RunOptions& options) const {
    std::string program =
        (options.wrapper.empty() ? "" : options.wrapper + " ") + shellQuote(QWK_PROGRAM);
    for (const auto& argument : options.arguments) program += " " + shellQuote(argument);
    if (!options.redirections.empty()) program += " " + options.redirections;
    // The program runs under the id the wrapper shell wrote down.
    std::string run = (options.prelude.empty() ? "" : options.prelude + "; ") +
                      options.environment + (options.environment.empty() ? "" : " ") +
                      "sh -c 'echo $$ >\"$0\"; exec \"$@\"' " +
                      shellQuote((scratch_ / "pid").string()) + " " + program + "\n";
    // A run ended by a fault signal leaves no core file behind.
    std::string text = "ulimit -c 0\ntty >" + shellQuote((scratch_ / "tty").string()) + "\n";
    if (options.jobControl) {
      auto job = scratch_ / "job.sh";
      auto resume = shellQuote((scratch_ / "continue").string());
      // The shell's own notices go nowhere; the program's errors still go
      // to the terminal.
      run.insert(run.size() - 1, " 2>&3 3>&-");
      std::ofstream(job) << run << "status=$?\n"
                         << "while [ $status -eq 148 ]; do\n"  // stopped: 128 + SIGTSTP
                         << "  printf 'STOPPED>'\n"
                         << "  while [ ! -e " << resume << " ]; do sleep 0.02; done\n"
                         << "  rm -f " << resume << "\n"
                         << "  fg >/dev/null\n"
                         << "  status=$?\n"
                         << "done\n"
                         << "exit $status\n";
      text += "sh -m " + shellQuote(job.string()) + " 3>&2 2>/dev/null\n";
    } else {
      text += run;
    }
    text += "status=$?\n";
    text += "printf 'PROMPT>'\n";
    if (options.readLineAfter) text += "IFS= read -r line; printf '[%s]' \"$line\"\n";
    text += "exit $status";
    return text;
  }

  static TmuxOptions sessionOptions(const std::filesystem::path& host, const RunOptions& run) {
    TmuxOptions options;
    options.term = run.profile.term;
    options.directory = host.string();
    options.columns = run.columns;
    options.rows = run.rows;
    return options;
  }

  TempDir scratch_;  // before the session, which writes into it
  TmuxSession session_;
};

// A test of the program in a terminal: a host directory of the test's own,
// which the test writes, and the program started on it:
//   writeHost(host.path(), groups, databases);
//   auto& run = start({.arguments = {"/N"}});
//   START_OR_SKIP(run);
// A parameterised test derives from it and ::testing::WithParamInterface.
class TerminalTest : public ::testing::Test {
 protected:
  // The program started on the host in a new terminal; the test's earlier
  // run, if any, is ended first.
  ProgramInTerminal& start(const RunOptions& options = {}) {
    run_.reset();
    return run_.emplace(host.path(), options);
  }

  TempDir host;

 private:
  std::optional<ProgramInTerminal> run_;  // after the host, which it runs in
};

// Where a text of one-cell characters stands on the screen: row and
// column, or nothing.
std::optional<std::pair<int, int>> findText(const TerminalScreen& screen, std::string_view text);

std::optional<std::pair<int, int>> findPrompt(const TerminalScreen& screen);

// ---- hosts -------------------------------------------------------------------------

void writeHost(const std::filesystem::path& directory, const std::vector<Group>& groups,
               const std::vector<Database>& databases);

// A host whose pass lasts a while: 64 numbered groups and 20,000 databases,
// database n (from 1) named "Database n" in group (n - 1) mod 64 + 1. After
// each group come 160 numbered groups that no database belongs to: their
// walks show and write nothing, but they keep the pass going long enough
// for a test to act while it runs, whatever the member walks cost.
inline constexpr int kLargeGroups = 64;
inline constexpr int kLargeDatabases = 20000;
inline constexpr int kEmptyGroupsAfterEach = 160;
inline constexpr std::uint8_t kEmptyGroupId = 254;

std::vector<Group> largeGroups();

std::vector<Database> largeDatabases();

// The numbers a renumbering gives the large host: group by group, and
// within a group in the order of the file.
std::vector<std::int16_t> largeHostRenumbered();

// The last outcome of renumbering the large host: its last group's last
// database gets the last number.
std::string largeHostLastOutcome();

// The large host with every database numbered but the last of the last
// group ("Database 19968"), and the highest number 32767: the pass keeps
// numbers all the way and overflows at the very end.
void writeOverflowAtTheEndHost(const std::filesystem::path& directory);

// Whether database.cfg holds exactly the numbers of a renumbering.
::testing::AssertionResult largeHostIsRenumbered(const std::filesystem::path& host);

}  // namespace qwk::test
