// The console on Windows: the display is the console of standard output,
// or the process's console (CONOUT$) when standard output is redirected;
// without a console nothing is drawn. The drawing on it is
// display-win32.cpp's.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/terminal-win32.h"

namespace qwk::platform {

namespace {

constexpr WORD kPlainAttribute = 0x07;  // light grey on black
constexpr DWORD kDefaultCursorSize = 25;

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A console handle, as opposed to a file, a pipe or a device such as NUL.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

struct Win32Terminal::State {
  HANDLE stdoutHandle = nullptr;
  HANDLE stdinHandle = nullptr;
  bool stdoutConsole = false;
  bool stdinConsole = false;

  HANDLE display = INVALID_HANDLE_VALUE;
  bool ownsDisplay = false;
  // What the run settings put back.
  CONSOLE_CURSOR_INFO foundCursor{kDefaultCursorSize, TRUE};
  WORD foundAttributes = kPlainAttribute;
};

// ---- Win32Terminal ----------------------------------------------------------

Win32Terminal::Win32Terminal() : state_(std::make_unique<State>()) {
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
    display_ = openConsoleDisplay(state.display);
    state.foundAttributes = screen.wAttributes;
    CONSOLE_CURSOR_INFO cursor{};
    if (::GetConsoleCursorInfo(state.display, &cursor) && cursor.dwSize >= 1 &&
        cursor.dwSize <= 100)
      state.foundCursor = cursor;
  } else {
    // No console: nothing is drawn.
    if (state.ownsDisplay) ::CloseHandle(state.display);
    state.display = INVALID_HANDLE_VALUE;
    state.ownsDisplay = false;
  }
}

Win32Terminal::~Win32Terminal() {
  display_.reset();
  if (state_->ownsDisplay) ::CloseHandle(state_->display);
}

bool Win32Terminal::stdoutIsConsole() { return state_->stdoutConsole; }
bool Win32Terminal::stdinIsConsole() { return state_->stdinConsole; }

// A console shows UTF-8 when its output code page is UTF-8; a redirected
// stream is taken as UTF-8, as files are today.
bool Win32Terminal::textIsUtf8() {
  return !state_->stdoutConsole || ::GetConsoleOutputCP() == CP_UTF8;
}

// No shell shares the console: the program is the only process attached.
bool Win32Terminal::consoleOwnedAlone() {
  if (!state_->stdinConsole || !state_->stdoutConsole) return false;
  DWORD processes[2] = {};
  return ::GetConsoleProcessList(processes, 2) == 1;
}
Display* Win32Terminal::display() { return display_.get(); }

// A console window of any size is drawn on as the 80 by 25 colour display
// the program was made for.
DisplayGeometry Win32Terminal::geometry() { return DisplayGeometry{}; }

void Win32Terminal::bell() {
  DWORD mode = 0;
  if (!usable(state_->display) || !::GetConsoleMode(state_->display, &mode) ||
      (mode & ENABLE_PROCESSED_OUTPUT) == 0)
    return;
  DWORD written = 0;
  ::WriteConsoleW(state_->display, L"\a", 1, &written, nullptr);
}

void Win32Terminal::writeStdout(std::string_view bytes) {
  HANDLE out = state_->stdoutHandle;
  if (!usable(out)) return;
  while (!bytes.empty()) {
    DWORD size = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void Win32Terminal::discardTypeahead() {
  if (state_->stdinConsole) ::FlushConsoleInputBuffer(state_->stdinHandle);
}

void Win32Terminal::pause() { ::Sleep(100); }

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

void Win32Terminal::readKey() {
  if (!state_->stdinConsole) return;
  HANDLE input = state_->stdinHandle;
  InputModeGuard guard(input);
  // Every key counts, Ctrl-C included, and none is echoed.
  if (guard.saved())
    ::SetConsoleMode(input,
                     guard.mode() & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                        ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) return;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !onlyModifies(record.Event.KeyEvent.wVirtualKeyCode))
      return;
  }
}

// ---- Win32RunSettings -------------------------------------------------------

namespace {

// Ctrl-C and Ctrl-Break do nothing during the run; closing the console
// window or logging off still ends it.
BOOL WINAPI ignoreInterrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

Win32RunSettings::Win32RunSettings(Win32Terminal& terminal) : terminal_(&terminal) {}

Win32RunSettings::~Win32RunSettings() { putBack(); }

void Win32RunSettings::takeOver() {
  if (takenOver_) return;
  ::SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
  takenOver_ = true;
}

void Win32RunSettings::putBack() {
  if (!takenOver_) return;
  auto& state = terminal_->state();
  // The console's cursor already stands at the console model's; it shows
  // again as it was found.
  if (usable(state.display)) {
    ::SetConsoleCursorInfo(state.display, &state.foundCursor);
    ::SetConsoleTextAttribute(state.display, state.foundAttributes);
  }
  ::SetConsoleCtrlHandler(ignoreInterrupts, FALSE);
  takenOver_ = false;
}

}  // namespace qwk::platform
