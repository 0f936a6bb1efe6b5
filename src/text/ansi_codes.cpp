/*
 * Fills in the fixed sequences of TerminalCodes and builds those that depend on a position or
 * colour.
 */
#include "text/ansi_codes.h"

namespace qwk::text {

namespace {

std::string sgr(int colour, int colourCount, int base, int brightBase) {
  // A colour out of range gives an empty string, which callers can append without effect.
  if (colour < 0 || colour >= colourCount || colour >= 16) return {};
  // Bright colours count from 8: foreground 12 gives 90 + 12 - 8 = 94.
  int code = colour < 8 ? base + colour : brightBase + colour - 8;
  return "\x1b[" + std::to_string(code) + "m";
}

}  // namespace

AnsiCodes::AnsiCodes(int colourCount, bool bottomRightCellScrolls) {
  clear = "\x1b[H\x1b[2J";
  resetColours = "\x1b[0m";
  bold = "\x1b[1m";
  blink = "\x1b[5m";
  hideCursor = "\x1b[?25l";
  showCursor = "\x1b[?25h";
  colours = colourCount;
  bottomRightScrolls = bottomRightCellScrolls;
}

std::string AnsiCodes::moveTo(int row, int column) const {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string AnsiCodes::foreground(int colour) const { return sgr(colour, colours, 30, 90); }
std::string AnsiCodes::background(int colour) const { return sgr(colour, colours, 40, 100); }

}  // namespace qwk::text
