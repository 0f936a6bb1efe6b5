#include "text/terminal_encoder.h"

#include <algorithm>
#include <utility>

#include "text/cp437.h"

namespace qwk::text {

namespace {

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
int ansiColour(int pcColour) {
  return (pcColour & 2) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

}  // namespace

TerminalEncoder::TerminalEncoder(const TerminalCodes& codes, ScreenSize screen)
    : codes_(codes),
      screen_(screen),
      columns_(screen.columns),
      rows_(screen.rows),
      cells_(static_cast<std::size_t>(std::max(screen.rows, 0))) {}

void TerminalEncoder::setTerminalSize(int columns, int rows) {
  columns_ = columns > 0 ? columns : screen_.columns;
  rows_ = rows > 0 ? rows : screen_.rows;
  follow(cursorRow_);
}

int TerminalEncoder::rowsShown() const { return std::max(std::min(screen_.rows, rows_), 1); }

// The fewest rows moved that bring `row` into sight; never past the
// screen's last row.
void TerminalEncoder::follow(int row) {
  const int shown = rowsShown();
  int top = top_;
  if (row < top) top = row;
  if (row > top + shown - 1) top = row - shown + 1;
  top = std::clamp(top, 1, std::max(screen_.rows - shown + 1, 1));
  if (top == top_) return;
  top_ = top;
  moved_ = true;
}

void TerminalEncoder::forget() { cursor_ = Cursor::unknown; }

TerminalEncoder::Pen TerminalEncoder::penOf(std::uint8_t attribute) const {
  Pen pen;
  int foreground = attribute & 0x0F;
  bool bright = (foreground & 8) != 0;
  pen.foreground = ansiColour(foreground & 7);
  if (bright && codes_.colours >= 16) pen.foreground += 8;
  else pen.bold = bright;
  pen.background = ansiColour((attribute >> 4) & 7);
  pen.blink = (attribute & 0x80) != 0;
  return pen;
}

// Only what differs from the cell before is sent. Bold and blink can only be
// removed by a reset, after which everything is set again.
void TerminalEncoder::changePen(const Pen& next) {
  if (pen_ && *pen_ == next) return;
  bool whole = !pen_ || (pen_->bold && !next.bold) || (pen_->blink && !next.blink);
  if (whole) {
    frame_ += codes_.resetColours;
    frame_ += codes_.foreground(next.foreground);
    frame_ += codes_.background(next.background);
    if (next.bold) frame_ += codes_.bold;
    if (next.blink) frame_ += codes_.blink;
  } else {
    if (next.bold && !pen_->bold) frame_ += codes_.bold;
    if (next.blink && !pen_->blink) frame_ += codes_.blink;
    if (next.foreground != pen_->foreground) frame_ += codes_.foreground(next.foreground);
    if (next.background != pen_->background) frame_ += codes_.background(next.background);
  }
  pen_ = next;
}

void TerminalEncoder::clear() { frame_ += codes_.clear; }

void TerminalEncoder::writeRow(int row, std::span<const Cell> cells) {
  if (row < 1 || row > screen_.rows) return;
  cells_[static_cast<std::size_t>(row - 1)].assign(cells.begin(), cells.end());
  // Once the rows shown have moved, the frame draws them all at its end.
  if (!moved_) drawRow(row);
}

void TerminalEncoder::drawRow(int row) {
  // Rows outside those shown would land on others; columns past the
  // terminal's last would wrap onto the next row.
  const int shown = rowsShown();
  const int line = row - top_ + 1;  // on the terminal
  if (line < 1 || line > shown) return;
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  const int columns = std::min(screen_.columns, columns_);
  int width = std::min(static_cast<int>(cells.size()), columns);
  // The last cell drawn is left out where writing a terminal's last cell
  // scrolls it: on a terminal no larger than the screen it is that cell;
  // on a larger one it is left out all the same, so that the picture does
  // not hang on the size a terminal reports.
  if (codes_.bottomRightScrolls && line == shown && width == columns) --width;
  frame_ += codes_.moveTo(line, 1);
  for (const Cell& cell : std::span(cells).first(static_cast<std::size_t>(std::max(width, 0)))) {
    changePen(penOf(cell.attribute));
    if (codes_.utf8) frame_ += cp437Utf8(cell.code);
    else frame_ += cp437Ascii(cell.code);
  }
}

void TerminalEncoder::setCursor(int row, int column, bool visible) {
  cursorRow_ = row;
  cursorColumn_ = column;
  follow(row);
  showAtEnd_ = visible;
  // Hidden at once, before anything of the frame is drawn.
  if (!visible && cursor_ != Cursor::hidden) {
    frame_ += codes_.hideCursor;
    cursor_ = Cursor::hidden;
  }
}

// The cursor's place, kept on the terminal.
std::string TerminalEncoder::cursorPlace() const {
  return codes_.moveTo(std::clamp(cursorRow_ - top_ + 1, 1, rows_),
                       std::clamp(cursorColumn_, 1, columns_));
}

std::string TerminalEncoder::takeFrame() {
  if (moved_) {
    for (int row = top_; row < top_ + rowsShown() && row <= screen_.rows; ++row) drawRow(row);
    moved_ = false;
  }
  if (showAtEnd_) {
    frame_ += codes_.resetColours + cursorPlace() + codes_.showCursor;
    cursor_ = Cursor::shown;
    showAtEnd_ = false;
  } else if (pen_) {
    // The terminal's own colours between frames.
    frame_ += codes_.resetColours;
  }
  pen_.reset();
  restore_ = cursor_ == Cursor::hidden ? codes_.resetColours + cursorPlace() + codes_.showCursor
                                       : std::string();
  return std::exchange(frame_, std::string());
}

}  // namespace qwk::text
