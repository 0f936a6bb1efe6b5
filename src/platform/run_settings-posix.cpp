// The run settings on POSIX systems: SIGPIPE and SIGXFSZ ignored from the
// settings' making to the very end (the write fails instead, and the exit
// status stays the program's); for the run, SIGINT and SIGQUIT without
// effect, the terminal's echo off, handlers that write out the output held
// back for standard output and hand the terminal back on every signal that
// ends the process, and, when there is a display, handlers that hand it back
// on a stop and take the run's modes up again on a continue. The handlers
// make async-signal-safe calls only.

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/run_settings.h"
#include "terminal_state-posix.h"

namespace qwk::platform {

namespace {

// The signals whose default action ends the process. Each restores the
// terminal first and then ends the process by the same signal, the faults
// of the program itself included. SIGINT and SIGQUIT do nothing during the
// run; SIGPIPE and SIGXFSZ are ignored throughout, so that the write fails
// instead.
constexpr int kTerminatingSignals[] = {
    SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGSYS,    SIGTRAP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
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
  const int realTime = realTimeSignalCount();
  for (int i = 0; i < realTime; ++i) sigaddset(&set, realTimeSignal(i));
  for (int signal : {SIGTSTP, SIGCONT, SIGTTOU, SIGTTIN}) sigaddset(&set, signal);
  return set;
}

std::atomic<TerminalState*> activeState{nullptr};
static_assert(std::atomic<TerminalState*>::is_always_lock_free);

// `blocked` is handledSignals(), made once by a caller that sets many.
void setAction(int signal, void (*handler)(int), const sigset_t& blocked,
               struct sigaction* old = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  // On the alternate stack, so that a fault from running out of stack can
  // still hand the terminal back.
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  ::sigaction(signal, &action, old);
}

// Deliver `signal` once more with its default action.
void raiseWithDefault(int signal) {
  setAction(signal, SIG_DFL, handledSignals());
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Every terminating signal: the output held back for standard output (the
// log's lines of every number written so far), the terminal as it was
// found, then the ending the signal asked for. A fault raised again this way
// ends the process as the fault itself would have.
// Of the terminal, the modes go first: setting them never waits, whereas the
// terminal may not take the restore sequence (its output suspended by
// Ctrl-S), which is then given up on rather than waited for, as the held
// output is where it goes to a terminal.
void onTerminate(int signal) {
  if (TerminalState* state = activeState.load()) {
    writePendingFromHandler(*state);
    giveBackModes(*state, state->found);
    writeRestoreFromHandler(*state);
  }
  raiseWithDefault(signal);
}

void onContinue(int);

// SIGTSTP: the terminal as it was found while the process is stopped.
void onStop(int signal) {
  int savedErrno = errno;
  TerminalState* state = activeState.load();
  if (state && state->displayFd >= 0 && state->haveFound && inForeground(state->displayFd)) {
    if (::tcgetattr(state->displayFd, &state->atStop) == 0) state->haveAtStop = 1;
  }
  if (state) {
    giveBackModes(*state, state->found);
    writeRestoreFromHandler(*state);
  }
  raiseWithDefault(signal);
  // Continued; or never stopped: the system discards the stop of a process
  // group that no job-control shell looks after (an orphaned one), and then
  // no SIGCONT comes to take the run's modes back up.
  setAction(SIGTSTP, onStop, handledSignals());
  sigset_t pending;
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) != 1) onContinue(SIGCONT);
  errno = savedErrno;
}

// SIGCONT: the run's modes again, the cursor hidden again, and the display
// drawn whole, since the shell has written on it meanwhile.
void onContinue(int) {
  int savedErrno = errno;
  TerminalState* state = activeState.load();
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
    if (fd >= 0 && state->restoreLength > 0)
      writeWithoutWaiting(state->handlerFd, state->hideCursor, state->hideCursorLength);
  }
  errno = savedErrno;
}

// SIGWINCH: only noted; the next frame reads the new size and draws whole.
void onResize(int) {
  if (TerminalState* state = activeState.load()) state->resized = 1;
}

}  // namespace

SignalBlock::SignalBlock() : SignalBlock(handledSignals()) {}

SignalBlock::SignalBlock(const sigset_t& handled) {
  ::sigprocmask(SIG_BLOCK, &handled, &previous_);
}

SignalBlock::~SignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

struct HostRunSettings::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
  struct sigaction brokenPipe {};    // SIGPIPE and SIGXFSZ, from the making
  struct sigaction fileTooLarge {};  // of the settings to their end
  struct sigaction stop {};
  struct sigaction resume {};
  struct sigaction resize {};
  bool stopHandled = false;
  bool terminalHandled = false;  // SIGCONT and SIGWINCH, with a display only
  // The terminating signals: the fixed ones, then the real-time ones.
  std::vector<struct sigaction> terminating;
  std::vector<bool> terminatingHandled;
  // Room for the handlers to run when the program's own stack is
  // exhausted: taken when the run takes over and left untouched until a
  // handler runs on it, so it costs hardly any resident memory; not part of
  // the program's image, which the system could not load under a tight
  // limit.
  std::unique_ptr<char[]> alternateStackMemory;
  stack_t alternateStack{};
  bool alternateStackSet = false;
};

namespace {

constexpr std::size_t kAlternateStackSize = 64 * 1024;

}  // namespace

// Before the program's first byte, the text of an option (--help, --list)
// included: a write to a closed pipe fails with EPIPE, which the text of an
// option takes for a reader that has gone and the run for a log that cannot
// be written, and one past the file-size limit with EFBIG, a failure like
// any other, instead of ending the process.
HostRunSettings::HostRunSettings(HostTerminal& terminal)
    : terminal_(&terminal), saved_(std::make_unique<Saved>()) {
  const sigset_t handled = handledSignals();
  setAction(SIGPIPE, SIG_IGN, handled, &saved_->brokenPipe);
  setAction(SIGXFSZ, SIG_IGN, handled, &saved_->fileTooLarge);
}

// Only now, after the program's last byte, may a write to a closed pipe or
// past the file-size limit end the process again.
HostRunSettings::~HostRunSettings() {
  putBack();
  ::sigaction(SIGXFSZ, &saved_->fileTooLarge, nullptr);
  ::sigaction(SIGPIPE, &saved_->brokenPipe, nullptr);
}

namespace {

// Installs `handler` unless the signal was found ignored, which the user
// (nohup, a shell without job control) meant to last. The one request sets
// the handler and gives the action found; an ignored signal gets its action
// back at once. The signals are blocked meanwhile, and setting a signal
// ignored discards it if it came in between.
bool handleUnlessIgnored(int signal, void (*handler)(int), const sigset_t& blocked,
                         struct sigaction& old) {
  setAction(signal, handler, blocked, &old);
  if (old.sa_handler != SIG_IGN) return true;
  ::sigaction(signal, &old, nullptr);
  return false;
}

}  // namespace

void HostRunSettings::takeOver() {
  if (takenOver_) return;
  // The display first: its terminal is the one whose modes and handlers the
  // run takes over.
  terminal_->display();
  TerminalState& state = terminal_->state();
  Saved& saved = *saved_;
  // All the memory the settings need, before anything is changed: when it
  // cannot be had, nothing is left to put back.
  const std::size_t count = kFixedTerminating + static_cast<std::size_t>(realTimeSignalCount());
  if (!saved.alternateStackMemory)
    saved.alternateStackMemory = std::make_unique_for_overwrite<char[]>(kAlternateStackSize);
  saved.terminating.assign(count, {});
  saved.terminatingHandled.assign(count, false);
  const sigset_t handled = handledSignals();
  SignalBlock block(handled);

  setAction(SIGINT, SIG_IGN, handled, &saved.interrupt);
  setAction(SIGQUIT, SIG_IGN, handled, &saved.quit);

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
  // Every run may hold output back for standard output, so the terminating
  // signals are handled with a display or without.
  stack_t stack{};
  stack.ss_sp = saved.alternateStackMemory.get();
  stack.ss_size = kAlternateStackSize;
  saved.alternateStackSet = ::sigaltstack(&stack, &saved.alternateStack) == 0;
  for (std::size_t i = 0; i < count; ++i) {
    int signal = i < kFixedTerminating ? kTerminatingSignals[i]
                                       : realTimeSignal(static_cast<int>(i - kFixedTerminating));
    saved.terminatingHandled[i] =
        handleUnlessIgnored(signal, onTerminate, handled, saved.terminating[i]);
  }
  // Without a display a stop, a continue and a change of size have nothing
  // to hand back or draw: they keep their own actions.
  if (fd >= 0) {
    saved.stopHandled = handleUnlessIgnored(SIGTSTP, onStop, handled, saved.stop);
    setAction(SIGCONT, onContinue, handled, &saved.resume);
    // The display's size.
    setAction(SIGWINCH, onResize, handled, &saved.resize);
    saved.terminalHandled = true;
  }
  takenOver_ = true;
}

void HostRunSettings::putBack() {
  if (!takenOver_) return;
  TerminalState& state = terminal_->state();
  Saved& saved = *saved_;
  SignalBlock block;

  // Whatever the display still needs (nothing once the drawing finished).
  writeRestore(state);
  state.restoreLength = 0;
  // At once, not once the output has drained: the run changed only how
  // input is echoed and flushed, which bears on no byte still on its way,
  // and waiting held the end of the run until the terminal had read it all.
  if (state.displayFd >= 0 && state.haveFound && inForeground(state.displayFd))
    ::tcsetattr(state.displayFd, TCSANOW, &state.found);
  state.haveFound = 0;
  state.haveAtStop = 0;

  if (saved.terminalHandled) {
    ::sigaction(SIGWINCH, &saved.resize, nullptr);
    ::sigaction(SIGCONT, &saved.resume, nullptr);
  }
  saved.terminalHandled = false;
  if (saved.stopHandled) ::sigaction(SIGTSTP, &saved.stop, nullptr);
  saved.stopHandled = false;
  // A terminating signal found with its default action keeps the run's
  // handler: with no state active any more, the handler only delivers the
  // signal again with the default action, which is what putting the default
  // back would do. Only an action of another kind is put back.
  for (std::size_t i = 0; i < saved.terminating.size(); ++i) {
    if (!saved.terminatingHandled[i]) continue;
    const struct sigaction& found = saved.terminating[i];
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_DFL) continue;
    int signal = i < kFixedTerminating ? kTerminatingSignals[i]
                                       : realTimeSignal(static_cast<int>(i - kFixedTerminating));
    ::sigaction(signal, &found, nullptr);
  }
  saved.terminating.clear();
  saved.terminatingHandled.clear();
  if (saved.alternateStackSet) ::sigaltstack(&saved.alternateStack, nullptr);
  saved.alternateStackSet = false;
  activeState.store(nullptr);
  ::sigaction(SIGQUIT, &saved.quit, nullptr);
  ::sigaction(SIGINT, &saved.interrupt, nullptr);
  takenOver_ = false;
}

}  // namespace qwk::platform
