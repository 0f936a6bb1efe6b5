#pragma once
// Plain ECMA-48 (ANSI) control sequences, for a terminal type terminfo does
// not know.

#include <string>

#include "text/terminal_encoder.h"

namespace qwk::text {

class AnsiCodes final : public TerminalCodes {
 public:
  // `colourCount` 8 or 16; colours 8-15 as SGR 90-97 and 100-107.
  AnsiCodes(int colourCount, bool bottomRightCellScrolls);
  std::string moveTo(int row, int column) const override;
  std::string foreground(int colour) const override;
  std::string background(int colour) const override;
};

}  // namespace qwk::text
