// The console on Windows. Its screen buffer is a grid of character cells,
// each with an attribute byte laid out as the PC's own (foreground in bits
// 0-3, background in 4-6), so the drawing puts cells, not text: the frames
// the console's view sends are ANSI sequences, read here and turned into
// cell writes with WriteConsoleOutputW at the top left of the window as it
// was at start. That needs no virtual-terminal support from the console,
// and writing the last cell never scrolls. The display is the console of
// standard output, or the process's console (CONOUT$) when standard output
// is redirected; without a console nothing is drawn.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ansi_codes.h"
#include "platform/terminal-win32.h"

namespace qwk::platform {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr WORD kPlainAttribute = 0x07;  // light grey on black
constexpr DWORD kDefaultCursorSize = 25;

// ANSI numbers its colours red-green-blue from bit 0, the PC blue-green-red;
// the swap is its own inverse.
int pcColour(int ansiColour) {
  return (ansiColour & 2) | ((ansiColour & 1) << 2) | ((ansiColour & 4) >> 2);
}

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A console handle, as opposed to a file, a pipe or a device such as NUL.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode) != 0;
}

// The next character of UTF-8 text, as one UTF-16 unit: the PC's glyphs all
// lie in the basic plane. A malformed byte reads as U+FFFD.
wchar_t nextCharacter(std::string_view bytes, std::size_t& at) {
  auto lead = static_cast<unsigned char>(bytes[at++]);
  if (lead < 0x80) return static_cast<wchar_t>(lead);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return L'\xFFFD';
  char32_t code = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (at >= bytes.size() || (static_cast<unsigned char>(bytes[at]) & 0xC0) != 0x80)
      return L'\xFFFD';
    code = (code << 6) | (static_cast<unsigned char>(bytes[at++]) & 0x3F);
  }
  return code > 0xFFFF ? L'\xFFFD' : static_cast<wchar_t>(code);
}

}  // namespace

struct Win32Terminal::State {
  HANDLE stdoutHandle = nullptr;
  HANDLE stdinHandle = nullptr;
  bool stdoutConsole = false;
  bool stdinConsole = false;

  HANDLE display = INVALID_HANDLE_VALUE;
  bool ownsDisplay = false;
  COORD origin{};        // the buffer cell of row 1, column 1
  SHORT clearRight = 0;  // the last column and row a clear blanks
  SHORT clearBottom = 0;
  CONSOLE_CURSOR_INFO foundCursor{kDefaultCursorSize, TRUE};
  WORD foundAttributes = kPlainAttribute;
  // Plain ANSI, 16 colours, read back below; the console's cells are
  // Unicode and its last cell never scrolls.
  AnsiCodes codes = [] {
    AnsiCodes ansi(16, false);
    ansi.utf8 = true;
    return ansi;
  }();

  // Where the reader of the frames stands, and the pen it draws with.
  int row = 1;
  int column = 1;
  int foreground = 7;  // PC colour numbers
  int background = 0;
  bool bold = false;
  bool blink = false;
  std::vector<CHAR_INFO> run;  // cells waiting to go out, ending at `column`

  std::string restore;

  // The PC's attribute byte; its bit 7, blink on the PC, shows as a bright
  // background on the console, which cannot blink.
  WORD attribute() const {
    int value = (foreground | (bold ? 8 : 0)) | ((background & 7) << 4) |
                ((blink || background >= 8) ? 0x80 : 0);
    return static_cast<WORD>(value & 0xFF);
  }
  void flushRun();
  void moveTo(int newRow, int newColumn);
  void clear();
  void showCursor(bool visible);
  void selectGraphics(const std::vector<int>& parameters);
  void control(std::string_view parameters, char final);
  void draw(std::string_view bytes);
};

void Win32Terminal::State::flushRun() {
  if (run.empty()) return;
  int first = column - static_cast<int>(run.size());
  SMALL_RECT target{
      static_cast<SHORT>(origin.X + first - 1), static_cast<SHORT>(origin.Y + row - 1),
      static_cast<SHORT>(origin.X + column - 2), static_cast<SHORT>(origin.Y + row - 1)};
  ::WriteConsoleOutputW(display, run.data(), COORD{static_cast<SHORT>(run.size()), 1}, COORD{0, 0},
                        &target);
  run.clear();
}

void Win32Terminal::State::moveTo(int newRow, int newColumn) {
  flushRun();
  row = std::clamp(newRow, 1, kRows);
  column = std::clamp(newColumn, 1, kColumns + 1);
}

// The whole window as found at start, and at least the 80 by 25 cells
// drawn on, becomes blanks in the current colours.
void Win32Terminal::State::clear() {
  flushRun();
  WORD fill = attribute();
  DWORD width = static_cast<DWORD>(clearRight - origin.X + 1);
  for (SHORT y = origin.Y; y <= clearBottom; ++y) {
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(display, L' ', width, COORD{origin.X, y}, &done);
    ::FillConsoleOutputAttribute(display, fill, width, COORD{origin.X, y}, &done);
  }
}

void Win32Terminal::State::showCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor = foundCursor;
  cursor.bVisible = visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(display, &cursor);
}

void Win32Terminal::State::selectGraphics(const std::vector<int>& parameters) {
  if (parameters.empty()) {
    selectGraphics({0});
    return;
  }
  for (int parameter : parameters) {
    if (parameter == 0) {
      foreground = 7;
      background = 0;
      bold = blink = false;
    } else if (parameter == 1) {
      bold = true;
    } else if (parameter == 5) {
      blink = true;
    } else if (parameter >= 30 && parameter <= 37) {
      foreground = pcColour(parameter - 30);
    } else if (parameter >= 90 && parameter <= 97) {
      foreground = pcColour(parameter - 90) + 8;
    } else if (parameter >= 40 && parameter <= 47) {
      background = pcColour(parameter - 40);
    } else if (parameter >= 100 && parameter <= 107) {
      background = pcColour(parameter - 100) + 8;
    }
  }
}

// One control sequence: ESC [ parameters final.
void Win32Terminal::State::control(std::string_view parameters, char final) {
  bool isPrivate = !parameters.empty() && parameters.front() == '?';
  if (isPrivate) parameters.remove_prefix(1);
  std::vector<int> numbers;
  int number = -1;
  for (char c : parameters) {
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      if (number > 9999) number = 9999;
    } else if (c == ';') {
      numbers.push_back(number < 0 ? 0 : number);
      number = -1;
    }
  }
  if (number >= 0 || !numbers.empty()) numbers.push_back(number < 0 ? 0 : number);
  auto parameter = [&](std::size_t i, int otherwise) {
    return i < numbers.size() && numbers[i] > 0 ? numbers[i] : otherwise;
  };

  if (isPrivate) {
    if (parameter(0, 0) == 25 && (final == 'h' || final == 'l')) {
      flushRun();
      showCursor(final == 'h');
    }
    return;
  }
  switch (final) {
    case 'H': moveTo(parameter(0, 1), parameter(1, 1)); break;
    case 'J':
      if (parameter(0, 0) == 2) clear();
      break;
    case 'm':
      flushRun();
      selectGraphics(numbers);
      break;
    default: break;  // never sent
  }
}

void Win32Terminal::State::draw(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end >= bytes.size()) break;
      control(bytes.substr(at + 2, end - at - 2), bytes[end]);
      at = end + 1;
      continue;
    }
    wchar_t character = nextCharacter(bytes, at);
    if (column > kColumns) continue;  // past the drawn area
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = character;
    cell.Attributes = attribute();
    run.push_back(cell);
    ++column;
  }
  flushRun();
  // The console's own cursor follows, so whatever the system writes later
  // continues there.
  COORD cursor{static_cast<SHORT>(origin.X + std::min(column, kColumns) - 1),
               static_cast<SHORT>(origin.Y + row - 1)};
  ::SetConsoleCursorPosition(display, cursor);
}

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
    // The window's top left, moved up and left where the buffer ends within
    // 80 by 25 cells. A buffer smaller than that shows what fits of the
    // screen: the system clips every write to it.
    auto place = [](SHORT windowStart, SHORT bufferSize, int extent) {
      return static_cast<SHORT>(std::max(0, std::min<int>(windowStart, bufferSize - extent)));
    };
    auto reach = [](SHORT windowEnd, SHORT bufferSize, int drawnEnd) {
      return static_cast<SHORT>(std::min<int>(std::max<int>(windowEnd, drawnEnd), bufferSize - 1));
    };
    state.origin.X = place(screen.srWindow.Left, screen.dwSize.X, kColumns);
    state.origin.Y = place(screen.srWindow.Top, screen.dwSize.Y, kRows);
    state.clearRight = reach(screen.srWindow.Right, screen.dwSize.X, state.origin.X + kColumns - 1);
    state.clearBottom = reach(screen.srWindow.Bottom, screen.dwSize.Y, state.origin.Y + kRows - 1);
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
  if (state_->ownsDisplay) ::CloseHandle(state_->display);
}

bool Win32Terminal::stdoutIsConsole() { return state_->stdoutConsole; }
bool Win32Terminal::stdinIsConsole() { return state_->stdinConsole; }
bool Win32Terminal::hasDisplay() { return usable(state_->display); }

// A console window of any size is drawn on as the 80 by 25 colour display
// the program was made for.
DisplayGeometry Win32Terminal::geometry() { return DisplayGeometry{}; }

const TerminalCodes& Win32Terminal::codes() { return state_->codes; }

void Win32Terminal::writeDisplay(std::string_view bytes) {
  if (usable(state_->display)) state_->draw(bytes);
}

void Win32Terminal::setRestoreSequence(std::string_view bytes) { state_->restore = bytes; }

// Nothing else draws on the console while the program runs.
bool Win32Terminal::takeRedrawRequest() { return false; }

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
  // Whatever the display still needs (nothing once the drawing finished).
  std::string restore = std::move(state.restore);
  state.restore.clear();
  if (!restore.empty()) terminal_->writeDisplay(restore);
  if (usable(state.display)) {
    ::SetConsoleCursorInfo(state.display, &state.foundCursor);
    ::SetConsoleTextAttribute(state.display, state.foundAttributes);
  }
  ::SetConsoleCtrlHandler(ignoreInterrupts, FALSE);
  takenOver_ = false;
}

}  // namespace qwk::platform
