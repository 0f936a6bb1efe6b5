// The console and its drawing under arbitrary sequences of operations and
// texts. After every operation the cursor and the colours are in range; an
// operation refused with error 5 changes nothing. The drawing goes to the
// tests' fake display, which must show exactly the console's cells after
// every refresh, and through it to the real code generator of the POSIX
// display, on a terminal of a size that may change: every byte it makes is
// either part of a control sequence it made or a printable character, so no
// byte of the data ever acts on the terminal; nothing is written past the
// terminal's last column or row, nor on its last cell where that scrolls; and
// the terminal, replayed, shows exactly the console's cells cut to its size.
//
// Input: one byte of set-up (bit 0 redirected output, bit 1 no display,
// bits 2-3 the colours (8, 16, 256, none), bit 4 no UTF-8, bit 5 a last cell
// that scrolls), then operations, each an opcode byte and its arguments.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "progress/progress_display.h"
#include "console/terminal_view.h"
#include "failure/fatal.h"
#include "numbering/outcome.h"
#include "text/ansi_codes.h"
#include "platform/clock.h"
#include "text/cp437.h"
#include "text/terminal_encoder.h"
#include "support/fake_terminal.h"

namespace {

namespace console = qwk::console;
namespace platform = qwk::platform;
namespace text = qwk::text;

// The checking code is left out of the coverage the fuzzer steers by.
#define QWK_CHECKER __attribute__((no_sanitize("coverage")))

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "console_fuzz: %s\n", what);
  std::abort();
}

// A terminal screen replayed from the bytes it is sent, refusing anything
// but the plain ECMA-48 sequences the drawing uses and printable characters.
struct Pen {
  int foreground = -1;  // -1: not set since the last reset
  int background = -1;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct ScreenCell {
  std::string glyph;  // empty: not drawn since the screen was cleared
  Pen pen;
};

class Replay {
 public:
  // Without `keep` the bytes are only checked, nothing is remembered.
  Replay(int columns, int rows, bool utf8, bool scrolls, bool keep = true)
      : columns_(columns),
        rows_(rows),
        utf8_(utf8),
        scrolls_(scrolls),
        cells_(keep ? static_cast<std::size_t>(columns * rows) : 0) {}
  Replay checker() const { return Replay(columns_, rows_, utf8_, scrolls_, false); }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  QWK_CHECKER void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto byte = static_cast<std::uint8_t>(bytes[i]);
      if (byte == 0x1b) {
        i = sequence(bytes, i);
      } else if (byte < 0x20 || byte == 0x7f) {
        broken("a control byte outside every control sequence");
      } else {
        i = character(bytes, i);
      }
    }
  }
  const ScreenCell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

 private:
  QWK_CHECKER std::size_t sequence(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') broken("ESC not starting a sequence");
    std::size_t j = i + 2;
    bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    std::vector<int> parameters;
    std::string digits;
    for (; j < bytes.size(); ++j) {
      char c = bytes[j];
      if (c >= '0' && c <= '9') {
        digits += c;
        if (digits.size() > 5) broken("an overlong parameter");
      } else if (c == ';') {
        parameters.push_back(digits.empty() ? 0 : std::stoi(digits));
        digits.clear();
      } else {
        break;
      }
    }
    if (j >= bytes.size()) broken("a sequence cut off");
    if (!digits.empty()) parameters.push_back(std::stoi(digits));
    char final = bytes[j];
    if (privateMode) {
      if ((final != 'l' && final != 'h') || parameters != std::vector<int>{25})
        broken("an unknown private sequence");
    } else if (final == 'H') {
      if (parameters.empty()) {
        row_ = column_ = 1;
      } else if (parameters.size() == 2) {
        row_ = parameters[0];
        column_ = parameters[1];
        if (row_ < 1 || row_ > rows_ || column_ < 1 || column_ > columns_)
          broken("a cursor move off the screen");
      } else {
        broken("a malformed cursor move");
      }
    } else if (final == 'J') {
      if (parameters != std::vector<int>{2}) broken("an unknown erase");
      for (auto& cell : cells_) cell = ScreenCell{};
    } else if (final == 'm') {
      rendition(parameters);
    } else {
      broken("an unknown sequence");
    }
    return j + 1;
  }

  QWK_CHECKER void rendition(const std::vector<int>& parameters) {
    if (parameters.size() == 3 && (parameters[0] == 38 || parameters[0] == 48) &&
        parameters[1] == 5) {
      (parameters[0] == 38 ? pen_.foreground : pen_.background) = parameters[2];
      return;
    }
    if (parameters.size() != 1) broken("an unknown rendition");
    int p = parameters[0];
    if (p == 0) pen_ = Pen{};
    else if (p == 1) pen_.bold = true;
    else if (p == 5) pen_.blink = true;
    else if (p >= 30 && p <= 37) pen_.foreground = p - 30;
    else if (p >= 90 && p <= 97) pen_.foreground = p - 90 + 8;
    else if (p >= 40 && p <= 47) pen_.background = p - 40;
    else if (p >= 100 && p <= 107) pen_.background = p - 100 + 8;
    else broken("an unknown rendition");
  }

  QWK_CHECKER std::size_t character(std::string_view bytes, std::size_t i) {
    auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (utf8_ && lead >= 0x80) {
      if (lead >= 0xc2 && lead <= 0xdf) length = 2, code = lead & 0x1f;
      else if (lead >= 0xe0 && lead <= 0xef) length = 3, code = lead & 0x0f;
      else if (lead >= 0xf0 && lead <= 0xf4) length = 4, code = lead & 0x07;
      else broken("not UTF-8");
      if (i + length > bytes.size()) broken("a character cut off");
      for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<std::uint8_t>(bytes[i + k]);
        if ((next & 0xc0) != 0x80) broken("not UTF-8");
        code = code << 6 | (next & 0x3f);
      }
      if (code >= 0x80 && code <= 0x9f) broken("a C1 control character");
    } else if (!utf8_ && lead >= 0x7f) {
      broken("a byte above 126 on a terminal without UTF-8");
    }
    (void)code;
    if (column_ > columns_) broken("a character past the last column");
    if (scrolls_ && row_ == rows_ && column_ == columns_) broken("the last cell, which scrolls");
    if (!cells_.empty()) {
      auto& cell = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
      cell.glyph = std::string(bytes.substr(i, length));
      cell.pen = pen_;
    }
    ++column_;
    return i + length;
  }

  int columns_;
  int rows_;
  bool utf8_;
  bool scrolls_;
  std::vector<ScreenCell> cells_;
  int row_ = 1;
  int column_ = 1;
  Pen pen_;
};

// The real code generator as a display, on a terminal whose size the
// input may change as a window's size changes: then the next frame is asked
// to draw whole, and the replayed terminal's contents are unknown.
class EncodedDisplay final : public platform::Display {
 public:
  EncodedDisplay(const text::TerminalCodes& codes, text::ScreenSize screen)
      : codes_(codes), screen_(screen), encoder_(codes, screen), replay_(fresh(0, 0)) {}

  const Replay& replay() const { return replay_; }
  int firstRowShown() const { return encoder_.firstRowShown(); }
  void resize(int columns, int rows) {
    pendingColumns_ = columns;
    pendingRows_ = rows;
    resized_ = true;
  }

  void clear() override { encoder_.clear(); }
  void writeRow(int row, std::span<const text::Cell> cells) override {
    encoder_.writeRow(row, cells);
  }
  void setCursor(int row, int column, bool visible) override {
    encoder_.setCursor(row, column, visible);
  }
  void flush() override {
    replay_.feed(encoder_.takeFrame());
    // Shown only if the run is stopped or killed: checked, not replayed.
    replay_.checker().feed(encoder_.restoreSequence());
  }
  bool takeRedrawRequest() override {
    if (!resized_) return false;
    resized_ = false;
    encoder_.setTerminalSize(pendingColumns_, pendingRows_);
    encoder_.forget();
    replay_ = fresh(pendingColumns_, pendingRows_);
    return true;
  }

 private:
  // A terminal's size of 0 is one it does not report: the screen's.
  Replay fresh(int columns, int rows) const {
    return Replay(columns > 0 ? columns : screen_.columns, rows > 0 ? rows : screen_.rows,
                  codes_.utf8, codes_.bottomRightScrolls);
  }

  const text::TerminalCodes& codes_;
  text::ScreenSize screen_;
  text::TerminalEncoder encoder_;
  Replay replay_;
  bool resized_ = false;
  int pendingColumns_ = 0;
  int pendingRows_ = 0;
};

class FuzzClock final : public platform::Clock {
 public:
  platform::LocalTime time;
  std::int64_t milliseconds = 0;
  platform::LocalTime now() override { return time; }
  std::int64_t monotonicMilliseconds() override { return milliseconds; }
};

// What the console hands to its surroundings, recorded, then passed on to
// the drawing.
class RecordingDevice final : public console::ConsoleDevice {
 public:
  explicit RecordingDevice(console::TerminalView& view) : view_(&view) {}
  int bells = 0;
  std::string stream;
  void bell() override {
    ++bells;
    view_->bell();
  }
  void writeStream(std::string_view bytes) override {
    stream += bytes;
    if (stream.size() > 1 << 16) stream.erase(0, stream.size() - 4096);
    view_->writeStream(bytes);
  }
  void changed() override { view_->changed(); }

 private:
  console::TerminalView* view_;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int16_t int16() {
    auto low = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | byte() << 8));
  }
  // Small values mostly, some out of every range.
  std::int16_t small() { return static_cast<std::int8_t>(byte()); }
  std::string text() {
    std::size_t length = byte();
    std::string bytes;
    while (length-- > 0 && !empty()) bytes += static_cast<char>(byte());
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The state of the console, to see that a refused operation changed
// nothing: the cursor, the colours, and which rows it marked as changed (a
// change to any cell marks its row). With `cells`, every cell too.
struct State {
  std::vector<console::Cell> cells;
  std::vector<bool> changedRows;
  int row, column, foreground, background;
  std::uint8_t attribute;
  bool cleared;
  friend bool operator==(const State&, const State&) = default;
};

QWK_CHECKER State stateOf(const console::Console& screen, bool cells) {
  State state{{},
              {},
              screen.cursorRow(),
              screen.cursorColumn(),
              screen.foreground(),
              screen.background(),
              screen.currentAttribute(),
              screen.screenCleared()};
  for (int row = 1; row <= screen.height(); ++row) {
    state.changedRows.push_back(screen.rowChanged(row));
    if (!cells) continue;
    for (int column = 1; column <= screen.width(); ++column)
      state.cells.push_back(screen.cell(row, column));
  }
  return state;
}

QWK_CHECKER void checkRanges(const console::Console& screen) {
  if (screen.cursorRow() < 1 || screen.cursorRow() > screen.height()) broken("cursor row");
  if (screen.cursorColumn() < 1 || screen.cursorColumn() > screen.width() + 1)
    broken("cursor column");
  if (screen.foreground() < 0 || screen.foreground() > 31) broken("foreground");
  if (screen.background() < 0 || screen.background() > 15) broken("background");
  for (int row = 1; row <= screen.height(); ++row) (void)screen.rowChanged(row);
}

// The PC's colours on the terminal: blue-green-red from bit 0 become
// red-green-blue; a bright foreground is a bright colour, or bold where the
// terminal has only eight or none.
QWK_CHECKER Pen penOf(std::uint8_t attribute, int colours) {
  auto ansi = [](int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; };
  Pen pen;
  bool bright = (attribute & 8) != 0;
  if (colours > 0) {
    pen.foreground = ansi(attribute & 7) + (bright && colours >= 16 ? 8 : 0);
    pen.background = ansi(attribute >> 4 & 7);
  }
  pen.bold = bright && colours < 16;
  pen.blink = (attribute & 0x80) != 0;
  return pen;
}

// The fake display shows the console's cells, all of them.
QWK_CHECKER void checkDisplayed(const console::Console& screen,
                                const qwk::test::FakeDisplay& display) {
  for (int row = 1; row <= screen.height(); ++row)
    for (int column = 1; column <= screen.width(); ++column) {
      const auto& cell = screen.cell(row, column);
      if (!(display.at(row, column) == qwk::text::Cell{cell.code, cell.attribute}))
        broken("the display shows another cell than the console");
    }
}

// The terminal shows what fits of the console's cells from its left edge,
// from the row `top` on, which holds the console's cursor in sight, and
// nothing beside them since it was cleared.
QWK_CHECKER void checkShown(const console::Console& screen, const Replay& replay,
                            const text::TerminalCodes& codes, int top) {
  const int rows = std::min(screen.height() - top + 1, replay.rows());
  const int columns = std::min(screen.width(), replay.columns());
  if (top < 1 || screen.cursorRow() < top || screen.cursorRow() > top + rows - 1)
    broken("the console's cursor is out of the terminal's sight");
  for (int row = 1; row <= replay.rows(); ++row) {
    for (int column = 1; column <= replay.columns(); ++column) {
      const auto& shown = replay.at(row, column);
      if (row > rows || column > columns) {
        if (!shown.glyph.empty()) broken("the terminal shows a cell outside the screen");
        continue;
      }
      if (codes.bottomRightScrolls && row == rows && column == columns) continue;
      const auto& cell = screen.cell(row + top - 1, column);
      std::string glyph = codes.utf8 ? std::string(text::cp437Utf8(cell.code))
                                     : std::string(1, text::cp437Ascii(cell.code));
      if (shown.glyph != glyph) broken("the terminal shows another character than the console");
      if (!(shown.pen == penOf(cell.attribute, codes.colours)))
        broken("the terminal shows other colours than the console");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  console::ConsoleStart start;
  const std::uint8_t flags = in.byte();
  start.stdoutRedirected = (flags & 1) != 0;
  const bool display = (flags & 2) == 0;
  const int colourBits = flags >> 2 & 3;
  const int colours = colourBits == 0 ? 8 : colourBits == 1 ? 16 : colourBits == 2 ? 256 : 0;
  text::AnsiCodes codes(colours, (flags & 0x20) != 0);
  codes.utf8 = (flags & 0x10) == 0;

  const text::ScreenSize geometry;
  EncodedDisplay encoded(codes, geometry);
  qwk::test::FakeTerminal terminal;
  terminal.hasDisplay = display;
  terminal.screen.mirror = &encoded;
  FuzzClock clock;
  console::TerminalView view(terminal, clock);
  RecordingDevice device(view);
  console::Console screen(start, device);
  view.attach(screen);
  checkRanges(screen);

  for (int steps = 0; !in.empty() && steps < 2000; ++steps) {
    const std::uint8_t op = in.byte() % 18;
    // Operations that are refused before they change anything.
    const bool primitive = op == 1 || op == 2 || op == 8 || op == 9;
    const bool everyCell = steps % 16 == 0;
    const State before = primitive ? stateOf(screen, everyCell) : State{};
    try {
      switch (op) {
        case 0: screen.clearScreen(); break;
        case 1: {
          auto row = in.small();
          screen.setCursor(row, in.small());
          break;
        }
        case 2: {
          auto foreground = in.small();
          screen.setColours(foreground, in.small());
          break;
        }
        case 3: screen.printText(in.text()); break;
        case 4: screen.printInteger(in.int16()); break;
        case 5: screen.printSpaces(in.int16()); break;
        case 6: screen.endLine(); break;
        case 7: screen.directOutput(in.text()); break;
        case 8: screen.printText(console::charText(in.int16())); break;
        case 9: {
          auto count = in.small();
          screen.printText(console::repeatChar(count, in.text()));
          break;
        }
        case 10:
          screen.printText(std::string(static_cast<std::size_t>(std::max<int>(in.small(), 0)), ' '));
          break;
        case 11:
          view.refresh();
          if (display) {
            checkDisplayed(screen, terminal.screen);
            checkShown(screen, encoded.replay(), codes, encoded.firstRowShown());
          }
          break;
        case 12: {
          clock.time = {1980 + in.byte() % 120, 1 + in.byte() % 12, 1 + in.byte() % 31,
                        in.byte() % 24,         in.byte() % 60,     in.byte() % 60,
                        in.byte() % 100};
          qwk::progress::drawBanner(screen, clock);
          break;
        }
        case 13: {
          using Kind = qwk::numbering::NumberingOutcome::Kind;
          const Kind kinds[] = {Kind::zeroed, Kind::numbered, Kind::kept};
          Kind kind = kinds[in.byte() % 3];
          auto number = in.int16();
          std::string name = in.text();
          if (name.size() > 32) name.resize(32);
          qwk::progress::showOutcome(screen, {kind, number, name});
          break;
        }
        case 14: qwk::progress::showClosing(screen); break;
        case 15: clock.milliseconds += in.byte(); break;
        case 16: terminal.screen.redrawRequested = true; break;
        case 17: {
          // Up to a little larger than the screen; 0 is a size not reported.
          int columns = in.byte() % (geometry.columns + 21);
          encoded.resize(columns, in.byte() % (geometry.rows + 11));
          break;
        }
      }
    } catch (const qwk::failure::FatalError& failure) {
      if (failure.errorNumber != qwk::failure::kIllegalFunctionCall)
        broken("a failure other than Illegal function call");
      if (primitive && !(stateOf(screen, everyCell) == before))
        broken("a refused operation changed the console");
    }
    checkRanges(screen);
  }
  view.refresh();
  if (display) {
    checkDisplayed(screen, terminal.screen);
    checkShown(screen, encoded.replay(), codes, encoded.firstRowShown());
  } else if (!terminal.screen.frames.empty()) {
    broken("drew on a terminal without a display");
  }
  view.finish();
  return 0;
}
