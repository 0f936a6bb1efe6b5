#include "console/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "failure/fatal.h"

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

// Whether `text` holds a code the stream does more with than copy: a tab, a
// line end, home or form feed (the codes 9 to 13).
bool holdsStreamControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char byte) { return byte >= kTab && byte <= kCarriageReturn; });
}

// Puts the glyphs of text[from, limit) on the cells from `cells` on, in the
// attribute, up to the first code that moves the cursor or sounds the bell;
// returns where it stopped.
std::size_t putGlyphRun(Cell* cells, std::string_view text, std::size_t from, std::size_t limit,
                        std::uint8_t attribute) {
  std::size_t at = from;
  for (; at < limit; ++at) {
    const auto code = static_cast<std::uint8_t>(text[at]);
    if (movesCursor(code)) break;
    cells[at - from] = Cell{code, attribute};
  }
  return at;
}

// The longest integer item: a sign, five digits and a blank.
constexpr std::size_t kIntegerItemLength = 7;

// The item printInteger prints for `value` put at `out`, which has room for
// kIntegerItemLength bytes: a sign (a blank for none), the digits and a
// blank; returns its length.
std::size_t putIntegerItem(char* out, std::int16_t value) {
  // Widened first so that the magnitude of -32768 is representable.
  const int wide = value;
  out[0] = wide < 0 ? '-' : ' ';
  char* end = std::to_chars(out + 1, out + kIntegerItemLength, wide < 0 ? -wide : wide).ptr;
  *end = ' ';
  return static_cast<std::size_t>(end + 1 - out);
}

// Puts the glyphs of `text`, none of them below 32, on the cells from
// `cells` on, in the attribute.
void putGlyphs(Cell* cells, std::string_view text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i)
    cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
}

}  // namespace

bool glyphsOnly(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char byte) { return static_cast<std::uint8_t>(byte) < 32; });
}

Console::Console(const ConsoleStart& start, ConsoleDevice& device)
    : device_(&device),
      cells_(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(kHeight)),
      stdoutRedirected_(start.stdoutRedirected),
      printsAhead_(start.stdoutRedirected && device.takesAhead()) {}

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
  std::array<char, kIntegerItemLength> item;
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
    for (const char byte : bytes)
      streamColumn_ = streamColumnAfter(streamColumn_, static_cast<std::uint8_t>(byte));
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

}  // namespace qwk::console
