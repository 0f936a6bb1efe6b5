// The console and its drawing under arbitrary sequences of operations and
// texts. After every operation the cursor and the colours are in range; an
// operation refused with error 5 changes nothing; every byte the terminal is
// sent is either part of a control sequence the drawing made or a printable
// character, so no byte of the data ever acts on the terminal; and after
// every refresh the terminal, replayed, shows exactly the console's cells.
//
// Input: four bytes of set-up (the geometry; the starting row and column;
// bit 0 redirected output, bit 1 no display, bits 2-3 the colours, bit 4 no
// UTF-8, bit 5 a bottom-right cell that scrolls), then operations, each an
// opcode byte and its arguments.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/progress_display.h"
#include "console/terminal_view.h"
#include "failure/fatal.h"
#include "numbering/outcome.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace {

namespace console = qwk::console;
namespace platform = qwk::platform;

// The checking code is left out of the coverage the fuzzer steers by.
#define QWK_CHECKER __attribute__((no_sanitize("coverage")))

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "console_fuzz: %s\n", what);
  std::abort();
}

class AnsiCodes final : public platform::TerminalCodes {
 public:
  AnsiCodes(int colourCount, bool unicode, bool scrolls) {
    clear = "\x1b[H\x1b[2J";
    resetColours = "\x1b[0m";
    bold = "\x1b[1m";
    blink = "\x1b[5m";
    hideCursor = "\x1b[?25l";
    showCursor = "\x1b[?25h";
    colours = colourCount;
    utf8 = unicode;
    bottomRightScrolls = scrolls;
  }
  std::string moveTo(int row, int column) const override {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }
  std::string foreground(int colour) const override { return sgr(colour, 30, 90); }
  std::string background(int colour) const override { return sgr(colour, 40, 100); }

 private:
  std::string sgr(int colour, int base, int brightBase) const {
    if (colour < 0 || colour >= colours) broken("a colour the terminal does not have");
    if (colour < 8) return "\x1b[" + std::to_string(base + colour) + "m";
    if (colour < 16) return "\x1b[" + std::to_string(brightBase + colour - 8) + "m";
    return "\x1b[" + std::to_string(base + 8) + ";5;" + std::to_string(colour) + "m";
  }
};

// A terminal screen replayed from the bytes it is sent, refusing anything
// but the sequences above and printable characters.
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
  Replay(int columns, int rows, bool utf8, bool keep = true)
      : columns_(columns),
        rows_(rows),
        utf8_(utf8),
        cells_(keep ? static_cast<std::size_t>(columns * rows) : 0) {}
  Replay checker() const { return Replay(columns_, rows_, utf8_, false); }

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
    if (p == 0)
      pen_ = Pen{};
    else if (p == 1)
      pen_.bold = true;
    else if (p == 5)
      pen_.blink = true;
    else if (p >= 30 && p <= 37)
      pen_.foreground = p - 30;
    else if (p >= 90 && p <= 97)
      pen_.foreground = p - 90 + 8;
    else if (p >= 40 && p <= 47)
      pen_.background = p - 40;
    else if (p >= 100 && p <= 107)
      pen_.background = p - 100 + 8;
    else
      broken("an unknown rendition");
  }

  QWK_CHECKER std::size_t character(std::string_view bytes, std::size_t i) {
    auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (utf8_ && lead >= 0x80) {
      if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1f;
      else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0f;
      else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07;
      else
        broken("not UTF-8");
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
  std::vector<ScreenCell> cells_;
  int row_ = 1;
  int column_ = 1;
  Pen pen_;
};

class FuzzTerminal final : public platform::Terminal {
 public:
  FuzzTerminal(AnsiCodes codes, bool display, Replay& replay)
      : codes_(std::move(codes)), display_(display), replay_(&replay) {}

  bool redrawRequested = false;
  int frames = 0;

  bool stdoutIsConsole() override { return false; }
  bool stdinIsConsole() override { return false; }
  bool hasDisplay() override { return display_; }
  platform::DisplayGeometry geometry() override { return {}; }
  const platform::TerminalCodes& codes() override { return codes_; }
  void writeDisplay(std::string_view bytes) override {
    if (!display_) broken("drew on a terminal without a display");
    ++frames;
    replay_->feed(bytes);
  }
  void setRestoreSequence(std::string_view bytes) override {
    // Shown only if the run is stopped or killed: checked, not replayed.
    replay_->checker().feed(bytes);
  }
  bool takeRedrawRequest() override { return std::exchange(redrawRequested, false); }
  void bell() override {}
  void writeStdout(std::string_view) override {}
  void discardTypeahead() override {}
  void pause() override {}
  void readKey() override {}

 private:
  AnsiCodes codes_;
  bool display_;
  Replay* replay_;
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
// terminal has only eight.
QWK_CHECKER Pen penOf(std::uint8_t attribute, int colours) {
  auto ansi = [](int pc) { return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2; };
  Pen pen;
  bool bright = (attribute & 8) != 0;
  pen.foreground = ansi(attribute & 7) + (bright && colours >= 16 ? 8 : 0);
  pen.bold = bright && colours < 16;
  pen.background = ansi(attribute >> 4 & 7);
  pen.blink = (attribute & 0x80) != 0;
  return pen;
}

QWK_CHECKER void checkShown(const console::Console& screen, const Replay& replay,
                            const AnsiCodes& codes) {
  for (int row = 1; row <= screen.height(); ++row) {
    for (int column = 1; column <= screen.width(); ++column) {
      if (codes.bottomRightScrolls && row == screen.height() && column == screen.width()) continue;
      const auto& cell = screen.cell(row, column);
      const auto& shown = replay.at(row, column);
      std::string glyph = codes.utf8 ? std::string(console::cp437Utf8(cell.code))
                                     : std::string(1, console::cp437Ascii(cell.code));
      if (shown.glyph != glyph) broken("the terminal shows another character than the console");
      if (!(shown.pen == penOf(cell.attribute, codes.colours)))
        broken("the terminal shows other colours than the console");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t shape = in.byte();
  console::ConsoleStart start;
  start.columns = shape & 1 ? 40 : 80;
  start.rows = (shape >> 1) % 3 == 0 ? 25 : (shape >> 1) % 3 == 1 ? 43 : 50;
  start.cursorRow = in.byte() % (start.rows + 2);
  start.cursorColumn = in.byte() % (start.columns + 2);
  const std::uint8_t flags = in.byte();
  start.stdoutRedirected = (flags & 1) != 0;
  const bool display = (flags & 2) == 0;
  const int colourBits = flags >> 2 & 3;
  const int colours = colourBits == 0 ? 8 : colourBits == 1 ? 16 : 256;
  AnsiCodes codes(colours, (flags & 0x10) == 0, (flags & 0x20) != 0);

  Replay replay(start.columns, start.rows, codes.utf8);
  FuzzTerminal terminal(codes, display, replay);
  FuzzClock clock;
  console::TerminalView view(terminal, clock);
  RecordingDevice device(view);
  console::Console screen(start, device);
  view.attach(screen);
  checkRanges(screen);

  for (int steps = 0; !in.empty() && steps < 2000; ++steps) {
    const std::uint8_t op = in.byte() % 17;
    // Operations that are refused before they change anything.
    const bool primitive = op == 1 || op == 2 || op == 8 || op == 9 || op == 10;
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
        case 10: screen.printText(console::blankText(in.small())); break;
        case 11:
          view.refresh();
          if (display) checkShown(screen, replay, codes);
          break;
        case 12: {
          clock.time = {1980 + in.byte() % 120, 1 + in.byte() % 12, 1 + in.byte() % 31,
                        in.byte() % 24,         in.byte() % 60,     in.byte() % 60,
                        in.byte() % 100};
          console::drawBanner(screen, clock);
          break;
        }
        case 13: {
          using Kind = qwk::numbering::NumberingOutcome::Kind;
          const Kind kinds[] = {Kind::zeroed, Kind::numbered, Kind::kept};
          Kind kind = kinds[in.byte() % 3];
          auto number = in.int16();
          std::string name = in.text();
          if (name.size() > 32) name.resize(32);
          console::showOutcome(screen, {kind, number, name});
          break;
        }
        case 14: console::showClosing(screen); break;
        case 15: clock.milliseconds += in.byte(); break;
        case 16: terminal.redrawRequested = true; break;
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
  if (display) checkShown(screen, replay, codes);
  view.finish();
  return 0;
}
