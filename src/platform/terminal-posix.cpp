// The terminal on POSIX systems. The display's terminal is found once, at
// start: standard output when it is a terminal, else the controlling
// terminal; the drawing on it is display-posix.cpp's. The run settings keep
// the terminal's modes and the signal handlers that hand the terminal back
// when the process is stopped or ended; everything those handlers touch is
// plain bytes and flags, so they only make async-signal-safe calls.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal-posix.h"

namespace qwk::platform {

namespace {

constexpr std::size_t kRestoreCapacity = 256;
constexpr std::size_t kHideCursorCapacity = 64;

}  // namespace

struct PosixTerminal::State {
  bool stdoutTty = false;
  bool stdinTty = false;
  int displayFd = -1;
  bool ownsDisplayFd = false;
  bool utf8 = false;  // the locale's character set

  // Read by the signal handlers.
  char restore[kRestoreCapacity] = {};
  volatile sig_atomic_t restoreLength = 0;
  char hideCursor[kHideCursorCapacity] = {};
  std::size_t hideCursorLength = 0;
  volatile sig_atomic_t redrawRequested = 0;
  volatile sig_atomic_t resized = 0;
  termios found{};                  // the display's modes when the run began
  volatile sig_atomic_t haveFound = 0;
  termios atStop{};                 // the modes in force when the process stopped
  volatile sig_atomic_t haveAtStop = 0;
};

namespace {

using State = PosixTerminal::State;

// ---- async-signal-safe helpers -------------------------------------------

// Writes all of `bytes`, waiting when the descriptor was left non-blocking;
// gives up quietly on any other failure.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      int waited = ::poll(&ready, 1, 1000);
      // A signal (a change of size, say) ends the wait early: wait again.
      if (waited < 0 && errno == EINTR) continue;
      if (waited <= 0) return;
    } else {
      return;
    }
  }
}

// The modes of a terminal are changed only by its foreground process group:
// from the background they belong to the shell.
bool inForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

// The run's modes: typed keys are not echoed, and Ctrl-C, which does nothing
// during the run, flushes neither a frame on its way nor the keys typed
// ahead. Input stays canonical, so what was typed waits for the shell.
termios quietModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  return modes;
}

void writeRestore(const State& state) {
  if (state.displayFd >= 0 && state.restoreLength > 0)
    writeAll(state.displayFd, state.restore, static_cast<std::size_t>(state.restoreLength));
}

void giveBackModes(State& state, const termios& modes) {
  if (state.displayFd >= 0 && state.haveFound && inForeground(state.displayFd))
    ::tcsetattr(state.displayFd, TCSANOW, &modes);
}

// The signals whose default action ends the process. Each restores the
// terminal first and then ends the process by the same signal, the faults
// of the program itself included. SIGINT and SIGQUIT do nothing during the
// run, SIGPIPE and SIGXFSZ are ignored so that the write fails instead.
constexpr int kTerminatingSignals[] = {
    SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGSYS,  SIGTRAP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
};
constexpr std::size_t kFixedTerminating = std::size(kTerminatingSignals);

// The real-time signals end the process too; how many there are is known
// only at run time.
int realTimeSignalCount() {
#ifdef SIGRTMIN
  return SIGRTMAX - SIGRTMIN + 1;
#else
  return 0;
#endif
}

int realTimeSignal(int index) {
#ifdef SIGRTMIN
  return SIGRTMIN + index;
#else
  return index;
#endif
}

// The signals whose handlers touch the terminal, and the ones that would
// stop the process for touching it from the background.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  for (int i = 0; i < realTimeSignalCount(); ++i) sigaddset(&set, realTimeSignal(i));
  for (int signal : {SIGTSTP, SIGCONT, SIGTTOU, SIGTTIN}) sigaddset(&set, signal);
  return set;
}

class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set = handledSignals();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_{};
};

std::atomic<State*> activeState{nullptr};
static_assert(std::atomic<State*>::is_always_lock_free);

void setAction(int signal, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handledSignals();
  // On the alternate stack, so that a fault from running out of stack can
  // still hand the terminal back.
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  ::sigaction(signal, &action, old);
}

// Deliver `signal` once more with its default action.
void raiseWithDefault(int signal) {
  setAction(signal, SIG_DFL);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Every terminating signal: the terminal as it was found, then the ending
// the signal asked for. A fault raised again this way ends the process as
// the fault itself would have.
void onTerminate(int signal) {
  if (State* state = activeState.load()) {
    writeRestore(*state);
    giveBackModes(*state, state->found);
  }
  raiseWithDefault(signal);
}

void onContinue(int);

// SIGTSTP: the terminal as it was found while the process is stopped.
void onStop(int signal) {
  int savedErrno = errno;
  State* state = activeState.load();
  if (state && state->displayFd >= 0 && state->haveFound && inForeground(state->displayFd)) {
    if (::tcgetattr(state->displayFd, &state->atStop) == 0) state->haveAtStop = 1;
  }
  if (state) {
    writeRestore(*state);
    giveBackModes(*state, state->found);
  }
  raiseWithDefault(signal);
  // Continued; or never stopped: the system discards the stop of a process
  // group that no job-control shell looks after (an orphaned one), and then
  // no SIGCONT comes to take the run's modes back up.
  setAction(SIGTSTP, onStop);
  sigset_t pending;
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) != 1) onContinue(SIGCONT);
  errno = savedErrno;
}

// SIGCONT: the run's modes again, the cursor hidden again, and the display
// drawn whole, since the shell has written on it meanwhile.
void onContinue(int) {
  int savedErrno = errno;
  State* state = activeState.load();
  if (state) {
    state->redrawRequested = 1;
    int fd = state->displayFd;
    if (fd >= 0 && state->haveFound && inForeground(fd)) {
      if (state->haveAtStop) {
        ::tcsetattr(fd, TCSANOW, &state->atStop);
        state->haveAtStop = 0;
      } else {
        termios modes{};
        if (::tcgetattr(fd, &modes) == 0) {
          termios quiet = quietModes(modes);
          ::tcsetattr(fd, TCSANOW, &quiet);
        }
      }
    }
    if (fd >= 0 && state->restoreLength > 0) writeAll(fd, state->hideCursor, state->hideCursorLength);
  }
  errno = savedErrno;
}

// SIGWINCH: only noted; the next frame reads the new size and draws whole.
void onResize(int) {
  if (State* state = activeState.load()) state->resized = 1;
}

bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    std::string codeset = ::nl_langinfo(CODESET);
    std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    utf8 = codeset == "utf-8" || codeset == "utf8";
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// Puts a terminal's modes back when it goes out of scope.
class ModesGuard {
 public:
  explicit ModesGuard(int fd) : fd_(fd), saved_(::tcgetattr(fd, &modes_) == 0) {}
  ~ModesGuard() {
    if (saved_) ::tcsetattr(fd_, TCSANOW, &modes_);
  }
  ModesGuard(const ModesGuard&) = delete;
  ModesGuard& operator=(const ModesGuard&) = delete;
  bool saved() const { return saved_; }
  const termios& modes() const { return modes_; }

 private:
  int fd_;
  termios modes_{};
  bool saved_;
};

}  // namespace

// ---- PosixTerminal ----------------------------------------------------------

PosixTerminal::PosixTerminal() : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.stdoutTty = ::isatty(STDOUT_FILENO) == 1;
  state.stdinTty = ::isatty(STDIN_FILENO) == 1;
  state.utf8 = localeIsUtf8();

  const char* term = std::getenv("TERM");
  bool drawable = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  if (drawable) {
    if (state.stdoutTty) {
      state.displayFd = STDOUT_FILENO;
    } else {
      state.displayFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      state.ownsDisplayFd = state.displayFd >= 0;
    }
  }
  if (state.displayFd >= 0) {
    display_ = openTerminalDisplay(*this, term, state.utf8);
    if (display_ == nullptr) {
      if (state.ownsDisplayFd) ::close(state.displayFd);
      state.displayFd = -1;
      state.ownsDisplayFd = false;
    }
  }
}

PosixTerminal::~PosixTerminal() {
  display_.reset();
  if (state_->ownsDisplayFd) ::close(state_->displayFd);
}

bool PosixTerminal::stdoutIsConsole() { return state_->stdoutTty; }
bool PosixTerminal::textIsUtf8() { return state_->utf8; }
bool PosixTerminal::stdinIsConsole() { return state_->stdinTty; }
Display* PosixTerminal::display() { return display_.get(); }

// A terminal of any size is drawn on as the 80 by 25 colour display the
// program was made for.
DisplayGeometry PosixTerminal::geometry() { return DisplayGeometry{}; }

int PosixTerminal::displayFd() const { return state_->displayFd; }

void PosixTerminal::writeDisplay(std::string_view bytes) {
  if (state_->displayFd >= 0) writeAll(state_->displayFd, bytes.data(), bytes.size());
}

void PosixTerminal::setRestoreSequence(std::string_view bytes) {
  State& state = *state_;
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  if (static_cast<std::size_t>(state.restoreLength) == length &&
      std::memcmp(state.restore, bytes.data(), length) == 0)
    return;
  SignalBlock block;
  std::memcpy(state.restore, bytes.data(), length);
  state.restoreLength = static_cast<sig_atomic_t>(length);
}

// Set once, before the run settings install the handlers that read it.
void PosixTerminal::setResumeSequence(std::string_view bytes) {
  State& state = *state_;
  state.hideCursorLength = std::min(bytes.size(), kHideCursorCapacity);
  std::memcpy(state.hideCursor, bytes.data(), state.hideCursorLength);
}

bool PosixTerminal::takeRedrawRequest() {
  if (state_->redrawRequested == 0) return false;
  state_->redrawRequested = 0;
  return true;
}

bool PosixTerminal::takeResize() {
  if (state_->resized == 0) return false;
  state_->resized = 0;
  return true;
}

void PosixTerminal::bell() {
  if (state_->displayFd >= 0) writeAll(state_->displayFd, "\a", 1);
}

void PosixTerminal::writeStdout(std::string_view bytes) {
  if (state_->stdoutTty) {
    std::string lines = cp437Lines(bytes, state_->utf8);
    writeAll(STDOUT_FILENO, lines.data(), lines.size());
  } else {
    writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
  }
}

void PosixTerminal::writeText(std::string_view text) {
  writeAll(STDOUT_FILENO, text.data(), text.size());
}

void PosixTerminal::discardTypeahead() {
  if (state_->stdinTty) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::pause() {
  timespec left{0, 100'000'000};
  while (::nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

void PosixTerminal::readKey() {
  ModesGuard guard(STDIN_FILENO);
  if (guard.saved()) {
    // Every key counts, Ctrl-C and the other special keys included.
    termios keys = guard.modes();
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  // One read takes the whole of a key that sends several bytes (an arrow,
  // a function key), so none of it is left for the shell.
  char key[32];
  while (::read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
  }
}

// ---- PosixRunSettings -------------------------------------------------------

struct PosixRunSettings::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
  struct sigaction brokenPipe {};
  struct sigaction fileTooLarge {};
  struct sigaction stop {};
  struct sigaction resume {};
  struct sigaction resize {};
  bool stopHandled = false;
  // The terminating signals: the fixed ones, then the real-time ones.
  std::vector<struct sigaction> terminating;
  std::vector<bool> terminatingHandled;
  stack_t alternateStack{};
  bool alternateStackSet = false;
};

namespace {

// Room for the handlers to run when the program's own stack is exhausted.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char alternateStackMemory[kAlternateStackSize];

}  // namespace

PosixRunSettings::PosixRunSettings(PosixTerminal& terminal)
    : terminal_(&terminal), saved_(std::make_unique<Saved>()) {}

PosixRunSettings::~PosixRunSettings() { putBack(); }

namespace {

// Installs `handler` unless the signal was found ignored, which the user
// (nohup, a shell without job control) meant to last.
bool handleUnlessIgnored(int signal, void (*handler)(int), struct sigaction& old) {
  ::sigaction(signal, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return false;
  setAction(signal, handler);
  return true;
}

}  // namespace

void PosixRunSettings::takeOver() {
  if (takenOver_) return;
  State& state = terminal_->state();
  Saved& saved = *saved_;
  SignalBlock block;

  setAction(SIGINT, SIG_IGN, &saved.interrupt);
  setAction(SIGQUIT, SIG_IGN, &saved.quit);
  setAction(SIGPIPE, SIG_IGN, &saved.brokenPipe);

  int fd = state.displayFd;
  state.haveAtStop = 0;
  if (fd >= 0 && ::tcgetattr(fd, &state.found) == 0) {
    state.haveFound = 1;
    if (inForeground(fd)) {
      termios quiet = quietModes(state.found);
      ::tcsetattr(fd, TCSANOW, &quiet);
    }
  }

  activeState.store(&state);
  stack_t stack{};
  stack.ss_sp = alternateStackMemory;
  stack.ss_size = kAlternateStackSize;
  saved.alternateStackSet = ::sigaltstack(&stack, &saved.alternateStack) == 0;
  const std::size_t count = kFixedTerminating + static_cast<std::size_t>(realTimeSignalCount());
  saved.terminating.assign(count, {});
  saved.terminatingHandled.assign(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    int signal = i < kFixedTerminating ? kTerminatingSignals[i]
                                       : realTimeSignal(static_cast<int>(i - kFixedTerminating));
    saved.terminatingHandled[i] = handleUnlessIgnored(signal, onTerminate, saved.terminating[i]);
  }
  // A write past the file-size limit fails with EFBIG instead of ending the
  // process: a record write then ends the run with its report.
  setAction(SIGXFSZ, SIG_IGN, &saved.fileTooLarge);
  saved.stopHandled = handleUnlessIgnored(SIGTSTP, onStop, saved.stop);
  setAction(SIGCONT, onContinue, &saved.resume);
  // The display's size.
  setAction(SIGWINCH, onResize, &saved.resize);
  takenOver_ = true;
}

void PosixRunSettings::putBack() {
  if (!takenOver_) return;
  State& state = terminal_->state();
  Saved& saved = *saved_;
  SignalBlock block;

  // Whatever the display still needs (nothing once the drawing finished).
  writeRestore(state);
  state.restoreLength = 0;
  if (state.displayFd >= 0 && state.haveFound && inForeground(state.displayFd))
    ::tcsetattr(state.displayFd, TCSADRAIN, &state.found);
  state.haveFound = 0;
  state.haveAtStop = 0;

  ::sigaction(SIGWINCH, &saved.resize, nullptr);
  ::sigaction(SIGCONT, &saved.resume, nullptr);
  if (saved.stopHandled) ::sigaction(SIGTSTP, &saved.stop, nullptr);
  ::sigaction(SIGXFSZ, &saved.fileTooLarge, nullptr);
  for (std::size_t i = 0; i < saved.terminating.size(); ++i) {
    if (!saved.terminatingHandled[i]) continue;
    int signal = i < kFixedTerminating ? kTerminatingSignals[i]
                                       : realTimeSignal(static_cast<int>(i - kFixedTerminating));
    ::sigaction(signal, &saved.terminating[i], nullptr);
  }
  if (saved.alternateStackSet) ::sigaltstack(&saved.alternateStack, nullptr);
  saved.alternateStackSet = false;
  activeState.store(nullptr);
  ::sigaction(SIGPIPE, &saved.brokenPipe, nullptr);
  ::sigaction(SIGQUIT, &saved.quit, nullptr);
  ::sigaction(SIGINT, &saved.interrupt, nullptr);
  takenOver_ = false;
}

}  // namespace qwk::platform
