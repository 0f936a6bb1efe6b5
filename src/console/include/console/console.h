#pragma once
// The colour text screen: a grid of cells with a logical cursor, a current
// attribute, a scrolling text window (every row but the last) and the print
// rules of the program's output. Plain code: the surroundings (bell,
// redirected standard output, the drawing) are reached through
// ConsoleDevice, so the model can be tested on its own.

#include <array>
#include <cstdint>
#include <exception>
#include <span>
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
  // Called at the end of every console operation that may have changed the
  // screen (of a batch, at its end), so the drawing can follow at its own
  // pace.
  virtual void changed() = 0;
};

// What the console is told when it is set up.
struct ConsoleStart {
  bool stdoutRedirected = false;
};

class Console {
 public:
  Console(const ConsoleStart& start, ConsoleDevice& device);

  // Makes the operations of its lifetime one change for the device: it is
  // told once, at the end of the outermost batch, and their redirected
  // output is handed over in one piece. The model's cells still change
  // operation by operation. An operation that fails inside a batch ends it
  // all the same: what was written before the failure goes out first.
  class Batch {
   public:
    explicit Batch(Console& console)
        : console_(console), exceptions_(std::uncaught_exceptions()) {
      ++console_.batchDepth_;
    }
    ~Batch() noexcept(false) {
      if (--console_.batchDepth_ == 0) console_.endBatch(exceptions_);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Console& console_;
    int exceptions_;  // in flight when the batch began
  };

  // Output operations. Out-of-range arguments raise error 5 and change
  // nothing.
  void clearScreen();
  void setCursor(std::int16_t row, std::int16_t column);
  void setColours(std::int16_t foreground, std::int16_t background);
  void printText(std::string_view text);
  void printInteger(std::int16_t value);
  void printSpaces(std::int16_t count);
  void endLine();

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
  std::span<const Cell> row(int row) const;       // its cells, from column 1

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
  // The device told of a change, or of redirected bytes: at once, or at the
  // end of the batch.
  void notify() {
    if (batchDepth_ > 0) changePending_ = true;
    else device_->changed();
  }
  void stream(std::string_view bytes);
  void endBatch(int exceptionsAtStart);
  void handOverBatch();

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
  bool cleared_ = false;
  // One flag a row, whole bytes: every item printed sets its row's.
  std::array<bool, static_cast<std::size_t>(kHeight)> changedRows_{};
  // The batch in progress: its depth, whether it changed anything, and its
  // redirected bytes not yet handed over (a progress line fits many times).
  int batchDepth_ = 0;
  bool changePending_ = false;
  static constexpr std::size_t kBatchStreamCapacity = 256;
  std::size_t batchStreamSize_ = 0;
  std::array<char, kBatchStreamCapacity> batchStream_;
};

// Text builders. Out-of-range arguments raise error 5.
Text charText(std::int16_t code);
Text repeatChar(std::int16_t count, std::string_view text);
Text blankText(std::int16_t count);

}  // namespace qwk::console
