#pragma once
// The user's display, standard output and keyboard, as the console and the
// end of a run see them.

#include <string>
#include <string_view>

namespace qwk::platform {

// The geometry and the colour depth the display reports at start.
struct DisplayGeometry {
  int columns = 80;
  int rows = 25;
};

// The control sequences of the display's terminal type, prepared once.
// Every member yields a complete sequence; an empty string means the terminal
// has no such capability.
class TerminalCodes {
 public:
  virtual ~TerminalCodes() = default;
  virtual std::string moveTo(int row, int column) const = 0;  // from 1
  virtual std::string foreground(int ansiColour) const = 0;   // 0..colours-1
  virtual std::string background(int ansiColour) const = 0;
  std::string clear;        // blank the screen, cursor home
  std::string resetColours; // all attributes off
  std::string bold;
  std::string blink;
  std::string hideCursor;
  std::string showCursor;
  int colours = 8;          // 8, 16 or more
  bool utf8 = false;        // the locale's character set is UTF-8
  bool bottomRightScrolls = false;  // writing the last cell scrolls
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard output / input is the console (a terminal).
  virtual bool stdoutIsConsole() = 0;
  virtual bool stdinIsConsole() = 0;

  // The display the console draws on: the terminal of standard output, or
  // the controlling terminal when standard output is redirected. Without
  // one (or on a terminal that cannot be drawn on) nothing is drawn.
  virtual bool hasDisplay() = 0;
  virtual DisplayGeometry geometry() = 0;
  virtual const TerminalCodes& codes() = 0;
  // One frame, in one write.
  virtual void writeDisplay(std::string_view bytes) = 0;
  // What the display must receive if the process is stopped or ended by a
  // signal: colours reset, cursor shown at its place.
  virtual void setRestoreSequence(std::string_view bytes) = 0;
  // True once after the process was continued from a stop: the display's
  // contents are no longer known and must be drawn whole.
  virtual bool takeRedrawRequest() = 0;
  virtual void bell() = 0;

  // Redirected standard output. A failed write is ignored.
  virtual void writeStdout(std::string_view bytes) = 0;

  // The key wait: typed-ahead keys discarded, a short pause that does not
  // spin, the keys typed meanwhile discarded, one key read without echo.
  virtual void discardTypeahead() = 0;
  virtual void pause() = 0;
  virtual void readKey() = 0;
};

}  // namespace qwk::platform
