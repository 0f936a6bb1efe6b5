// The display on the Windows console. Its screen buffer is a grid of
// character cells, each with an attribute byte laid out as the PC's own
// (foreground in bits 0-3, background in 4-6), so the cells are written into
// it as they are, with WriteConsoleOutputW, from the top left of the window
// as it was at start and cut to that window; after a change of the console's
// size, from the top left of the window as it is then, cut to it, the whole
// screen drawn again. A window of fewer rows than the screen shows the rows
// that hold the cursor, as a terminal does on Linux, so that a failure's
// report and the key prompt are in sight. That needs no virtual-terminal
// support from the console, and writing the last cell never scrolls. A frame
// is one write: the rows from the first changed to the last that the window
// shows.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/cp437.h"
#include "terminal_state-win32.h"

namespace qwk::platform {

namespace {

class ConsoleDisplay final : public Display {
 public:
  ConsoleDisplay(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& screen, ConsoleSize& size)
      : console_(console), size_(size) {
    takeWindow(screen);
    if (auto cursor = readCursor(console_)) cursorSize_ = cursor->dwSize;
  }

  // The whole window as found at start becomes plain blanks.
  void clear() override {
    DWORD width = static_cast<DWORD>(window_.Right - window_.Left + 1);
    for (SHORT y = window_.Top; y <= window_.Bottom; ++y) {
      DWORD done = 0;
      ::FillConsoleOutputCharacterW(console_, L' ', width, COORD{window_.Left, y}, &done);
      ::FillConsoleOutputAttribute(console_, kPlainAttribute, width, COORD{window_.Left, y}, &done);
    }
    std::fill(cells_.begin(), cells_.end(), blank());
  }

  void writeRow(int row, std::span<const text::Cell> cells) override {
    if (row < 1 || row > kScreenRows) return;
    auto width = std::min(cells.size(), static_cast<std::size_t>(columns_));
    CHAR_INFO* line = &cells_[static_cast<std::size_t>((row - 1) * columns_)];
    for (std::size_t column = 0; column < width; ++column) {
      // The PC's glyphs all lie in the basic plane.
      line[column].Char.UnicodeChar = static_cast<wchar_t>(text::cp437Unicode(cells[column].code));
      // Bit 7, blink on the PC, shows as a bright background: the console
      // cannot blink.
      line[column].Attributes = cells[column].attribute;
    }
    firstChanged_ = std::min(firstChanged_, row);
    lastChanged_ = std::max(lastChanged_, row);
  }

  void setCursor(int row, int column, bool visible) override {
    cursorRow_ = std::clamp(row, 1, kScreenRows);
    cursorColumn_ = std::clamp(column, 1, columns_);
    follow(cursorRow_);
    showAtEnd_ = visible;
    // Hidden at once, before anything of the frame is drawn.
    if (!visible) showCursor(false);
  }

  void flush() override {
    // Once the rows shown have moved, all of them are drawn.
    const int last = top_ + rows_ - 1;
    const int first = moved_ ? top_ : std::max(firstChanged_, top_);
    const int end = moved_ ? last : std::min(lastChanged_, last);
    if (first <= end) {
      SMALL_RECT target{window_.Left, static_cast<SHORT>(window_.Top + first - top_),
                        static_cast<SHORT>(window_.Left + columns_ - 1),
                        static_cast<SHORT>(window_.Top + end - top_)};
      ::WriteConsoleOutputW(console_, &cells_[static_cast<std::size_t>((first - 1) * columns_)],
                            COORD{static_cast<SHORT>(columns_), static_cast<SHORT>(end - first + 1)},
                            COORD{0, 0}, &target);
    }
    firstChanged_ = kScreenRows + 1;
    lastChanged_ = 0;
    moved_ = false;
    // The console's own cursor follows, so whatever the system writes later
    // continues there.
    COORD place{static_cast<SHORT>(window_.Left + cursorColumn_ - 1),
                static_cast<SHORT>(window_.Top + cursorRow_ - top_)};
    if (place.X != placed_.X || place.Y != placed_.Y) {
      ::SetConsoleCursorPosition(console_, place);
      placed_ = place;
    }
    if (showAtEnd_) showCursor(true);
  }

  // Nothing else draws on the console while the program runs; only its size
  // can change, which the key wait notices.
  bool takeRedrawRequest() override {
    if (!size_.changed) return false;
    size_.changed = false;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (::GetConsoleScreenBufferInfo(console_, &screen)) takeWindow(screen);
    return true;
  }

  // In the plain colours, each line cut into rows of the window's width.
  bool showBelowScreen(std::string_view text) override {
    const int spare = window_.Bottom - window_.Top + 1 - kScreenRows;
    const int width = window_.Right - window_.Left + 1;
    if (spare <= 0 || width <= 0) return false;
    std::vector<std::wstring> rows;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      std::wstring line = wide(text.substr(start, end - start));
      do {
        rows.push_back(line.substr(0, static_cast<std::size_t>(width)));
        line.erase(0, std::min(line.size(), static_cast<std::size_t>(width)));
      } while (!line.empty());
      start = end + 1;
    }
    if (rows.size() > static_cast<std::size_t>(spare)) return false;
    SHORT y = static_cast<SHORT>(window_.Top + kScreenRows);
    for (const std::wstring& row : rows) {
      DWORD done = 0;
      const COORD at{window_.Left, y++};
      ::FillConsoleOutputCharacterW(console_, L' ', static_cast<DWORD>(width), at, &done);
      ::FillConsoleOutputAttribute(console_, kPlainAttribute, static_cast<DWORD>(width), at, &done);
      ::WriteConsoleOutputCharacterW(console_, row.data(), static_cast<DWORD>(row.size()), at,
                                     &done);
    }
    return true;
  }

 private:
  // The fewest rows moved that bring screen row `row` into the window; never
  // past the screen's last row.
  void follow(int row) {
    int top = top_;
    if (row < top) top = row;
    if (row > top + rows_ - 1) top = row - rows_ + 1;
    top = std::clamp(top, 1, kScreenRows - rows_ + 1);
    if (top == top_) return;
    top_ = top;
    moved_ = true;
  }

  static std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
  }

  // The part of the screen the window shows, nothing of it drawn yet; the
  // next cursor it is given brings its rows into the window.
  void takeWindow(const CONSOLE_SCREEN_BUFFER_INFO& screen) {
    size_.buffer = screen.dwSize;
    size_.window = screen.srWindow;
    window_ = screen.srWindow;
    columns_ = std::min(text::ScreenSize{}.columns, window_.Right - window_.Left + 1);
    rows_ = std::min(kScreenRows, window_.Bottom - window_.Top + 1);
    cells_.assign(static_cast<std::size_t>(columns_ * kScreenRows), blank());
    top_ = 1;
    moved_ = false;
    firstChanged_ = kScreenRows + 1;
    lastChanged_ = 0;
    placed_ = COORD{-1, -1};
  }

  static CHAR_INFO blank() {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = L' ';
    cell.Attributes = kPlainAttribute;
    return cell;
  }

  void showCursor(bool visible) {
    if (shown_ == static_cast<int>(visible)) return;
    CONSOLE_CURSOR_INFO cursor{cursorSize_, visible ? TRUE : FALSE};
    ::SetConsoleCursorInfo(console_, &cursor);
    shown_ = visible;
  }

  static constexpr int kScreenRows = text::ScreenSize{}.rows;

  HANDLE console_;
  ConsoleSize& size_;    // the terminal's record of the size drawn at
  SMALL_RECT window_{};  // its top left shows screen row top_, column 1
  int columns_ = 0;      // the part of the screen the window shows
  int rows_ = 0;
  std::vector<CHAR_INFO> cells_;  // the screen's rows, cut to the window's width
  int top_ = 1;                   // the first row of the screen shown
  bool moved_ = false;            // the rows shown have moved since the last frame
  int firstChanged_ = 1;          // the rows written since the last flush
  int lastChanged_ = 0;
  DWORD cursorSize_ = kDefaultCursorSize;
  int shown_ = -1;  // unknown
  bool showAtEnd_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  COORD placed_{-1, -1};
};

}  // namespace

std::unique_ptr<Display> openConsoleDisplay(HANDLE console, ConsoleSize& size) {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!usable(console) || !::GetConsoleScreenBufferInfo(console, &screen)) return nullptr;
  return std::make_unique<ConsoleDisplay>(console, screen, size);
}

}  // namespace qwk::platform
