// The terminal on POSIX systems. The display's terminal is found once, when
// the display is first asked for: standard output when it is a terminal,
// else the controlling terminal; the drawing on it is display-posix.cpp's,
// and the signal handlers that hand it back are run_settings-posix.cpp's. Everything those
// handlers touch is plain bytes and flags, so the calls here that they make
// are async-signal-safe.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/cp437.h"
#include "terminal_state-posix.h"

namespace qwk::platform {

// ---- async-signal-safe helpers -------------------------------------------

int writeAll(int fd, const char* data, std::size_t size) {
  bool refusedAfterWait = false;
  while (size > 0) {
    ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      refusedAfterWait = false;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal whose output is suspended can say it has room and still
      // refuse: pause between such tries rather than spin.
      if (refusedAfterWait) {
        timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
      }
      // However long the reader takes. A signal (a change of size, say)
      // ends the wait early: wait again.
      pollfd ready{fd, POLLOUT, 0};
      if (retryOnInterrupt([&] { return ::poll(&ready, 1, -1); }) < 0) return errno;
      refusedAfterWait = true;
    } else {
      // Nothing taken and no reason given: the device is full.
      return written < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

void writeWithoutWaiting(int fd, const char* data, std::size_t size) {
  if (fd < 0) return;
  // At most half a second in all, in short pauses.
  for (int pauses = 0; size > 0 && pauses < 50;) {
    ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++pauses;
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    } else {
      return;
    }
  }
}

bool inForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

termios quietModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  return modes;
}

void writeRestoreFromHandler(const TerminalState& state) {
  if (state.restoreLength > 0)
    writeWithoutWaiting(state.handlerFd, state.restore,
                        static_cast<std::size_t>(state.restoreLength));
}

void writeRestore(const TerminalState& state) {
  if (state.displayFd >= 0 && state.restoreLength > 0)
    writeAll(state.displayFd, state.restore, static_cast<std::size_t>(state.restoreLength));
}

void giveBackModes(TerminalState& state, const termios& modes) {
  if (state.displayFd >= 0 && state.haveFound && inForeground(state.displayFd))
    ::tcsetattr(state.displayFd, TCSANOW, &modes);
}

namespace {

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

// The terminal of `fd` opened anew, write-only and non-blocking: an open
// file of the program's own, whose flags nobody else sees.
int reopenNonBlocking(int fd) {
  const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  // The process's controlling terminal (the usual case) by /dev/tty: opening
  // a name under /proc cost a terminal run about 30 us. A terminal is the
  // controlling terminal of one session at most, so a terminal whose session
  // is this process's is that terminal.
  const pid_t session = ::getsid(0);
  if (session != -1 && ::tcgetsid(fd) == session) {
    int opened = ::open("/dev/tty", flags);
    if (opened >= 0) return opened;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int opened = ::open(path.c_str(), flags);
  if (opened < 0) {
    if (const char* name = ::ttyname(fd)) opened = ::open(name, flags);
  }
  return opened;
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

HostTerminal::HostTerminal() : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.stdoutTty = ::isatty(STDOUT_FILENO) == 1;
  state.stdinTty = ::isatty(STDIN_FILENO) == 1;
}

// The display is found the first time it is asked for (the run settings ask
// before they take the terminal over): a run that only writes a text
// (--help, --version, --list) reads neither the locale nor the terminal's
// description for it.
Display* HostTerminal::display() {
  State& state = *state_;
  if (state.displaySought) return display_.get();
  state.displaySought = true;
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
    display_ = openTerminalDisplay(state, term, textIsUtf8());
    if (display_ == nullptr) {
      if (state.ownsDisplayFd) ::close(state.displayFd);
      state.displayFd = -1;
      state.ownsDisplayFd = false;
    } else {
      state.handlerFd = reopenNonBlocking(state.displayFd);
    }
  }
  return display_.get();
}

HostTerminal::~HostTerminal() {
  display_.reset();
  if (state_->handlerFd >= 0) ::close(state_->handlerFd);
  if (state_->ownsDisplayFd) ::close(state_->displayFd);
}

std::string_view manualHint() { return "man qwkassign"; }

bool HostTerminal::stdoutIsConsole() { return state_->stdoutTty; }
bool HostTerminal::textIsUtf8() {
  if (!state_->utf8Known) {
    state_->utf8 = localeIsUtf8();
    state_->utf8Known = true;
  }
  return state_->utf8;
}
// A terminal is shared with the shell that started the program.
bool HostTerminal::consoleOwnedAlone() { return false; }
// Whoever has the terminal can see it.
bool HostTerminal::consoleSeen() { return true; }
bool HostTerminal::stdinIsConsole() { return state_->stdinTty; }

// A terminal of any size is drawn on as the 80 by 25 colour display the
// program was made for.
void writeDisplay(TerminalState& state, std::string_view bytes) {
  if (state.displayFd >= 0) writeAll(state.displayFd, bytes.data(), bytes.size());
}

void setRestoreSequence(TerminalState& state, std::string_view bytes) {
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  if (static_cast<std::size_t>(state.restoreLength) == length &&
      std::memcmp(state.restore, bytes.data(), length) == 0)
    return;
  SignalBlock block;
  std::memcpy(state.restore, bytes.data(), length);
  state.restoreLength = static_cast<sig_atomic_t>(length);
}

// Set once, before the run settings install the handlers that read it.
void setResumeSequence(TerminalState& state, std::string_view bytes) {
  state.hideCursorLength = std::min(bytes.size(), kHideCursorCapacity);
  std::memcpy(state.hideCursor, bytes.data(), state.hideCursorLength);
}

bool takeRedrawRequest(TerminalState& state) {
  if (state.redrawRequested == 0) return false;
  state.redrawRequested = 0;
  return true;
}

bool takeResize(TerminalState& state) {
  if (state.resized == 0) return false;
  state.resized = 0;
  return true;
}

void HostTerminal::bell() {
  if (state_->displayFd >= 0) writeAll(state_->displayFd, "\a", 1);
}

namespace {

// The first failure is the one to tell of.
void noteOutputFailure(TerminalState& state, int error) {
  if (state.stdoutError == 0) state.stdoutError = error;
}

}  // namespace

void HostTerminal::writeStdout(std::string_view bytes) {
  if (state_->stdoutTty) {
    std::string lines = text::cp437Lines(bytes, textIsUtf8());
    noteOutputFailure(*state_, writeAll(STDOUT_FILENO, lines.data(), lines.size()));
  } else {
    noteOutputFailure(*state_, writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
  }
}

// A closed pipe gives EPIPE, the signal being ignored (run_settings-posix.cpp).
TextWritten HostTerminal::writeText(std::string_view text) {
  int error = writeAll(STDOUT_FILENO, text.data(), text.size());
  noteOutputFailure(*state_, error);
  if (error == 0) return TextWritten::whole;
  return error == EPIPE ? TextWritten::readerGone : TextWritten::failed;
}

std::string HostTerminal::outputFailure() {
  return state_->stdoutError == 0 ? std::string() : std::string(std::strerror(state_->stdoutError));
}

void HostTerminal::discardTypeahead() {
  if (state_->stdinTty) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void HostTerminal::pause() {
  timespec left{0, 100'000'000};
  retryOnInterrupt([&] { return ::nanosleep(&left, &left); });
}

void HostTerminal::readKey() {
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
  retryOnInterrupt([&] { return ::read(STDIN_FILENO, key, sizeof key); });
}

}  // namespace qwk::platform
