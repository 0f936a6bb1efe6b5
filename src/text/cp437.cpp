#include "text/cp437.h"

#include <array>
#include <cstring>

namespace qwk::text {

namespace {

// 0 is a blank; 1-31 and 127 are the pictures the PC shows for those codes,
// not control characters.
constexpr std::array<char32_t, 256> kUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Stand-ins for codes 0-31, then 128-255, in the order of the codes.
constexpr std::string_view kAsciiLow = " oo*****#o#oodd*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--%%!<>"   // 160
    "###|++++++|+++++"   // 176: shades, then line drawing
    "++++-++++++++-++"   // 192
    "+++++++++++#####"   // 208: line drawing, then blocks
    "aBGpSsutFTOd8fen"   // 224
    "=+><||/~o..vn2# ";  // 240
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

// The bytes carry no terminating null; `length` alone says where they end.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
};

// Stops at three bytes, which is enough because every value in kUnicode is below 0x10000. For
// example 0x2592 gives E2 96 92.
constexpr Utf8Glyph encode(char32_t c) {
  Utf8Glyph glyph;
  auto put = [&glyph](unsigned value) { glyph.bytes[glyph.length++] = static_cast<char>(value); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> makeUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code) table[code] = encode(kUnicode[code]);
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = makeUtf8Table();

}  // namespace

char32_t cp437Unicode(std::uint8_t code) { return kUnicode[code]; }

// The view points into the constant table, so it stays valid for the whole run.
std::string_view cp437Utf8(std::uint8_t code) {
  const auto& glyph = kUtf8[code];
  return {glyph.bytes.data(), glyph.length};
}

char cp437Ascii(std::uint8_t code) {
  if (code < 32) return kAsciiLow[code];
  // 127 lies between the two strings and has a slot in neither.
  if (code == 127) return '^';
  if (code < 128) return static_cast<char>(code);
  return kAsciiHigh[code - 128u];
}

// To go on, the caller passes the bytes after `taken`. If `out` cannot hold even the first glyph,
// both counts come back 0.
LinesPiece cp437Lines(std::string_view bytes, std::span<char> out, bool utf8) {
  LinesPiece piece;
  for (; piece.taken < bytes.size(); ++piece.taken) {
    const char byte = bytes[piece.taken];
    const auto code = static_cast<std::uint8_t>(byte);
    char ascii = byte;
    // The view looks at `ascii` itself, so assigning `ascii` below also changes the glyph, while
    // CR and LF pass through as they are.
    std::string_view glyph(&ascii, 1);
    if (code != '\r' && code != '\n') {
      if (utf8) glyph = cp437Utf8(code);
      else ascii = cp437Ascii(code);
    }
    // Breaking before `taken` moves leaves the byte for the next piece. With 4 bytes of room and
    // two shades of 3 bytes each, the result is taken 1, made 3.
    if (glyph.size() > out.size() - piece.made) break;
    std::memcpy(out.data() + piece.made, glyph.data(), glyph.size());
    piece.made += glyph.size();
  }
  return piece;
}

std::string cp437FromUtf8(std::string_view utf8) {
  std::string codes;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Only LF ends a line here; a CR in the input becomes '?' like other control characters.
    if (lead == '\n') {
      codes += "\r\n";
      ++i;
      continue;
    }
    if (lead < 0x80) {
      codes += lead >= 0x20 && lead < 0x7F ? static_cast<char>(lead) : '?';
      ++i;
      continue;
    }
    // Length 1 marks a continuation byte with no lead before it, which is rejected below.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t character = lead & (0x7F >> length);
    bool wellFormed = length > 1 && i + length <= utf8.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      character = (character << 6) | (next & 0x3F);
    }
    char code = '?';
    // Starts at 128, so the pictures of codes 1-31 are not matched: U+263A gives '?', not the
    // control code 1.
    for (int c = 128; wellFormed && c < 256; ++c)
      if (kUnicode[static_cast<std::size_t>(c)] == character) code = static_cast<char>(c);
    codes += code;
    // After a malformed sequence only one byte is skipped, so a good character right behind it
    // survives: E2 41 gives "?A".
    i += wellFormed ? length : 1;
  }
  return codes;
}

}  // namespace qwk::text
