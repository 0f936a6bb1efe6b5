// The terminal on POSIX systems. The display's terminal is found once, when
// the display is first asked for: standard output when it is a terminal,
// else the controlling terminal; the drawing on it is display-posix.cpp's,
// and the signal handlers that hand it back are run_settings-posix.cpp's. Everything those
// handlers touch is plain bytes and flags, so the calls here that they make
// are async-signal-safe.

#include <fcntl.h>
#include <limits.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "text/cp437.h"
#include "terminal_state-posix.h"

namespace qwk::platform {

// ---- async-signal-safe helpers -------------------------------------------

namespace {

// Short pauses, half a second in all.
constexpr int kHandlerPauses = 50;

void writeWithoutWaiting(int fd, const char* data, std::size_t size, int& pausesLeft) {
  if (fd < 0) return;
  while (size > 0 && pausesLeft > 0) {
    ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      --pausesLeft;
      timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    } else {
      return;
    }
  }
}

// The same on a descriptor that may block: a write is made only once the
// reader has room for it, and of no more than a pipe takes at once.
void writeWithoutBlocking(int fd, const char* data, std::size_t size, int& pausesLeft) {
  while (size > 0 && pausesLeft > 0) {
    pollfd ready{fd, POLLOUT, 0};
    if (retryOnInterrupt([&] { return ::poll(&ready, 1, 10); }) <= 0) {
      --pausesLeft;
      continue;
    }
    ssize_t written =
        retryOnInterrupt([&] { return ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF)); });
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The form a byte held for a terminal is shown in, as text::cp437Lines shows
// it: CR and LF as they are, every other byte as its glyph.
std::string_view shownForm(const char& byte, bool utf8, char& ascii) {
  const auto code = static_cast<std::uint8_t>(byte);
  if (code == '\r' || code == '\n') return {&byte, 1};
  if (utf8) return text::cp437Utf8(code);
  ascii = text::cp437Ascii(code);
  return {&ascii, 1};
}

// The shown form of the bytes of `held` put into `out`, as far as whole
// forms fit, the first one from its `skip`th byte on: how many bytes of
// `held` were taken and of `out` used.
struct ShownPiece {
  std::size_t taken = 0;
  std::size_t length = 0;
};

ShownPiece showHeld(std::string_view held, std::size_t skip, bool utf8, char* out,
                    std::size_t room) {
  ShownPiece piece;
  for (; piece.taken < held.size(); ++piece.taken) {
    char ascii = 0;
    std::string_view form = shownForm(held[piece.taken], utf8, ascii);
    if (piece.taken == 0) form.remove_prefix(std::min(skip, form.size()));
    if (form.size() > room - piece.length) break;
    std::memcpy(out + piece.length, form.data(), form.size());
    piece.length += form.size();
  }
  return piece;
}

// Once `written` bytes of such a piece have gone out: the held bytes whose
// forms are out whole, and the bytes out of the next one's form.
struct ShownProgress {
  std::size_t whole = 0;
  std::size_t partial = 0;
};

ShownProgress shownOut(std::string_view held, std::size_t skip, bool utf8, std::size_t written) {
  ShownProgress progress;
  for (; progress.whole < held.size(); ++progress.whole) {
    char ascii = 0;
    std::size_t length = shownForm(held[progress.whole], utf8, ascii).size();
    if (progress.whole == 0) length -= std::min(skip, length);
    if (written < length) {
      progress.partial = (progress.whole == 0 ? skip : 0) + written;
      break;
    }
    written -= length;
  }
  return progress;
}

}  // namespace

void writeWithoutWaiting(int fd, const char* data, std::size_t size) {
  int pauses = kHandlerPauses;
  writeWithoutWaiting(fd, data, size, pauses);
}

void writePendingFromHandler(const TerminalState& state) {
  const PendingOutput* pending = state.pending.load(std::memory_order_acquire);
  if (pending == nullptr) return;
  std::string_view held = pending->published();
  int pauses = kHandlerPauses;
  const auto out = [&](const char* data, std::size_t size) {
    if (state.pendingToFile) writeAll(STDOUT_FILENO, data, size);
    else if (state.pendingFd >= 0) writeWithoutWaiting(state.pendingFd, data, size, pauses);
    else writeWithoutBlocking(STDOUT_FILENO, data, size, pauses);
  };
  if (!state.pendingShown) {
    out(held.data(), held.size());
    return;
  }
  char shown[1024];
  std::size_t skip = state.glyphBytesOut.load(std::memory_order_acquire);
  while (!held.empty() && pauses > 0) {
    ShownPiece piece = showHeld(held, skip, state.utf8, shown, sizeof shown);
    out(shown, piece.length);
    held.remove_prefix(piece.taken);
    skip = 0;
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

// Asks for memory only before the locale is changed, so that it is always
// put back.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = ::strcasecmp(codeset, "utf-8") == 0 || ::strcasecmp(codeset, "utf8") == 0;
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
  if (state_->pendingFd >= 0) ::close(state_->pendingFd);
  if (state_->handlerFd >= 0) ::close(state_->handlerFd);
  if (state_->ownsDisplayFd) ::close(state_->displayFd);
}

std::string_view manualHint() { return "man qwkassign"; }

bool HostTerminal::stdoutIsConsole() { return state_->stdoutTty; }
bool HostTerminal::textIsUtf8() {
  if (!state_->utf8Known) {
    try {
      state_->utf8 = localeIsUtf8();
      state_->utf8Known = true;
    } catch (const std::bad_alloc&) {
      // The ASCII forms, which every terminal shows, until the locale can
      // be asked.
      return false;
    }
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
    // Through a buffer of its own, asking for no memory: the report of
    // running out comes this way.
    const bool utf8 = textIsUtf8();
    char lines[16384];
    while (!bytes.empty()) {
      const text::LinesPiece piece = text::cp437Lines(bytes, lines, utf8);
      noteOutputFailure(*state_, writeAll(STDOUT_FILENO, lines, piece.made));
      bytes.remove_prefix(piece.taken);
    }
  } else {
    noteOutputFailure(*state_, writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
  }
}

void HostTerminal::keepPendingStdout(PendingOutput* pending) {
  State& state = *state_;
  if (pending == nullptr) {
    state.pending.store(nullptr, std::memory_order_release);
    if (state.pendingFd >= 0) ::close(state.pendingFd);
    state.pendingFd = -1;
    return;
  }
  // A file never waits for a reader; anything else (a pipe, a terminal) is
  // written through an open file of the program's own that never blocks,
  // so that no write waits with the handled signals blocked.
  struct stat found {};
  state.pendingToFile = ::fstat(STDOUT_FILENO, &found) == 0 && S_ISREG(found.st_mode);
  if (!state.pendingToFile && state.pendingFd < 0)
    state.pendingFd = reopenNonBlocking(STDOUT_FILENO);
  state.pendingShown = state.stdoutTty;
  if (state.pendingShown) textIsUtf8();
  state.glyphBytesOut.store(0, std::memory_order_relaxed);
  state.pending.store(pending, std::memory_order_release);
}

// Each write is made with the handled signals blocked and the bytes it took
// dropped before they are let in again, so that a signal's handler writes
// neither a byte already out nor too few; the waits for room are made with
// them let in. Where standard output could not be opened again, its writes
// may wait, and they are made with the signals let in.
void HostTerminal::writePending(PendingOutput& pending, std::size_t count) {
  State& state = *state_;
  const bool neverWaits = state.pendingToFile || state.pendingFd >= 0;
  const int fd = state.pendingToFile || state.pendingFd < 0 ? STDOUT_FILENO : state.pendingFd;
  const bool shown = state.pendingShown;
  const bool utf8 = shown && textIsUtf8();
  bool refusedAfterWait = false;
  while (count > 0) {
    ssize_t written = 0;
    int error = 0;
    {
      std::optional<SignalBlock> block;
      if (neverWaits) block.emplace();
      const std::string_view held = pending.view().substr(0, count);
      if (shown) {
        char buffer[4096];
        const std::size_t skip = state.glyphBytesOut.load(std::memory_order_relaxed);
        const ShownPiece piece = showHeld(held, skip, utf8, buffer, sizeof buffer);
        written = ::write(fd, buffer, piece.length);
        if (written > 0) {
          const ShownProgress progress =
              shownOut(held, skip, utf8, static_cast<std::size_t>(written));
          pending.drop(progress.whole);
          count -= progress.whole;
          state.glyphBytesOut.store(progress.partial, std::memory_order_release);
        }
      } else {
        written = ::write(fd, held.data(), held.size());
        if (written > 0) {
          pending.drop(static_cast<std::size_t>(written));
          count -= static_cast<std::size_t>(written);
        }
      }
      error = written < 0 ? errno : 0;
      if (count == 0) {
        // All handed over: the rest to the front, with the signals still
        // blocked.
        if (!block) block.emplace();
        pending.compact();
      }
    }
    if (written > 0) {
      refusedAfterWait = false;
      continue;
    }
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // A terminal whose output is suspended can say it has room and still
      // refuse: pause between such tries rather than spin.
      if (refusedAfterWait) {
        timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
      }
      pollfd ready{fd, POLLOUT, 0};
      if (retryOnInterrupt([&] { return ::poll(&ready, 1, -1); }) >= 0) {
        refusedAfterWait = true;
        continue;
      }
      error = errno;
    }
    // Nothing taken and no reason given: the device is full. The rest is
    // dropped, as a failed write drops it.
    noteOutputFailure(state, error != 0 ? error : ENOSPC);
    SignalBlock block;
    pending.drop(count);
    pending.compact();
    state.glyphBytesOut.store(0, std::memory_order_release);
    count = 0;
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

namespace {

// Whether the display has to be drawn again: its size changed, or the
// process was continued.
bool redrawWanted(const TerminalState& state) {
  return state.resized != 0 || state.redrawRequested != 0;
}

// Waits until standard input has a key or, while `redrawing`, a redraw is
// wanted, and says whether it is the key. The flags are looked at with the
// signals that set them blocked, and the wait lets those in again in the
// same step, so that a signal coming in between is not left waiting for the
// next key. Another signal ends the wait early: the caller looks again.

bool waitForKeyOrRedraw(const TerminalState& state, bool redrawing) {
  sigset_t noted;
  sigemptyset(&noted);
  sigaddset(&noted, SIGWINCH);
  sigaddset(&noted, SIGCONT);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &noted, &previous);
  int ready = 0;
  if (!redrawing || !redrawWanted(state)) {
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    ready = ::pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &previous);
    // An input that cannot be waited on is read at once.
    if (ready < 0 && errno != EINTR) ready = 1;
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready > 0;
}

}  // namespace

void HostTerminal::readKey(const std::function<void()>& redraw) {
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
  // The modes stay the key wait's throughout, so a key typed during a
  // redraw is neither echoed nor held for a line. A redraw that leaves the
  // request standing (nothing to draw on) is not asked for again: the wait
  // is then for the key alone.
  bool redrawing = true;
  while (!waitForKeyOrRedraw(*state_, redrawing)) {
    if (!redrawWanted(*state_)) continue;
    redraw();
    redrawing = !redrawWanted(*state_);
  }
  // One read takes the whole of a key that sends several bytes (an arrow,
  // a function key), so none of it is left for the shell.
  char key[32];
  retryOnInterrupt([&] { return ::read(STDIN_FILENO, key, sizeof key); });
}

}  // namespace qwk::platform
