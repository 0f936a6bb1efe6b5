#pragma once
// A real terminal for tests: a shell command run in a detached tmux session
// of a chosen size, its screen read back cell by cell with the colours, its
// cursor, keys typed into it, signals sent to it. Each session has a server
// of its own on a private socket, killed when the session goes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwk::test {

// Colour numbers as SGR gives them: 0-7 (30-37), 8-15 bright (90-97), an
// index of the 256-colour palette (38;5;n), or one of these.
constexpr int kDefaultColour = -1;
constexpr int kRgbColour = -2;

struct TerminalCell {
  std::string text = " ";  // the character, in UTF-8
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct TerminalScreen {
  int columns = 0;
  std::vector<std::vector<TerminalCell>> rows;

  const TerminalCell& at(int row, int column) const;  // from 1
  std::string text(int row) const;                    // every cell's character
};

// Reads the output of `capture-pane -p -e` (one line per row, each with its
// SGR sequences, attributes carrying on from row to row); cells never
// written are default blanks.
TerminalScreen parseCapture(std::string_view captured, int columns);

struct TerminalCursor {
  int row = 0;  // from 1
  int column = 0;
  bool visible = false;
  friend bool operator==(const TerminalCursor&, const TerminalCursor&) = default;
};

struct TmuxOptions {
  std::string term = "xterm-256color";  // empty: no TERM at all
  std::string directory;                // the command's; empty: the test's own
  int columns = 80;
  int rows = 25;
};

class TmuxSession {
 public:
  // Starts `command` (shell text, run by /bin/sh with LANG=C.UTF-8) in a
  // new session. Signals that the test sends to the command's process group
  // do not end the shell around it.
  explicit TmuxSession(const std::string& command, const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux started; false where it cannot run here, and then why:
  // for a test to give as the reason it is skipped.
  bool started() const { return started_; }
  const std::string& whyNotStarted() const { return whyNotStarted_; }

  // The command's exit status once it has ended (128 + n after signal n),
  // or nothing if it is still running when the timeout passes. The screen
  // stays as the command left it.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Whether `text` appears on the screen within the timeout.
  bool waitForText(std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

  std::vector<std::string> plainRows();  // the characters only, trailing blanks cut
  TerminalScreen screen();               // characters and colours, every row
  TerminalCursor cursor();
  bool alternateScreen();

  void sendKeys(const std::vector<std::string>& keys);  // tmux key names: "Enter", "C-z"
  void typeText(std::string_view text);                 // typed as it is
  void signalCommand(int signal);                       // to the pane's process group
  // The window's new size, as when the user resizes it: the command is sent
  // SIGWINCH.
  void resize(int columns, int rows);

  // The terminal modes (`stty -g`) just before the command and just after.
  std::string modesBefore() const;
  std::string modesAfter() const;

 private:
  std::string tmux(const std::vector<std::string>& arguments);

  std::string socket_;  // the private server's
  std::string stateDirectory_;
  int columns_;
  int rows_;
  bool started_ = false;
  std::string whyNotStarted_;
};

}  // namespace qwk::test
