#include "console/terminal_view.h"

#include <algorithm>
#include <cstring>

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

// The bytes waiting for standard output. Every item of the log passes
// through here, so an append is a check for room and a copy.
class PendingBytes {
 public:
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > capacity_ - size_) grow(bytes.size());
    std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Drops the first `count` bytes, keeping the rest.
  void dropFront(std::size_t count) {
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
  }

 private:
  // Out of line: the appends' path stays short.
  [[gnu::noinline]] void grow(std::size_t more) {
    const std::size_t capacity = std::max({2 * capacity_, size_ + more, 2 * kStreamBlock});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

struct TerminalView::Impl {
  Impl(platform::Terminal& terminal, platform::Clock& clock)
      : terminal(terminal), clock(clock), display(terminal.display()) {}

  bool canDraw() const { return display != nullptr && !finished && console != nullptr; }
  bool pending() const;
  void drawFrame(bool whole, bool last);
  void flushStream();
  // What writeStream does once a block is waiting: the whole lines go out,
  // or everything once the limit is reached.
  void passOn(std::string_view bytes);

  platform::Terminal& terminal;
  platform::Clock& clock;
  Console* console = nullptr;
  platform::Display* display;
  bool started = false;   // the first frame has gone out
  bool finished = false;
  std::int64_t lastFrame = 0;
  PendingBytes stream;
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
  if (stream.empty()) return;
  terminal.writeStdout(stream.view());
  stream.clear();
}

TerminalView::TerminalView(platform::Terminal& terminal, platform::Clock& clock)
    : impl_(std::make_unique<Impl>(terminal, clock)) {}

// The console may be gone by now: only the stream is handed over.
TerminalView::~TerminalView() { impl_->flushStream(); }

void TerminalView::attach(Console& console) { impl_->console = &console; }

void TerminalView::bell() {
  if (impl_->display != nullptr) impl_->terminal.bell();
}

void TerminalView::writeStream(std::string_view bytes) {
  auto& stream = impl_->stream;
  stream.append(bytes);
  // Most items only wait: the rest is out of the way of their path.
  if (stream.size() >= kStreamBlock) impl_->passOn(bytes);
}

void TerminalView::Impl::passOn(std::string_view bytes) {
  if (bytes.find('\n') != std::string_view::npos) {
    auto end = stream.view().rfind('\n') + 1;
    terminal.writeStdout(stream.view().substr(0, end));
    stream.dropFront(end);
  } else if (stream.size() >= kStreamLimit) {
    flushStream();
  }
}

void TerminalView::changed() {
  Impl& view = *impl_;
  if (!view.canDraw()) return;
  bool whole = view.display->takeRedrawRequest();
  if (!whole && view.started &&
      view.clock.monotonicMilliseconds() - view.lastFrame < kFrameInterval)
    return;
  view.drawFrame(whole, false);
}

void TerminalView::refresh() {
  Impl& view = *impl_;
  if (view.canDraw()) view.drawFrame(view.display->takeRedrawRequest(), false);
  view.flushStream();
}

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
