#pragma once
// The colour text screen: a grid of cells with a logical cursor, a current
// attribute, a scrolling text window (every row but the last) and the print
// rules of the program's output. Plain code: the surroundings (bell,
// redirected standard output, the drawing) are reached through
// ConsoleDevice, so the model can be tested on its own.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/cell.h"

namespace qwk::console {

// Texts are byte strings, one byte per character, shown in code page 437.
using Text = std::string;

using text::Cell;

// The PC's sixteen colours, as setColours takes them (16 and up blink).
namespace colour {
inline constexpr std::int16_t kBlack = 0;
inline constexpr std::int16_t kCyan = 3;
inline constexpr std::int16_t kRed = 4;
inline constexpr std::int16_t kMagenta = 5;
inline constexpr std::int16_t kLightGrey = 7;
inline constexpr std::int16_t kLightBlue = 9;
inline constexpr std::int16_t kLightRed = 12;
inline constexpr std::int16_t kYellow = 14;
inline constexpr std::int16_t kWhite = 15;
}  // namespace colour

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  virtual void bell() = 0;
  // Bytes for redirected standard output.
  virtual void writeStream(std::string_view bytes) = 0;
  // Whether the device takes bytes ahead: writeStreamAhead(bytes) holds them
  // after all before them, and nothing held is handed over before
  // confirmAhead() lets it go on as writeStream would, or withdrawAhead()
  // takes those bytes back. Where the device does not, nothing is written
  // ahead.
  virtual bool takesAhead() const { return false; }
  virtual void writeStreamAhead(std::string_view bytes) { (void)bytes; }
  virtual void confirmAhead() {}
  virtual void withdrawAhead() {}
  // Called at the end of every console operation that may have changed the
  // screen (printLine aside), so the drawing can follow at its own pace.
  virtual void changed() = 0;
};

// What the console is told when it is set up.
struct ConsoleStart {
  bool stdoutRedirected = false;
};

// Whether no byte of `text` lies below 32.
bool glyphsOnly(std::string_view text);

// A text fixed when the program is built, known then to hold glyphs alone
// (no byte below 32).
class GlyphText {
 public:
  consteval GlyphText(std::string_view text) : text_(text) {
    for (const char byte : text)
      if (static_cast<unsigned char>(byte) < 32) throw "a code below 32 in a glyph text";
  }
  std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// The items of one line, gathered in one place for Console::printLine.
class LineItems {
 public:
  static constexpr std::size_t kMaxItems = 8;
  static constexpr std::size_t kCapacity = 160;  // bytes of all the items together

  // A number as printInteger prints it: a sign (a blank for none), the
  // digits and a blank.
  struct Integer {
    std::int16_t value;
  };

  LineItems() { std::memcpy(bytes_.data(), "\r\n", 2); }
  // A line's items all at once: a glyph text (known when the program is
  // built), an Integer or a text of any bytes (std::string_view) each.
  // Inline, so that the glyph texts are copies of fixed size, only the
  // other texts are looked at for codes below 32, and the bookkeeping stays
  // out of memory until the end.
  template <class... Items>
  explicit LineItems(const Items&... items) {
    static_assert(sizeof...(Items) <= kMaxItems);
    std::size_t size = 0;
    std::size_t count = 0;
    bool glyphs = true;
    ((put(items, size, glyphs), ends_[count++] = static_cast<std::uint8_t>(size)), ...);
    finish(size, count, glyphs);
  }

  // More items after the ones there; beyond kMaxItems or kCapacity they
  // raise std::length_error.
  void add(std::string_view text) { append(text); }
  void add(Integer number) { append(number); }

  std::size_t count() const { return count_; }
  std::string_view item(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.data() + from, ends_[i] - from};
  }
  std::string_view all() const { return {bytes_.data(), size_}; }
  // All the items and a CR LF after them.
  std::string_view allWithLineEnd() const { return {bytes_.data(), size_ + 2}; }
  // Whether no item holds a byte below 32.
  bool glyphs() const { return glyphs_; }

 private:
  template <class Item>
  void append(const Item& item) {
    if (count_ == kMaxItems) throw std::length_error("more items than a line holds");
    std::size_t size = size_;
    bool glyphs = glyphs_;
    put(item, size, glyphs);
    ends_[count_] = static_cast<std::uint8_t>(size);
    finish(size, count_ + 1, glyphs);
  }
  static void room(std::size_t at, std::size_t size) {
    if (size > kCapacity - at) throw std::length_error("more than a line holds");
  }
  void put(GlyphText text, std::size_t& at, bool&) {
    room(at, text.view().size());
    std::memcpy(bytes_.data() + at, text.view().data(), text.view().size());
    at += text.view().size();
  }
  void put(Integer number, std::size_t& at, bool&);
  void put(std::string_view text, std::size_t& at, bool& glyphs) {
    room(at, text.size());
    std::memcpy(bytes_.data() + at, text.data(), text.size());
    glyphs = glyphs && glyphsOnly(text);
    at += text.size();
  }
  void finish(std::size_t size, std::size_t count, bool glyphs) {
    std::memcpy(bytes_.data() + size, "\r\n", 2);
    size_ = size;
    count_ = count;
    glyphs_ = glyphs;
  }

  std::array<char, kCapacity + 2> bytes_;  // the first size_ + 2 set: the items, CR LF
  std::array<std::uint8_t, kMaxItems> ends_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  bool glyphs_ = true;
};
static_assert(LineItems::kCapacity < 256, "an item's end fits a byte");

class Console {
 public:
  Console(const ConsoleStart& start, ConsoleDevice& device);

  // Output operations. Out-of-range arguments raise error 5 and change
  // nothing.
  void clearScreen();
  void setCursor(std::int16_t row, std::int16_t column);
  void setColours(std::int16_t foreground, std::int16_t background);
  void printText(std::string_view text);
  void printInteger(std::int16_t value);
  void printSpaces(std::int16_t count);
  void endLine();
  // The items printed one after another as printText and printInteger print
  // them, then the line ended as endLine ends it. A run prints tens of
  // thousands of these lines, each right after a move of the cursor that is
  // a change of its own: the line is not, so that each costs the drawing
  // one look; the next change, or the drawing's refresh, shows it.
  void printLine(const LineItems& items);
  // Whether printLineAhead can print: standard output is redirected to a
  // device that takes bytes ahead.
  bool printsAhead() const { return printsAhead_; }
  // printLine(items) on redirected standard output ahead of what the line
  // tells of (a number written), so that a signal ending the run in between
  // still logs it. confirmLineAhead() says it is done; output that comes
  // before then (a failure's report) takes the line back first, as if it
  // had never been printed. Where !printsAhead() nothing is printed.
  void printLineAhead(const LineItems& items);
  // Whether a line printed ahead was waiting; it stands from now on.
  bool confirmLineAhead() {
    if (!lineAhead_) return false;
    lineAhead_ = streamAside_ = false;
    device_->confirmAhead();
    return true;
  }

  // Text written the way the system's direct console output writes it (the
  // fatal report, the key prompt): at the cursor, keeping each cell's
  // attribute, CR to column 1, LF down a row, the whole screen scrolling at
  // the bottom; into the stream unchanged when standard output is
  // redirected.
  void directOutput(std::string_view bytes);

  int width() const { return kWidth; }
  int height() const { return kHeight; }
  int windowTop() const { return 1; }
  int windowBottom() const { return kHeight - 1; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }  // width + 1: line full
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  std::uint8_t currentAttribute() const { return currentAttribute_; }
  bool stdoutRedirected() const { return stdoutRedirected_; }
  int streamColumn() const { return streamColumn_; }
  const Cell& cell(int row, int column) const;  // from 1
  std::span<const Cell> row(int row) const;     // its cells, from column 1

  // What changed since the drawing last caught up.
  bool screenCleared() const { return cleared_; }
  bool rowChanged(int row) const { return changedRows_[static_cast<std::size_t>(row - 1)]; }
  void markDrawn();

 private:
  void putChar(std::uint8_t code);
  // A byte of redirected output, as the stream carries it, added to `piece`.
  void appendToStream(std::string& piece, std::uint8_t code);
  void putGlyph(std::uint8_t code);
  void newLine();
  void scrollWindow();
  void blankScreen();
  void printItem(std::string_view item);
  Cell& at(int row, int column);
  void touch(int row) { changedRows_[static_cast<std::size_t>(row - 1)] = true; }
  void notify() { device_->changed(); }
  void stream(std::string_view bytes) {
    if (streamAside_) [[unlikely]] {
      streamAside(bytes);
      return;
    }
    device_->writeStream(bytes);
  }
  // What stream() does while a line printed ahead waits, or its bytes are
  // being gathered.
  void streamAside(std::string_view bytes);
  void withdrawLineAhead();
  struct LineBytes;
  void printLineItems(const LineItems& items);

  ConsoleDevice* device_;
  // The screen is always the display's 80 by 25.
  static constexpr int kWidth = text::ScreenSize{}.columns;
  static constexpr int kHeight = text::ScreenSize{}.rows;
  std::vector<Cell> cells_;
  // The program's first operation clears the screen, so the console starts
  // at the top left whatever the display's cursor was.
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t currentAttribute_ = 0x07;
  bool stdoutRedirected_;
  int streamColumn_ = 1;
  bool printsAhead_;
  bool lineAhead_ = false;  // a line printed ahead waits for its confirmation
  int columnBeforeAhead_ = 1;
  LineBytes* gathering_ = nullptr;  // the bytes of a line to print ahead
  bool streamAside_ = false;        // lineAhead_ or gathering_
  bool cleared_ = false;
  // One flag a row, whole bytes: every item printed sets its row's.
  std::array<bool, static_cast<std::size_t>(kHeight)> changedRows_{};
};

// Text builders. Out-of-range arguments raise error 5.
Text charText(std::int16_t code);
Text repeatChar(std::int16_t count, std::string_view text);

}  // namespace qwk::console
