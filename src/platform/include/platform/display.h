#pragma once
// The display the console is drawn on, as cells: the PC's text screen of
// code page 437 characters, each with its attribute byte. Each system turns
// the cells into what its terminal or console takes; nothing above this
// seam knows a control sequence or a character encoding.

#include <span>
#include <string_view>

#include "text/cell.h"

namespace qwk::platform {

// A frame is the calls made up to flush(), which shows it: on a terminal, in
// one write. Rows and columns count from 1. A display smaller than the
// screen shows what fits, from the top left; nothing it is given makes it
// wrap or scroll.
class Display {
 public:
  virtual ~Display() = default;

  // Blanks the whole display in its plain colours.
  virtual void clear() = 0;
  // The cells of screen row `row`, from column 1.
  virtual void writeRow(int row, std::span<const text::Cell> cells) = 0;
  // Where the cursor stands, and whether it shows. While it is hidden its
  // place is only remembered: it is where the cursor shows if the run is
  // stopped or ended from outside before the drawing finishes.
  virtual void setCursor(int row, int column, bool visible) = 0;
  virtual void flush() = 0;

  // True once after the display's contents were lost or its size changed
  // (the process was stopped and continued, the window was resized): the
  // next frame must clear it and draw every row.
  virtual bool takeRedrawRequest() = 0;

  // Shows `text`, lines of UTF-8 with LF line ends, in the display's rows
  // below the screen, where it has enough of them to spare (a console
  // window taller than the screen); false where it has not, and nothing is
  // shown.
  virtual bool showBelowScreen(std::string_view text) {
    (void)text;
    return false;
  }
};

}  // namespace qwk::platform
