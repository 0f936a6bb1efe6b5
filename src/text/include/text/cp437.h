#pragma once
// The PC's character set (code page 437) as a terminal can show it: Unicode
// in UTF-8 where the locale's character set is UTF-8, a printable ASCII
// stand-in elsewhere. Every code, the PC's control-code pictures included,
// has a visible form; neither table ever yields a control byte, so a byte
// from the data can never act on the terminal.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qwk::text {

// The Unicode character the PC shows for `code` (0 shows as a blank).
char32_t cp437Unicode(std::uint8_t code);

// The UTF-8 bytes of cp437Unicode(code).
std::string_view cp437Utf8(std::uint8_t code);

// A printable ASCII character that looks like the PC's glyph: line drawing
// as '-', '|' and '+', shades and blocks as '#', letters without accents.
char cp437Ascii(std::uint8_t code);

// Lines of text for a terminal: every byte as its glyph, in UTF-8 or as the
// ASCII stand-ins, but CR and LF, which stay the line ends they are. Made
// piece by piece into `out`, without asking for memory (the report of
// running out goes this way): as many bytes from the start of `bytes` as
// have their glyphs whole in `out`, at least one when `out` holds three.
struct LinesPiece {
  std::size_t taken = 0;  // bytes of `bytes`
  std::size_t made = 0;   // bytes of `out`
};
LinesPiece cp437Lines(std::string_view bytes, std::span<char> out, bool utf8);

// Lines of UTF-8 text as the PC's screen takes them: printable ASCII as it
// is, each other character as the code page 437 code above 127 that shows
// it, or '?' when there is none (and for a control character or a byte
// that is not UTF-8); each line end a CR LF.
std::string cp437FromUtf8(std::string_view utf8);

}  // namespace qwk::text
