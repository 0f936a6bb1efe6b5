/*
 * Runs a shell command in a tmux server of its own and reads back what the pane shows. The
 * constructor writes a script around the command and starts it in a detached session; later
 * questions and keys go to that server as separate tmux client runs over the same socket. Results
 * that tmux does not report come through files in the state directory: the terminal modes before
 * and after, and an exit status whose appearance marks the end of the command. Captured screens
 * are parsed into cells by a pen that follows the colour codes.
 */
#include "support/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/state_home.h"

extern char** environ;

namespace qwk::test {

namespace {

// Found on the PATH when a session starts, so that the terminal tests are
// built and listed whether tmux is installed or not, and skipped without it.
constexpr const char* kTmux = "tmux";

// Single quotes keep everything literal except a single quote itself, which closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty text becomes '',
// still one argument.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Our environment for tmux: a UTF-8 locale, a plain shell, and nothing
// that ties it to a tmux the tests may themselves run in.
std::vector<std::string> toolEnvironment() {
  (void)testStateHome();  // the program's journals go there
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    auto name = variable.substr(0, variable.find('='));
    // LC_ALL and LC_CTYPE take precedence over LANG, so they have to go for the LANG added below
    // to decide the character set.
    if (name == "LANG" || name == "LC_ALL" || name == "LC_CTYPE" || name == "SHELL" ||
        name == "TMUX" || name == "TMUX_PANE")
      continue;
    environment.emplace_back(variable);
  }
  environment.emplace_back("LANG=C.UTF-8");
  environment.emplace_back("SHELL=/bin/sh");
  return environment;
}

// The status stays -1 when the program never started and is also -1 when a signal ended it;
// spawnError tells the two apart.
struct ToolRun {
  int status = -1;
  int spawnError = 0;  // why the program could not be started, as errno
  std::string output;
};

// Runs a program with standard input from /dev/null and collects its
// standard output.
ToolRun runTool(const std::vector<std::string>& arguments) {
  int pipe[2];
  // Close-on-exec keeps both pipe ends out of the child; only the duplicate made on descriptor 1
  // stays open there.
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);

  std::vector<char*> argv;
  // The pointers borrow from the caller's strings, and those in envp from the local environment,
  // so both vectors must stay unchanged until the spawn returns.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  auto environment = toolEnvironment();
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t child = -1;
  // posix_spawnp returns the error number instead of setting errno; ENOENT here means that the
  // name was not found on the PATH.
  int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  ToolRun run;
  if (spawned != 0) {
    ::close(pipe[0]);
    run.spawnError = spawned;
    return run;
  }
  char buffer[4096];
  for (;;) {
    // Output is drained before waiting, since a child blocked on a full pipe would never exit. End
    // of file can arrive only because our own copy of the write end is already closed.
    ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

template <typename Ready>
bool poll(std::chrono::milliseconds timeout, Ready ready) {
  // The condition is asked before the deadline is checked, so a timeout of zero still asks exactly
  // once.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- reading SGR ----------------------------------------------------------

void applySgr(TerminalCell& pen, const std::vector<int>& codes) {
  // A sequence without parameters, ESC [ m, means the same as code 0: back to the defaults.
  if (codes.empty()) {
    pen = TerminalCell{};
    return;
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    // Reads the colour after 38 or 48 and moves i past what it used. With 38;5;196;1, i goes from
    // 0 to 2, the foreground becomes 196, and the loop continues at the 1 for bold. Without the
    // skip the 5 would be taken for blink. Direct RGB values are not kept, only the fact that
    // there was one.
    auto extended = [&](int& colour) {
      if (i + 1 < codes.size() && codes[i + 1] == 5 && i + 2 < codes.size()) {
        colour = codes[i + 2];
        i += 2;
      } else if (i + 1 < codes.size() && codes[i + 1] == 2) {
        colour = kRgbColour;
        i += 4;
      }
    };
    if (code == 0) {
      pen = TerminalCell{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 5) {
      pen.blink = true;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 27) {
      pen.reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = code - 30;
    } else if (code == 38) {
      extended(pen.foreground);
    } else if (code == 39) {
      pen.foreground = kDefaultColour;
    } else if (code >= 40 && code <= 47) {
      pen.background = code - 40;
    } else if (code == 48) {
      extended(pen.background);
    } else if (code == 49) {
      pen.background = kDefaultColour;
    } else if (code >= 90 && code <= 97) {
      // Bright colours follow the eight normal ones, as in the 256-colour numbering: 91 becomes 9,
      // just as 38;5;9 does.
      pen.foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      pen.background = code - 100 + 8;
    }
  }
}

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// ---- TerminalScreen ---------------------------------------------------------

const TerminalCell& TerminalScreen::at(int row, int column) const {
  // Rows and columns count from 1. A position outside the screen throws std::out_of_range, and so
  // does 0, which wraps to a huge index.
  return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

// A cell can hold several bytes, so an offset in this string is not a column number.
std::string TerminalScreen::text(int row) const {
  std::string line;
  for (const auto& cell : rows.at(static_cast<std::size_t>(row - 1))) line += cell.text;
  return line;
}

TerminalScreen parseCapture(std::string_view captured, int columns) {
  TerminalScreen screen;
  screen.columns = columns;
  // The pen outlives the row: a colour set on one line still holds on the next until a code
  // changes it.
  TerminalCell pen;
  std::vector<TerminalCell> row;
  auto endRow = [&] {
    // Short rows are filled with default cells, not with the pen's colours, and longer ones are
    // cut, so that each row has exactly the asked width.
    row.resize(static_cast<std::size_t>(columns));
    screen.rows.push_back(std::move(row));
    row.clear();
  };
  std::size_t i = 0;
  while (i < captured.size()) {
    char c = captured[i];
    if (c == '\n') {
      endRow();
      ++i;
    } else if (c == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
      // CSI: parameters, then a final byte; only SGR (m) matters here.
      std::size_t end = i + 2;
      while (end < captured.size() && (captured[end] < 0x40 || captured[end] > 0x7E)) ++end;
      if (end < captured.size() && captured[end] == 'm') {
        std::vector<int> codes;
        std::string_view parameters = captured.substr(i + 2, end - i - 2);
        std::size_t start = 0;
        // Empty fields count as 0, a trailing one too, which is why start may equal the size: "1;"
        // gives 1 and 0. Wholly empty parameters give no codes at all.
        while (start <= parameters.size() && !parameters.empty()) {
          auto stop = parameters.find_first_of(";:", start);
          auto field = parameters.substr(
              start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
          codes.push_back(field.empty() ? 0 : std::atoi(std::string(field).c_str()));
          if (stop == std::string_view::npos) break;
          start = stop + 1;
        }
        applySgr(pen, codes);
      }
      i = end + 1;
    } else if (c == '\x1b') {
      i += 2;  // another escape: not a cell
    } else {
      // A character cut off by the end of the capture takes just the bytes that are left.
      std::size_t length = std::min(utf8Length(static_cast<unsigned char>(c)), captured.size() - i);
      TerminalCell cell = pen;
      cell.text = std::string(captured.substr(i, length));
      row.push_back(std::move(cell));
      i += length;
    }
  }
  // A last line without its newline still counts as a row; a capture ending in a newline adds
  // none.
  if (!row.empty()) endRow();
  return screen;
}

// ---- TmuxSession --------------------------------------------------------------

TmuxSession::TmuxSession(const std::string& command, const TmuxOptions& options)
    : columns_(options.columns), rows_(options.rows) {
  // mkdtemp replaces the X's in place, so the string holds the real directory name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "qwk-tmux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  stateDirectory_ = pattern;
  std::filesystem::path state = stateDirectory_;
  // The server's socket lives and goes with the session's directory.
  socket_ = (state / "socket").string();

  // The shell around the command ignores the signals a test sends, records
  // the terminal's modes and the exit status, then keeps the pane as it is.
  std::string script;
  // The trap runs a no-op instead of being empty: programs inherit an empty trap as an ignored
  // signal, but get the default back for a caught one. A subshell resets caught signals as well,
  // hence the second trap inside it.
  script += "trap : INT QUIT TERM HUP TSTP\n";
  if (!options.directory.empty()) script += "cd " + shellQuote(options.directory) + " || exit 1\n";
  if (options.term.empty()) script += "unset TERM\n";
  else script += "TERM=" + shellQuote(options.term) + "; export TERM\n";
  script += "LANG=C.UTF-8; export LANG; unset LC_ALL LC_CTYPE\n";
  script += "stty -g >" + shellQuote((state / "modes.before").string()) + " 2>/dev/null\n";
  // In a subshell of its own, so `exit` and `exec` end only the command.
  // The subshell ignores the signals too; what it runs finds them at their
  // defaults.
  script += "(\ntrap : INT QUIT TERM HUP TSTP\n" + command + "\n)\n";
  // Taken at once, because the stty below would overwrite $?.
  script += "status=$?\n";
  script += "stty -g >" + shellQuote((state / "modes.after").string()) + " 2>/dev/null\n";
  // The status is written under another name and then renamed, so waitForExit, which checks only
  // that the file exists, cannot read it half written. The modes come first, so they are complete
  // once the status is there.
  script += "echo $status >" + shellQuote((state / "status.part").string()) + "\n";
  script += "mv " + shellQuote((state / "status.part").string()) + " " +
            shellQuote((state / "status").string()) + "\n";
  // The pane must keep a live process, or the session would end and its screen could no longer be
  // captured.
  script += "exec sleep 3600\n";
  writeFile(state / "run.sh", script);

  // The empty configuration keeps a user's tmux settings out. With exec the script's shell takes
  // over the pane's first process, whose id signalCommand asks for.
  auto run = runTool({kTmux, "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "qwk",
                      "-x", std::to_string(options.columns), "-y", std::to_string(options.rows),
                      "exec /bin/sh " + shellQuote((state / "run.sh").string())});
  started_ = run.status == 0;
  if (run.spawnError == ENOENT) whyNotStarted_ = "tmux is not installed (no tmux on the PATH)";
  else if (run.spawnError != 0)
    whyNotStarted_ = std::string("tmux cannot be started: ") + std::strerror(run.spawnError);
  else if (!started_)
    whyNotStarted_ = "tmux did not start (exit status " + std::to_string(run.status) + ")";
}

TmuxSession::~TmuxSession() {
  // The server goes first, while its socket still exists to reach it. Removal errors go into an
  // error code, since a destructor should not throw.
  if (started_) runTool({kTmux, "-S", socket_, "kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(stateDirectory_, ignored);
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{kTmux, "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runTool(command).output;
}

// Nothing is returned both on a timeout and when the session never started.
std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  auto status = std::filesystem::path(stateDirectory_) / "status";
  if (!started_ || !poll(timeout, [&] { return std::filesystem::exists(status); }))
    return std::nullopt;
  return std::atoi(readFile(status).c_str());
}

// The text must stand within one row; text wrapped across two is not found.
bool TmuxSession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return started_ && poll(timeout, [&] {
           for (const auto& row : plainRows())
             if (row.find(text) != std::string::npos) return true;
           return false;
         });
}

std::vector<std::string> TmuxSession::plainRows() {
  std::vector<std::string> rows;
  std::istringstream captured(tmux({"capture-pane", "-p", "-t", "qwk"}));
  for (std::string line; std::getline(captured, line);) rows.push_back(line);
  return rows;
}

TerminalScreen TmuxSession::screen() {
  // -e adds the colour codes and -N keeps trailing blanks, whose background colours would
  // otherwise be lost.
  auto screen = parseCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "qwk"}), columns_);
  // Every row of the pane, the blank ones at the bottom too.
  screen.rows.resize(static_cast<std::size_t>(rows_),
                     std::vector<TerminalCell>(static_cast<std::size_t>(columns_)));
  return screen;
}

TerminalCursor TmuxSession::cursor() {
  std::istringstream fields(
      tmux({"display-message", "-p", "-t", "qwk", "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
  TerminalCursor cursor;
  int visible = 0;
  fields >> cursor.column >> cursor.row >> visible;
  // tmux counts from 0 and the cells from 1: "0 24 1" becomes column 1, row 25, visible.
  ++cursor.column;
  ++cursor.row;
  cursor.visible = visible != 0;
  return cursor;
}

bool TmuxSession::alternateScreen() {
  return trimmed(tmux({"display-message", "-p", "-t", "qwk", "#{alternate_on}"})) == "1";
}

// Arguments may be tmux key names such as Enter or C-c; typeText sends such words letter by
// letter.
void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", "qwk"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

void TmuxSession::typeText(std::string_view text) {
  tmux({"send-keys", "-t", "qwk", "-l", std::string(text)});
}

void TmuxSession::signalCommand(int signal) {
  int group = std::atoi(tmux({"display-message", "-p", "-t", "qwk", "#{pane_pid}"}).c_str());
  // The pane's first process leads its process group, so the negative id reaches the whole group.
  // Failed output parses as 0, which would signal the tests' own group, and -1 would mean every
  // process; the check excludes both.
  if (group > 1) ::kill(-group, signal);
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", "qwk", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  // screen() sizes its rows and columns by these, so they must follow the pane.
  columns_ = columns;
  rows_ = rows;
}

std::string TmuxSession::modesBefore() const {
  return trimmed(readFile(std::filesystem::path(stateDirectory_) / "modes.before"));
}

std::string TmuxSession::modesAfter() const {
  return trimmed(readFile(std::filesystem::path(stateDirectory_) / "modes.after"));
}

}  // namespace qwk::test
