#pragma once
// The PC's colour text screen, as the console keeps it and every display
// shows it: 80 by 25 cells, each a code page 437 code and its attribute.

#include <cstdint>

namespace qwk::text {

// The size of the screen, in cells.
struct ScreenSize {
  int columns = 80;
  int rows = 25;
};

// One character cell: a code page 437 code and the PC's attribute byte
// (foreground in bits 0-3, background in 4-6, blink in bit 7).
struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

}  // namespace qwk::text
