#include "console/terminal_view.h"

#include <algorithm>
#include <optional>

#include "console/cp437.h"

namespace qwk::console {

namespace {

// About sixty frames a second: a run that rewrites its progress line tens of
// thousands of times is not held up by the terminal.
constexpr std::int64_t kFrameInterval = 16;

// Redirected output goes out in whole lines, in blocks of at least this
// much, or all of it once this much is waiting without a line end.
constexpr std::size_t kStreamBlock = 4096;
constexpr std::size_t kStreamLimit = 65536;

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
int ansiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

// How an attribute byte is shown with the terminal's colours.
struct Pen {
  int foreground = 0;  // the terminal's colour number
  int background = 0;
  bool bold = false;   // a bright foreground on a terminal of 8 colours
  bool blink = false;

  static Pen of(std::uint8_t attribute, int colours) {
    Pen pen;
    int foreground = attribute & 0x0F;
    bool bright = (foreground & 8) != 0;
    pen.foreground = ansiColour(foreground & 7);
    if (bright && colours >= 16)
      pen.foreground += 8;
    else
      pen.bold = bright;
    pen.background = ansiColour((attribute >> 4) & 7);
    pen.blink = (attribute & 0x80) != 0;
    return pen;
  }
};

// The sequences that take the terminal from `current` (unknown when empty)
// to `next`. Bold and blink can only be removed by a reset, after which
// everything is set again.
void changePen(std::optional<Pen>& current, const Pen& next, const platform::TerminalCodes& codes,
               std::string& out) {
  if (current && current->foreground == next.foreground &&
      current->background == next.background && current->bold == next.bold &&
      current->blink == next.blink)
    return;
  bool whole = !current || (current->bold && !next.bold) || (current->blink && !next.blink);
  if (whole) {
    out += codes.resetColours;
    out += codes.foreground(next.foreground);
    out += codes.background(next.background);
    if (next.bold) out += codes.bold;
    if (next.blink) out += codes.blink;
  } else {
    if (next.bold && !current->bold) out += codes.bold;
    if (next.blink && !current->blink) out += codes.blink;
    if (next.foreground != current->foreground) out += codes.foreground(next.foreground);
    if (next.background != current->background) out += codes.background(next.background);
  }
  current = next;
}

}  // namespace

struct TerminalView::Impl {
  Impl(platform::Terminal& terminal, platform::Clock& clock)
      : terminal(terminal), clock(clock), display(terminal.hasDisplay()) {}

  bool canDraw() const { return display && !finished && console != nullptr; }
  bool pending() const;
  void drawFrame(bool whole, bool last);
  void appendRow(int row);
  std::string restoreSequence() const;
  void flushStream();

  platform::Terminal& terminal;
  platform::Clock& clock;
  Console* console = nullptr;
  bool display;
  bool started = false;   // the first frame has gone out
  bool finished = false;
  std::int64_t lastFrame = 0;
  std::optional<Pen> pen;
  std::string frame;
  std::string stream;
};

bool TerminalView::Impl::pending() const {
  if (console->screenCleared()) return true;
  for (int row = 1; row <= console->height(); ++row)
    if (console->rowChanged(row)) return true;
  return false;
}

void TerminalView::Impl::appendRow(int row) {
  const auto& codes = terminal.codes();
  int width = console->width();
  // Writing the bottom-right cell would scroll such a terminal by a line.
  if (codes.bottomRightScrolls && row == console->height()) --width;
  frame += codes.moveTo(row, 1);
  for (int column = 1; column <= width; ++column) {
    const Cell& cell = console->cell(row, column);
    changePen(pen, Pen::of(cell.attribute, codes.colours), codes, frame);
    if (codes.utf8)
      frame += cp437Utf8(cell.code);
    else
      frame += cp437Ascii(cell.code);
  }
}

// Where the shell's prompt continues if the run ends now: the console's
// cursor, or the last column while the line is full.
std::string TerminalView::Impl::restoreSequence() const {
  const auto& codes = terminal.codes();
  int column = std::min(console->cursorColumn(), console->width());
  return codes.resetColours + codes.moveTo(console->cursorRow(), column) + codes.showCursor;
}

// One frame, in one write: the changed rows (all of them when the screen
// was cleared or has to be drawn whole), and with `last` the terminal handed
// back with colours reset and the cursor shown at the console's cursor.
void TerminalView::Impl::drawFrame(bool whole, bool last) {
  const auto& codes = terminal.codes();
  bool first = !started;
  bool clear = first || whole || console->screenCleared();
  frame.clear();
  if (first || whole) frame += codes.hideCursor;
  if (clear) frame += codes.clear;
  pen.reset();
  for (int row = 1; row <= console->height(); ++row)
    if (clear || console->rowChanged(row)) appendRow(row);
  std::string restore = restoreSequence();
  if (last)
    frame += restore;
  else if (pen)
    frame += codes.resetColours;
  // The model's damage flags are the drawing's bookkeeping.
  console->markDrawn();
  started = true;
  lastFrame = clock.monotonicMilliseconds();
  terminal.setRestoreSequence(last ? std::string() : restore);
  if (!frame.empty()) terminal.writeDisplay(frame);
}

void TerminalView::Impl::flushStream() {
  if (stream.empty()) return;
  terminal.writeStdout(stream);
  stream.clear();
}

TerminalView::TerminalView(platform::Terminal& terminal, platform::Clock& clock)
    : impl_(std::make_unique<Impl>(terminal, clock)) {}

// The console may be gone by now: only the stream is handed over.
TerminalView::~TerminalView() { impl_->flushStream(); }

void TerminalView::attach(Console& console) { impl_->console = &console; }

void TerminalView::bell() {
  if (impl_->display) impl_->terminal.bell();
}

void TerminalView::writeStream(std::string_view bytes) {
  auto& stream = impl_->stream;
  if (impl_->terminal.stdoutIsConsole()) {
    // Plain lines on a terminal that cannot be drawn on: still shown as
    // the code page's characters, never as controls from the data.
    const bool utf8 = impl_->terminal.codes().utf8;
    for (char byte : bytes) {
      auto code = static_cast<std::uint8_t>(byte);
      if (code == '\r' || code == '\n') stream += byte;
      else if (utf8) stream += cp437Utf8(code);
      else stream += cp437Ascii(code);
    }
  } else {
    stream += bytes;
  }
  if (stream.size() >= kStreamBlock && bytes.find('\n') != std::string_view::npos) {
    auto end = stream.rfind('\n') + 1;
    impl_->terminal.writeStdout(std::string_view(stream).substr(0, end));
    stream.erase(0, end);
  } else if (stream.size() >= kStreamLimit) {
    impl_->flushStream();
  }
}

void TerminalView::changed() {
  Impl& view = *impl_;
  if (!view.canDraw()) return;
  bool whole = view.terminal.takeRedrawRequest();
  if (!whole && view.started &&
      view.clock.monotonicMilliseconds() - view.lastFrame < kFrameInterval)
    return;
  view.drawFrame(whole, false);
}

void TerminalView::refresh() {
  Impl& view = *impl_;
  if (view.canDraw()) view.drawFrame(view.terminal.takeRedrawRequest(), false);
  view.flushStream();
}

void TerminalView::finish() {
  Impl& view = *impl_;
  // A run that never drew leaves the terminal untouched.
  if (view.canDraw() && (view.started || view.pending()))
    view.drawFrame(view.terminal.takeRedrawRequest(), true);
  view.flushStream();
  view.finished = true;
}

}  // namespace qwk::console
