#include "console/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "failure/fatal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qwk::console {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kBel = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;

constexpr int kTabWidth = 8;

[[noreturn]] void illegalFunctionCall() { failure::raiseFatal(failure::kIllegalFunctionCall); }

// The column after a tab from `column`: the next stop at 9, 17, 25, ...
int nextTabStop(int column) { return ((column - 1) / kTabWidth + 1) * kTabWidth + 1; }

// The column counted on redirected output after `code` was written there.
int streamColumnAfter(int column, std::uint8_t code) {
  switch (code) {
    case kCarriageReturn:
    case kLineFeed:
    case kHome:
    case kFormFeed: return 1;
    case kTab: return nextTabStop(column);
    default: return column + 1;
  }
}

// Whether putChar does more with `code` than put its glyph at the cursor.
bool movesCursor(std::uint8_t code) {
  if (code >= 32) return false;  // the common case, every printable glyph
  switch (code) {
    case kBel:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kCarriageReturn:
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown: return true;
    default: return false;
  }
}

// The high bit of every byte of `word` that is a code the stream does more
// with than copy: a tab, a line end, home or form feed, the codes 9 to 13.
// Every item a run prints to the log passes here, eight bytes at a time: a
// byte is flagged when its value lies strictly between 8 and 14 (exact, with
// no false hits).
std::uint64_t streamControlFlags(std::uint64_t word) {
  static_assert(kTab == 9 && kLineFeed == 10 && kHome == 11 && kFormFeed == 12 &&
                kCarriageReturn == 13);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kBelow = kOnes * (127 + 14);  // under 14
  constexpr std::uint64_t kAbove = kOnes * (127 - 8);   // over 8
  const std::uint64_t low = word & kLow7;
  return (kBelow - low) & ~word & (low + kAbove) & kHigh;
}

bool isStreamControl(std::uint8_t code) { return code >= kTab && code <= kCarriageReturn; }

std::uint64_t wordAt(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether `text` holds a stream control code.
bool holdsStreamControl(std::string_view text) {
  if (text.size() < 8) {
    for (const char byte : text)
      if (isStreamControl(static_cast<std::uint8_t>(byte))) return true;
    return false;
  }
  for (std::size_t at = 0; at + 8 < text.size(); at += 8)
    if (streamControlFlags(wordAt(text.data() + at)) != 0) return true;
  // The last eight bytes, overlapping the words before them.
  return streamControlFlags(wordAt(text.data() + text.size() - 8)) != 0;
}

#if defined(__SSE2__)
// The glyphs of `codes` put on `cells` in the attribute, eight at a time
// from the low half on, if none of them lies below 32; otherwise nothing.
bool putGlyphBlock(Cell* cells, __m128i codes, int eights, std::uint8_t attribute) {
  static_assert(sizeof(Cell) == 2, "a cell is its code, then its attribute");
  const std::uint32_t mask = eights == 2 ? 0xFFFF : 0xFF;
  if ((codesBelowBlank(codes) & mask) != 0) return false;
  const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
  auto* out = reinterpret_cast<__m128i*>(cells);
  _mm_storeu_si128(out, _mm_unpacklo_epi8(codes, attributes));
  if (eights == 2) _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(codes, attributes));
  return true;
}

bool putSixteenGlyphs(Cell* cells, const char* codes, std::uint8_t attribute) {
  return putGlyphBlock(cells, _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)), 2, attribute);
}

bool putEightGlyphs(Cell* cells, const char* codes, std::uint8_t attribute) {
  return putGlyphBlock(cells, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes)), 1, attribute);
}
#endif

// Puts the glyphs of text[from, limit) on the cells from `cells` on, in the
// attribute, up to the first code that moves the cursor or sounds the bell;
// returns where it stopped. Every glyph of a progress line passes here, so
// where the machine has the vector moves they go in blocks of sixteen or
// eight while no code below 32 is among them, the last few by the eight
// that end at `limit` (again, when the run is that long); the rest go one
// by one.
std::size_t putGlyphRun(Cell* cells, std::string_view text, std::size_t from, std::size_t limit,
                        std::uint8_t attribute) {
  std::size_t at = from;
#if defined(__SSE2__)
  const char* codes = text.data();
  while (limit - at >= 16 && putSixteenGlyphs(cells + (at - from), codes + at, attribute)) at += 16;
  if (limit - at >= 8 && putEightGlyphs(cells + (at - from), codes + at, attribute)) at += 8;
  if (at != limit && limit - at < 8 && at - from >= 8 &&
      putEightGlyphs(cells + (limit - 8 - from), codes + limit - 8, attribute))
    at = limit;
#endif
  for (; at < limit; ++at) {
    const auto code = static_cast<std::uint8_t>(text[at]);
    if (movesCursor(code)) break;
    cells[at - from] = Cell{code, attribute};
  }
  return at;
}

// The longest integer item: a sign, five digits and a blank; and the room
// putIntegerItem writes in.
constexpr std::size_t kIntegerItemLength = 7;
constexpr std::size_t kIntegerItemRoom = 16;

// The item printInteger prints for `value` put at `out`: a sign (a blank for
// none), the digits and a blank; returns its length. `out` has room for
// kIntegerItemRoom bytes: the digits are made as five, two at a time, and the ones wanted
// copied in a piece of fixed size.
std::size_t putIntegerItem(char* out, std::int16_t value) {
  static constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
      pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  // Widened first so that the magnitude of -32768 is representable.
  const int wide = value;
  const unsigned magnitude = static_cast<unsigned>(wide < 0 ? -wide : wide);
  const std::size_t digits = magnitude < 10      ? 1
                             : magnitude < 100   ? 2
                             : magnitude < 1000  ? 3
                             : magnitude < 10000 ? 4
                                                 : 5;
  const unsigned low4 = magnitude % 10000;
  std::array<char, 16> five{};
  five[0] = static_cast<char>('0' + magnitude / 10000);
  std::memcpy(five.data() + 1, kPairs.data() + 2 * (low4 / 100), 2);
  std::memcpy(five.data() + 3, kPairs.data() + 2 * (low4 % 100), 2);
  five[5] = ' ';
  out[0] = wide < 0 ? '-' : ' ';
  std::memcpy(out + 1, five.data() + 5 - digits, 8);
  return digits + 2;
}

// Puts the glyphs of `text`, none of them below 32, on the cells from
// `cells` on, in the attribute: sixteen at a time where the machine has the
// vector moves, the last sixteen overlapping the ones before them.
void putGlyphs(Cell* cells, std::string_view text, std::uint8_t attribute) {
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    // No code below 32 among them: every block goes on the cells.
    for (std::size_t at = 0; at + 16 < size; at += 16)
      putSixteenGlyphs(cells + at, text.data() + at, attribute);
    putSixteenGlyphs(cells + size - 16, text.data() + size - 16, attribute);
    return;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
}

}  // namespace

// Every name a run shows is tested here, sixteen or eight bytes at a time,
// the last block overlapping the ones before it.
bool glyphsOnly(std::string_view text) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    const auto below = [&](std::size_t at) {
      return codesBelowBlank(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
    };
    std::uint32_t flags = 0;
    for (std::size_t at = 0; at + 16 < size; at += 16) flags |= below(at);
    return (flags | below(size - 16)) == 0;
  }
#endif
  // A byte's high bit is flagged when it lies below 32 (exact as to whether
  // there is one).
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto below = [&](std::uint64_t word) { return (word - kOnes * 32) & ~word & kHigh; };
  if (size >= 8) {
    std::uint64_t flags = 0;
    for (std::size_t at = 0; at + 8 < size; at += 8) flags |= below(wordAt(bytes + at));
    return (flags | below(wordAt(bytes + size - 8))) == 0;
  }
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<std::uint8_t>(bytes[i]) < 32) return false;
  return true;
}

Console::Console(const ConsoleStart& start, ConsoleDevice& device)
    : device_(&device),
      cells_(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(kHeight)),
      stdoutRedirected_(start.stdoutRedirected),
      printsAhead_(start.stdoutRedirected && device.takesAhead()) {
}

// ---- output operations ----------------------------------------------------

void Console::clearScreen() {
  blankScreen();
  notify();
}

void Console::setCursor(std::int16_t row, std::int16_t column) {
  if (row < 1 || row > kHeight || column < 1 || column > kWidth) illegalFunctionCall();
  cursorRow_ = row;
  cursorColumn_ = column;
  notify();
}

void Console::setColours(std::int16_t foreground, std::int16_t background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) illegalFunctionCall();
  foreground_ = foreground;
  background_ = background;
  const int blink = foreground >= 16 ? 0x80 : 0;
  currentAttribute_ = static_cast<std::uint8_t>((background & 7) * 16 + (foreground & 15) + blink);
  notify();
}

void Console::printText(std::string_view text) {
  printItem(text);
  notify();
}

void Console::printInteger(std::int16_t value) {
  std::array<char, kIntegerItemRoom> item;
  printItem(std::string_view(item.data(), putIntegerItem(item.data(), value)));
  notify();
}

void Console::printSpaces(std::int16_t count) {
  const int n = std::max<int>(count, 0) % kWidth;
  for (int i = 0; i < n; ++i) putChar(kBlank);
  notify();
}

void Console::endLine() {
  putChar(kCarriageReturn);
  notify();
}

// A line of glyphs alone that fits in the rest of the row as a whole: no
// item of it can start on the next row, so it is their bytes one after
// another, put on the row (or into the stream) in one piece. Anything else
// is left to the items' own rules.
void Console::printLine(const LineItems& items) {
  const std::string_view line = items.all();
  const int column = stdoutRedirected_ ? streamColumn_ : cursorColumn_;
  if (!items.glyphs() || line.size() > static_cast<std::size_t>(kWidth - (column - 1))) {
    printLineItems(items);
    return;
  }
  if (stdoutRedirected_) {
    stream(items.allWithLineEnd());
    streamColumn_ = 1;
    return;
  }
  if (!line.empty()) {
    putGlyphs(&at(cursorRow_, cursorColumn_), line, currentAttribute_);
    touch(cursorRow_);
  }
  newLine();
}

// A line's bytes for the stream, gathered to go out in one piece: a line of
// at most LineItems::kCapacity bytes, each line end made two bytes, a line
// end before each item and one after them.
struct Console::LineBytes {
  std::array<char, 2 * LineItems::kCapacity + 2 * LineItems::kMaxItems + 2> bytes;
  std::size_t size = 0;
  void add(std::string_view more) {
    if (more.size() > bytes.size() - size) return;
    std::memcpy(bytes.data() + size, more.data(), more.size());
    size += more.size();
  }
  std::string_view view() const { return {bytes.data(), size}; }
};

// One write ahead, so that the device can take it back whole.
void Console::printLineAhead(const LineItems& items) {
  if (!printsAhead_) return;
  if (lineAhead_) withdrawLineAhead();
  const int column = streamColumn_;
  const std::string_view line = items.all();
  if (items.glyphs() && line.size() <= static_cast<std::size_t>(kWidth - (column - 1))) {
    device_->writeStreamAhead(items.allWithLineEnd());
    streamColumn_ = 1;
  } else {
    // The items' own rules, gathered first.
    LineBytes bytes;
    gathering_ = &bytes;
    streamAside_ = true;
    printLineItems(items);
    gathering_ = nullptr;
    device_->writeStreamAhead(bytes.view());
  }
  columnBeforeAhead_ = column;
  lineAhead_ = streamAside_ = true;
}

void Console::streamAside(std::string_view bytes) {
  if (gathering_ != nullptr) {
    gathering_->add(bytes);
    return;
  }
  withdrawLineAhead();
  device_->writeStream(bytes);
}

void Console::withdrawLineAhead() {
  lineAhead_ = streamAside_ = false;
  streamColumn_ = columnBeforeAhead_;
  device_->withdrawAhead();
}

// Out of line, so that printLine's own path stays short.
[[gnu::noinline]] void Console::printLineItems(const LineItems& items) {
  for (std::size_t i = 0; i < items.count(); ++i) printItem(items.item(i));
  putChar(kCarriageReturn);
}

// ---- direct console output -------------------------------------------------

void Console::directOutput(std::string_view bytes) {
  if (stdoutRedirected_) {
    stream(bytes);
    for (const char byte : bytes) streamColumn_ = streamColumnAfter(streamColumn_, static_cast<std::uint8_t>(byte));
    notify();
    return;
  }

  // A teletype: it wraps as soon as the last column is written and scrolls
  // the whole screen, the last row included.
  const auto teletypeLineFeed = [this] {
    if (cursorRow_ < kHeight) {
      ++cursorRow_;
      return;
    }
    const std::uint8_t attribute = at(kHeight, std::min(cursorColumn_, kWidth)).attribute;
    const auto rowLength = static_cast<std::ptrdiff_t>(kWidth);
    std::copy(cells_.begin() + rowLength, cells_.end(), cells_.begin());
    std::fill(cells_.end() - rowLength, cells_.end(), Cell{kBlank, attribute});
    for (int row = 1; row <= kHeight; ++row) touch(row);
  };
  const auto teletypeWrap = [&] {
    cursorColumn_ = 1;
    teletypeLineFeed();
  };

  for (const char byte : bytes) {
    const auto code = static_cast<std::uint8_t>(byte);
    switch (code) {
      case kCarriageReturn: cursorColumn_ = 1; break;
      case kLineFeed: teletypeLineFeed(); break;
      case kBel: device_->bell(); break;
      case kBackspace:
        if (cursorColumn_ > 1) --cursorColumn_;
        break;
      default: {
        if (cursorColumn_ > kWidth) teletypeWrap();
        at(cursorRow_, cursorColumn_).code = code;
        touch(cursorRow_);
        if (++cursorColumn_ > kWidth) teletypeWrap();
        break;
      }
    }
  }
  notify();
}

// ---- queries and drawing state --------------------------------------------

const Cell& Console::cell(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * kWidth + (column - 1))];
}

std::span<const Cell> Console::row(int row) const {
  return std::span(cells_).subspan(static_cast<std::size_t>((row - 1) * kWidth),
                                   static_cast<std::size_t>(kWidth));
}

void Console::markDrawn() {
  cleared_ = false;
  changedRows_.fill(false);
}

// ---- the print rules --------------------------------------------------------

void Console::printItem(std::string_view item) {
  if (item.empty()) return;
  // An item that does not fit in the rest of the line starts on the next
  // one, unless it already starts a line; redirected output counts its own
  // column for this.
  const int column = stdoutRedirected_ ? streamColumn_ : cursorColumn_;
  const long long room = kWidth - (column - 1);
  if (static_cast<long long>(item.size()) > room && column != 1) putChar(kCarriageReturn);
  if (stdoutRedirected_) {
    // The item goes to the stream in one piece: a run writes a line for
    // every database. Most items hold no line end and no tab, and go out
    // as they are, their column counted in one step.
    if (!holdsStreamControl(item)) {
      streamColumn_ += static_cast<int>(item.size());
      stream(item);
      return;
    }
    std::string piece;
    piece.reserve(item.size() + 1);
    for (const char byte : item) appendToStream(piece, static_cast<std::uint8_t>(byte));
    stream(piece);
    return;
  }
  // Glyphs go onto the row in runs, as far as the row has room; the codes
  // that move the cursor or sound the bell go one by one.
  std::size_t i = 0;
  while (i < item.size()) {
    const auto code = static_cast<std::uint8_t>(item[i]);
    if (movesCursor(code)) {
      putChar(code);
      ++i;
      continue;
    }
    if (cursorColumn_ > kWidth) newLine();
    const auto room = static_cast<std::size_t>(kWidth - cursorColumn_ + 1);
    const std::size_t end = putGlyphRun(&at(cursorRow_, cursorColumn_), item, i,
                                        std::min(item.size(), i + room), currentAttribute_);
    touch(cursorRow_);
    cursorColumn_ += static_cast<int>(end - i);
    i = end;
  }
}

void Console::appendToStream(std::string& piece, std::uint8_t code) {
  // Line ends become CR LF, so the log reads as plain text lines.
  if (code == kCarriageReturn || code == kLineFeed) piece += "\r\n";
  else piece += static_cast<char>(code);
  streamColumn_ = streamColumnAfter(streamColumn_, code);
}

void Console::putChar(std::uint8_t code) {
  if (stdoutRedirected_) {
    // Line ends become CR LF, as in appendToStream.
    const char byte = static_cast<char>(code);
    const bool lineEnd = code == kCarriageReturn || code == kLineFeed;
    stream(lineEnd ? std::string_view("\r\n") : std::string_view(&byte, 1));
    streamColumn_ = streamColumnAfter(streamColumn_, code);
    return;
  }

  switch (code) {
    case kBel: device_->bell(); break;
    case kTab:
      do putGlyph(kBlank);
      while ((cursorColumn_ - 1) % kTabWidth != 0);
      break;
    case kLineFeed:
    case kCarriageReturn: newLine(); break;
    case kHome:
      cursorRow_ = windowTop();
      cursorColumn_ = 1;
      break;
    case kFormFeed: blankScreen(); break;
    case kCursorRight:
      if (cursorColumn_ < kWidth) {
        ++cursorColumn_;
      } else if (cursorRow_ != windowBottom() && cursorRow_ != kHeight) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      break;
    case kCursorLeft:
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (cursorRow_ != windowTop() && cursorRow_ != kHeight) {
        --cursorRow_;
        cursorColumn_ = kWidth;
      }
      break;
    case kCursorUp:
      if (cursorRow_ != windowTop() && cursorRow_ != kHeight) --cursorRow_;
      break;
    case kCursorDown:
      if (cursorRow_ != windowBottom() && cursorRow_ != kHeight) ++cursorRow_;
      break;
    default: putGlyph(code); break;
  }
}

void Console::putGlyph(std::uint8_t code) {
  // The move to the next row waits for the glyph that no longer fits.
  if (cursorColumn_ > kWidth) newLine();
  at(cursorRow_, cursorColumn_) = Cell{code, currentAttribute_};
  touch(cursorRow_);
  ++cursorColumn_;
}

void Console::newLine() {
  cursorColumn_ = 1;
  if (cursorRow_ == kHeight) {
    cursorRow_ = windowBottom();
    scrollWindow();
  } else if (cursorRow_ == windowBottom()) {
    scrollWindow();
  } else {
    ++cursorRow_;
  }
}

void Console::scrollWindow() {
  const auto rowStart = [this](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>((row - 1) * kWidth);
  };
  std::copy(rowStart(windowTop() + 1), rowStart(windowBottom() + 1), rowStart(windowTop()));
  std::fill(rowStart(windowBottom()), rowStart(windowBottom() + 1), Cell{kBlank, currentAttribute_});
  for (int row = windowTop(); row <= windowBottom(); ++row) touch(row);
}

void Console::blankScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{kBlank, currentAttribute_});
  for (int row = 1; row <= kHeight; ++row) touch(row);
  cleared_ = true;
  cursorRow_ = windowTop();
  cursorColumn_ = 1;
}

Cell& Console::at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * kWidth + (column - 1))];
}

// ---- line items ---------------------------------------------------------------

void LineItems::put(Integer number, std::size_t& at, bool&) {
  room(at, kIntegerItemLength);
  static_assert(kIntegerItemRoom - kIntegerItemLength <= kSlack, "the digits made whole fit");
  at += putIntegerItem(bytes_.data() + at, number.value);
}

// ---- text builders ----------------------------------------------------------

Text charText(std::int16_t code) {
  if (code < 0 || code > 255) illegalFunctionCall();
  return Text(1, static_cast<char>(code));
}

Text repeatChar(std::int16_t count, std::string_view text) {
  if (text.empty() || count < 0) illegalFunctionCall();
  return Text(static_cast<std::size_t>(count), text.front());
}

Text blankText(std::int16_t count) {
  if (count < 0) illegalFunctionCall();
  return Text(static_cast<std::size_t>(count), ' ');
}

}  // namespace qwk::console
