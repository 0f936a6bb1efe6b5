#pragma once
// The display the console is drawn on, as cells: the PC's text screen of
// code page 437 characters, each with its attribute byte. Each system turns
// the cells into what its terminal or console takes; nothing above this
// seam knows a control sequence or a character encoding.

#include <cstdint>
#include <span>

namespace qwk::platform {

// The size of the screen drawn, in cells.
struct DisplayGeometry {
  int columns = 80;
  int rows = 25;
};

// One character cell: a code page 437 code and the PC's attribute byte
// (foreground in bits 0-3, background in 4-6, blink in bit 7).
struct DisplayCell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const DisplayCell&, const DisplayCell&) = default;
};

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
  virtual void writeRow(int row, std::span<const DisplayCell> cells) = 0;
  // Where the cursor stands, and whether it shows. While it is hidden its
  // place is only remembered: it is where the cursor shows if the run is
  // stopped or ended from outside before the drawing finishes.
  virtual void setCursor(int row, int column, bool visible) = 0;
  virtual void flush() = 0;

  // True once after the display's contents were lost or its size changed
  // (the process was stopped and continued, the window was resized): the
  // next frame must clear it and draw every row.
  virtual bool takeRedrawRequest() = 0;
};

}  // namespace qwk::platform
