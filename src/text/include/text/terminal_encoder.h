#pragma once
// The display drawn with a terminal's control sequences: each cell as its
// code page 437 character (UTF-8, or the ASCII stand-in) in the terminal's
// colours, cut to the terminal's size so that it never wraps or scrolls. On
// a terminal with fewer rows than the screen the rows shown follow the
// cursor, so that what is written last (a report, the prompt of the key
// wait) is always in sight; columns are cut from the left edge. The
// POSIX display sends the frames made here; being plain code, with no
// system call, it can be read back by the tests and the fuzzer.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text/cell.h"

namespace qwk::text {

// The control sequences of a terminal type, prepared once. Every member
// yields a complete sequence; an empty string means the terminal has no
// such capability.
class TerminalCodes {
 public:
  virtual ~TerminalCodes() = default;
  virtual std::string moveTo(int row, int column) const = 0;  // from 1
  virtual std::string foreground(int ansiColour) const = 0;   // 0..colours-1
  virtual std::string background(int ansiColour) const = 0;
  std::string clear;         // blank the screen, cursor home
  std::string resetColours;  // all attributes off
  std::string bold;
  std::string blink;
  std::string hideCursor;
  std::string showCursor;
  int colours = 8;                  // 8, 16 or more
  bool utf8 = false;                // the locale's character set is UTF-8
  bool bottomRightScrolls = false;  // writing the last cell scrolls
};

class TerminalEncoder {
 public:
  // `screen`: the screen drawn. The terminal counts as that size until it
  // is told its own.
  TerminalEncoder(const TerminalCodes& codes, ScreenSize screen);

  // The terminal's own size; one it does not report (0) counts as the
  // screen's.
  void setTerminalSize(int columns, int rows);
  // What the terminal shows is no longer known (it was stopped, resized):
  // the next frame hides the cursor again.
  void forget();

  // Display's operations, added to the frame in order.
  void clear();
  void writeRow(int row, std::span<const Cell> cells);
  void setCursor(int row, int column, bool visible);
  // The frame, ended with the colours reset or, when asked for, the cursor
  // shown at its place; the next frame starts empty.
  std::string takeFrame();
  // What hands the terminal back if the run is stopped or ended after the
  // frame taken last: colours reset, the cursor shown at its place. Empty
  // while the cursor shows.
  const std::string& restoreSequence() const { return restore_; }
  // The screen's row shown on the terminal's first row: 1 unless the
  // terminal is shorter than the screen and the cursor went below it.
  int firstRowShown() const { return top_; }

 private:
  // How an attribute byte is shown with the terminal's colours.
  struct Pen {
    int foreground = 0;  // the terminal's colour number
    int background = 0;
    bool bold = false;  // a bright foreground on a terminal of 8 colours
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  enum class Cursor { unknown, hidden, shown };

  Pen penOf(std::uint8_t attribute) const;
  void changePen(const Pen& next);
  std::string cursorPlace() const;
  int rowsShown() const;
  void follow(int row);  // moves the rows shown so that `row` is among them
  void drawRow(int row);

  const TerminalCodes& codes_;
  ScreenSize screen_;
  int columns_;  // the terminal's
  int rows_;
  std::string frame_;
  std::optional<Pen> pen_;  // unknown at the start of every frame
  Cursor cursor_ = Cursor::unknown;
  bool showAtEnd_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  std::string restore_;
  int top_ = 1;                           // the screen's row on the terminal's first row
  bool moved_ = false;                    // top_ changed: every row shown is drawn again
  std::vector<std::vector<Cell>> cells_;  // each screen row as last written
};

}  // namespace qwk::text
