#pragma once
// What the POSIX terminal, its display and the run settings share, private
// to the platform: the terminal's state, which the signal handlers read too,
// and the async-signal-safe calls that touch it.

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/display.h"
#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

inline constexpr std::size_t kRestoreCapacity = 256;
inline constexpr std::size_t kHideCursorCapacity = 64;

struct HostTerminal::State {
  bool stdoutTty = false;
  bool stdinTty = false;
  bool displaySought = false;  // the display's terminal looked for (display())
  int displayFd = -1;
  bool ownsDisplayFd = false;
  // The display's terminal opened once more, non-blocking, for the signal
  // handlers alone: a handler must end the process even when the terminal's
  // output is suspended (Ctrl-S), and the flag is never set on the open file
  // the shell shares. -1 when it could not be opened: the handlers then
  // write nothing.
  int handlerFd = -1;
  // The locale's character set, asked for only once something is shown on a
  // terminal (loading the locale costs a redirected run more than it needs).
  bool utf8 = false;
  bool utf8Known = false;
  int stdoutError = 0;  // the errno of the first failed write to standard output

  // Read by the signal handlers.
  // The bytes held back for standard output, and where and how they go:
  // standard output itself when it is a file, else the same file opened
  // again non-blocking (-1 when it could not be: standard output is then
  // written as it is, and the handlers do not wait on it); shown as their
  // glyphs on a terminal, of which the first held byte's first
  // `glyphBytesOut` bytes are out already.
  std::atomic<PendingOutput*> pending{nullptr};
  bool pendingToFile = false;
  int pendingFd = -1;
  bool pendingShown = false;
  std::atomic<std::size_t> glyphBytesOut{0};
  char restore[kRestoreCapacity] = {};
  volatile sig_atomic_t restoreLength = 0;
  char hideCursor[kHideCursorCapacity] = {};
  std::size_t hideCursorLength = 0;
  volatile sig_atomic_t redrawRequested = 0;
  volatile sig_atomic_t resized = 0;
  termios found{};  // the display's modes when the run began
  volatile sig_atomic_t haveFound = 0;
  termios atStop{};  // the modes in force when the process stopped
  volatile sig_atomic_t haveAtStop = 0;
};

using TerminalState = HostTerminal::State;

// ---- async-signal-safe (terminal-posix.cpp) ------------------------------------

// For the signal handlers: writes what `fd` takes within a short time and
// gives up on the rest, so that a terminal that does not read never holds
// the process.
void writeWithoutWaiting(int fd, const char* data, std::size_t size);
// The modes of a terminal are changed only by its foreground process group:
// from the background they belong to the shell.
bool inForeground(int fd);
// The run's modes: typed keys are not echoed, and Ctrl-C, which does nothing
// during the run, flushes neither a frame on its way nor the keys typed
// ahead. Input stays canonical, so what was typed waits for the shell.
termios quietModes(termios modes);
// The restore sequence: from the signal handlers without waiting, and at
// the end of a run in full.
void writeRestoreFromHandler(const TerminalState& state);
// The bytes held back for standard output, from the signal handlers.
void writePendingFromHandler(const TerminalState& state);
void writeRestore(const TerminalState& state);
void giveBackModes(TerminalState& state, const termios& modes);

// Blocks the signals whose handlers read the state while it changes
// (run_settings-posix.cpp).
class SignalBlock {
 public:
  SignalBlock();
  // With the set of handled signals made already.
  explicit SignalBlock(const sigset_t& handled);
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_{};
};

// ---- what the display asks of the terminal (terminal-posix.cpp) ----------------

void writeDisplay(TerminalState& state, std::string_view bytes);  // all of it
// The bytes the signal handlers send: on a stop or a terminating signal (the
// terminal handed back), and on a continue (the cursor hidden again).
void setRestoreSequence(TerminalState& state, std::string_view bytes);
void setResumeSequence(TerminalState& state, std::string_view bytes);
// True once after the process was continued from a stop.
bool takeRedrawRequest(TerminalState& state);
// True once after the terminal's size changed.
bool takeResize(TerminalState& state);

// The display on the terminal of `state.displayFd` (display-posix.cpp), drawn
// with the control sequences terminfo has for terminal type `term`; nothing
// when that type cannot be drawn on.
std::unique_ptr<Display> openTerminalDisplay(TerminalState& state, const char* term, bool utf8);

}  // namespace qwk::platform
