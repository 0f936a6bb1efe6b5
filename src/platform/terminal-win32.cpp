// The console on Windows: the display is the console of standard output,
// or the process's console (CONOUT$) when standard output is redirected;
// without a console nothing is drawn. The drawing on it is
// display-win32.cpp's.

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "terminal_state-win32.h"

namespace qwk::platform {

namespace {

// A console handle, as opposed to a file, a pipe or a device such as NUL.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

HostTerminal::HostTerminal() : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.stdoutHandle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  state.stdinHandle = ::GetStdHandle(STD_INPUT_HANDLE);
  state.stdoutConsole = isConsole(state.stdoutHandle);
  state.stdinConsole = isConsole(state.stdinHandle);

  if (state.stdoutConsole) {
    state.display = state.stdoutHandle;
  } else {
    state.display =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    state.ownsDisplay = usable(state.display);
  }
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (usable(state.display) && ::GetConsoleScreenBufferInfo(state.display, &screen)) {
    display_ = openConsoleDisplay(state.display, state.size);
    state.foundAttributes = screen.wAttributes;
    if (auto cursor = readCursor(state.display)) state.foundCursor = *cursor;
  } else {
    // No console: nothing is drawn.
    if (state.ownsDisplay) ::CloseHandle(state.display);
    state.display = INVALID_HANDLE_VALUE;
    state.ownsDisplay = false;
  }
}

HostTerminal::~HostTerminal() {
  display_.reset();
  if (state_->ownsDisplay) ::CloseHandle(state_->display);
}

std::string_view manualHint() { return "MANUAL.txt, beside qwkassign.exe"; }

bool HostTerminal::stdoutIsConsole() { return state_->stdoutConsole; }
bool HostTerminal::stdinIsConsole() { return state_->stdinConsole; }

// A console shows UTF-8 when its output code page is UTF-8; a redirected
// stream is taken as UTF-8, as files are today.
bool HostTerminal::textIsUtf8() {
  return !state_->stdoutConsole || ::GetConsoleOutputCP() == CP_UTF8;
}

// No shell shares the console: the program is the only process attached.
bool HostTerminal::consoleOwnedAlone() {
  if (!state_->stdinConsole || !state_->stdoutConsole) return false;
  DWORD processes[2] = {};
  return ::GetConsoleProcessList(processes, 2) == 1;
}

// A window of the console's own (conhost's) is seen while it is visible. A
// hidden window that stands for a terminal elsewhere (a pseudoconsole's, as
// in Windows Terminal or over ssh, or wine's on a Unix terminal) is no
// sign: the person sees that terminal.
bool HostTerminal::consoleSeen() {
  HWND window = ::GetConsoleWindow();
  if (window == nullptr) return false;
  if (::IsWindowVisible(window)) return true;
  wchar_t kind[32] = {};
  ::GetClassNameW(window, kind, 32);
  return std::wstring_view(kind) != L"ConsoleWindowClass";
}

Display* HostTerminal::display() { return display_.get(); }

// A console window of any size is drawn on as the 80 by 25 colour display
// the program was made for.
void HostTerminal::bell() {
  DWORD mode = 0;
  if (!usable(state_->display) || !::GetConsoleMode(state_->display, &mode) ||
      (mode & ENABLE_PROCESSED_OUTPUT) == 0)
    return;
  DWORD written = 0;
  ::WriteConsoleW(state_->display, L"\a", 1, &written, nullptr);
}

namespace {

// Writes all of `bytes` to standard output, with its line ends made CR LF
// when it is text, and notes the first failure, the one to tell of.
DWORD writeNoted(HostTerminal::State& state, std::string_view bytes, bool text) {
  DWORD error = !usable(state.stdoutHandle) ? static_cast<DWORD>(ERROR_INVALID_HANDLE)
                : text ? writeCrLf(state.stdoutHandle, bytes, state.textAfterCr)
                       : writeAll(state.stdoutHandle, bytes);
  if (state.stdoutError == ERROR_SUCCESS) state.stdoutError = error;
  return error;
}

}  // namespace

void HostTerminal::writeStdout(std::string_view bytes) {
  if (usable(state_->stdoutHandle)) writeNoted(*state_, bytes, false);
}

// The texts are made with LF line ends; on Windows they end in CR LF, as the
// log does. A pipe whose reader has closed it says so in either of two ways.
TextWritten HostTerminal::writeText(std::string_view text) {
  DWORD error = writeNoted(*state_, text, true);
  if (error == ERROR_SUCCESS) return TextWritten::whole;
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? TextWritten::readerGone
                                                              : TextWritten::failed;
}

// No handler of the program's own ends a run here (closing the console ends
// the process from another thread, which cannot read the bytes safely while
// the run moves them): the bytes held go out when they are handed over.
void HostTerminal::keepPendingStdout(PendingOutput*) {}

void HostTerminal::writePending(PendingOutput& pending, std::size_t count) {
  Terminal::writePending(pending, count);
}

std::string HostTerminal::outputFailure() {
  DWORD error = state_->stdoutError;
  return error == ERROR_SUCCESS ? std::string() : systemMessage(error);
}

void HostTerminal::discardTypeahead() {
  if (state_->stdinConsole) ::FlushConsoleInputBuffer(state_->stdinHandle);
}

void HostTerminal::pause() { ::Sleep(100); }

namespace {

// Keys that only change another key; the wait is for a key of its own.
bool onlyModifies(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
  }
}

// Puts the input mode of the console back when it goes out of scope.
class InputModeGuard {
 public:
  explicit InputModeGuard(HANDLE input)
      : input_(input), saved_(::GetConsoleMode(input, &mode_) != 0) {}
  ~InputModeGuard() {
    if (saved_) ::SetConsoleMode(input_, mode_);
  }
  InputModeGuard(const InputModeGuard&) = delete;
  InputModeGuard& operator=(const InputModeGuard&) = delete;
  bool saved() const { return saved_; }
  DWORD mode() const { return mode_; }

 private:
  HANDLE input_;
  DWORD mode_ = 0;
  bool saved_;
};

}  // namespace

void HostTerminal::readKey(const std::function<void()>& redraw) {
  if (!state_->stdinConsole) return;
  HANDLE input = state_->stdinHandle;
  InputModeGuard guard(input);
  // Every key counts, Ctrl-C included, and none is echoed; a change of the
  // console's size comes in as an event of its own.
  if (guard.saved())
    ::SetConsoleMode(
        input, (guard.mode() & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                   ENABLE_ECHO_INPUT)) |
                   ENABLE_WINDOW_INPUT);
  // A change made before the wait began (its events were discarded with the
  // keys typed ahead) is found by comparing.
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ConsoleSize& size = state_->size;
  if (display_ != nullptr && ::GetConsoleScreenBufferInfo(state_->display, &screen) &&
      (screen.dwSize.X != size.buffer.X || screen.dwSize.Y != size.buffer.Y ||
       std::memcmp(&screen.srWindow, &size.window, sizeof size.window) != 0)) {
    size.changed = true;
    redraw();
  }
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) return;
    if (count != 1) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      if (display_ != nullptr) {
        size.changed = true;
        redraw();
      }
      continue;
    }
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !onlyModifies(record.Event.KeyEvent.wVirtualKeyCode))
      return;
  }
}

}  // namespace qwk::platform
