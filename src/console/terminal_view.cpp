#include "console/terminal_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qwk::console {

namespace {

// About sixty frames a second: a run that rewrites its progress line tens of
// thousands of times is not held up by the terminal.
constexpr std::int64_t kFrameInterval = 16;

// Redirected output goes out in whole lines, in blocks of at least this
// much (a run's log of a large board in a few dozen writes rather than
// hundreds), or all of it once this much is waiting without a line end.
constexpr std::size_t kStreamBlock = 61440;
constexpr std::size_t kStreamLimit = 65536;

// Room for a block, the line that makes it one and more: the bytes waiting
// are held in one buffer that never moves.
constexpr std::size_t kStreamCapacity = 2 * kStreamBlock;

}  // namespace

struct TerminalView::Impl {
  Impl(platform::Terminal& terminal, platform::Clock& clock)
      : terminal(terminal), clock(clock), display(terminal.display()) {}

  bool canDraw() const { return display != nullptr && !finished && console != nullptr; }
  bool pending() const;
  void drawFrame(bool whole, bool last);
  void flushStream();
  // What writeStream does once a block is waiting: the whole lines go out,
  // or everything once the limit is reached. `bytes` are the last ones held.
  void passOn(std::string_view bytes);
  // Room for `size` more bytes: the buffer made (and kept where a signal
  // ending the run finds it) or emptied; false when they can never fit.
  bool makeRoom(std::size_t size);

  platform::Terminal& terminal;
  platform::Clock& clock;
  Console* console = nullptr;
  platform::Display* display;
  bool started = false;  // the first frame has gone out
  bool finished = false;
  std::int64_t lastFrame = 0;
  // The bytes waiting for standard output. Every item of the log passes
  // through here, so an append is a check for room and a copy.
  platform::PendingOutput stream;
  std::size_t ahead = 0;  // the bytes written ahead, held until confirmed
};

bool TerminalView::Impl::pending() const {
  if (console->screenCleared()) return true;
  for (int row = 1; row <= console->height(); ++row)
    if (console->rowChanged(row)) return true;
  return false;
}

// One frame: the changed rows (all of them when the screen was cleared or
// has to be drawn whole), the cursor hidden meanwhile; with `last` the
// cursor shown at the console's cursor.
void TerminalView::Impl::drawFrame(bool whole, bool last) {
  bool clear = !started || whole || console->screenCleared();
  // Where the shell's prompt continues if the run ends now: the console's
  // cursor, or the last column while the line is full.
  int cursorRow = console->cursorRow();
  int cursorColumn = std::min(console->cursorColumn(), console->width());
  display->setCursor(cursorRow, cursorColumn, false);
  if (clear) display->clear();
  for (int r = 1; r <= console->height(); ++r)
    if (clear || console->rowChanged(r)) display->writeRow(r, console->row(r));
  if (last) display->setCursor(cursorRow, cursorColumn, true);
  // The model's damage flags are the drawing's bookkeeping.
  console->markDrawn();
  started = true;
  lastFrame = clock.monotonicMilliseconds();
  display->flush();
}

void TerminalView::Impl::flushStream() {
  ahead = 0;
  if (stream.empty()) return;
  terminal.writePending(stream, stream.size());
}

bool TerminalView::Impl::makeRoom(std::size_t size) {
  if (stream.capacity() == 0) {
    // Without memory for the buffer the bytes go out as they come, so that
    // the log loses nothing, the report of running out included.
    try {
      stream.allocate(kStreamCapacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    terminal.keepPendingStdout(&stream);
  }
  if (!stream.fits(size)) flushStream();
  return stream.fits(size);
}

TerminalView::TerminalView(platform::Terminal& terminal, platform::Clock& clock)
    : impl_(std::make_unique<Impl>(terminal, clock)) {}

// The console may be gone by now: only the stream is handed over.
TerminalView::~TerminalView() {
  impl_->flushStream();
  if (impl_->stream.capacity() != 0) impl_->terminal.keepPendingStdout(nullptr);
}

void TerminalView::attach(Console& console) { impl_->console = &console; }

void TerminalView::bell() {
  if (impl_->display != nullptr) impl_->terminal.bell();
}

void TerminalView::writeStream(std::string_view bytes) {
  auto& stream = impl_->stream;
  // Most items only wait: the rest is out of the way of their path.
  if (!stream.fits(bytes.size()) && !impl_->makeRoom(bytes.size())) {
    // More than the buffer holds, after all that was waiting (or no buffer
    // to be had).
    impl_->terminal.writeStdout(bytes);
    return;
  }
  stream.append(bytes);
  if (stream.size() >= kStreamBlock) impl_->passOn(bytes);
}

// The bytes ahead are held with nothing handed over, so that a wait for the
// reader never comes between the write they tell of and what goes before it
// (a record read afresh).
void TerminalView::writeStreamAhead(std::string_view bytes) {
  Impl& view = *impl_;
  if (!view.stream.fits(bytes.size()) && !view.makeRoom(bytes.size())) {
    view.terminal.writeStdout(bytes);
    return;
  }
  view.stream.append(bytes);
  view.ahead = bytes.size();
}

void TerminalView::confirmAhead() {
  Impl& view = *impl_;
  const std::size_t ahead = std::exchange(view.ahead, 0);
  if (view.stream.size() >= kStreamBlock)
    view.passOn(view.stream.view().substr(view.stream.size() - ahead));
}

void TerminalView::withdrawAhead() { impl_->stream.withdraw(std::exchange(impl_->ahead, 0)); }

void TerminalView::Impl::passOn(std::string_view bytes) {
  if (bytes.find('\n') != std::string_view::npos) {
    terminal.writePending(stream, stream.view().rfind('\n') + 1);
  } else if (stream.size() >= kStreamLimit) {
    flushStream();
  }
}

void TerminalView::changed() {
  Impl& view = *impl_;
  // The first frame is refresh()'s: a screen made in several operations
  // (the banner) goes out whole, with no frame of a blank screen before it.
  if (!view.canDraw() || !view.started) return;
  bool whole = view.display->takeRedrawRequest();
  if (!whole && view.clock.monotonicMilliseconds() - view.lastFrame < kFrameInterval) return;
  view.drawFrame(whole, false);
}

void TerminalView::refresh() {
  Impl& view = *impl_;
  if (view.canDraw()) view.drawFrame(view.display->takeRedrawRequest(), false);
  view.flushStream();
}

void TerminalView::handOverStream() { impl_->flushStream(); }

bool TerminalView::showBelowScreen(std::string_view text) {
  return impl_->canDraw() && impl_->display->showBelowScreen(text);
}

void TerminalView::finish() {
  Impl& view = *impl_;
  // A run that never drew leaves the terminal untouched.
  if (view.canDraw() && (view.started || view.pending()))
    view.drawFrame(view.display->takeRedrawRequest(), true);
  view.flushStream();
  view.finished = true;
}

}  // namespace qwk::console
