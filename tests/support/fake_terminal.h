#pragma once
// A display and a terminal for tests and the fuzzer. The display keeps the
// cells it is given, as a screen would show them, and writes down the calls
// of every frame; it refuses, by throwing, a call outside its rows and
// columns. It can pass every call on to a second display as well (the real
// code generator, for one). The terminal records what goes to standard
// output and the steps of the key wait.

#include <new>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/terminal.h"

namespace qwk::test {

class FakeDisplay final : public platform::Display {
 public:
  explicit FakeDisplay(text::ScreenSize size = {});

  // Each flushed frame's calls, in order: "clear", "row 5", "cursor 7,12
  // hidden", "cursor 15,1 shown".
  std::vector<std::vector<std::string>> frames;
  // Made true by a test: the next frame must be drawn whole.
  bool redrawRequested = false;
  // Given every call too, when set.
  platform::Display* mirror = nullptr;
  // Whether it has rows below the screen, and what was shown there.
  bool rowsBelow = false;
  std::string shownBelow;

  // What it shows now.
  const text::Cell& at(int row, int column) const;  // from 1
  std::string codes(int row) const;                 // the row's codes, one byte a cell
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The calls since the last flush.
  const std::vector<std::string>& unflushed() const { return pending_; }

  void clear() override;
  void writeRow(int row, std::span<const text::Cell> cells) override;
  void setCursor(int row, int column, bool visible) override;
  void flush() override;
  bool takeRedrawRequest() override;
  bool showBelowScreen(std::string_view text) override {
    if (!rowsBelow) return false;
    shownBelow += text;
    return true;
  }

 private:
  text::ScreenSize size_;
  std::vector<text::Cell> cells_;
  std::vector<std::string> pending_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = true;
};

class FakeTerminal final : public platform::Terminal {
 public:
  bool stdoutConsole = false;
  bool stdinConsole = false;
  bool hasDisplay = false;
  bool outOfMemoryAtConsoleCheck = false;  // as if the system had no memory left
  bool ownedAlone = false;                 // a console window of the program's own
  bool seen = true;                        // a person can see the console
  bool textWritesFail = false;             // standard output refuses writeText, as a full disk
  FakeDisplay screen;
  std::string stdoutBytes;                  // everything written to standard output
  std::vector<std::string> stdoutWrites;    // the same, write by write
  std::vector<std::string> events;          // the bell and the key-wait steps, in order
  std::string belowAtKey;                   // what the display showed below the screen at the key
  std::vector<std::string> rowsAtKey;       // and its rows' codes
  platform::PendingOutput* kept = nullptr;  // what a signal ending the run would find

  bool stdoutIsConsole() override {
    if (outOfMemoryAtConsoleCheck) throw std::bad_alloc();
    return stdoutConsole;
  }
  bool stdinIsConsole() override { return stdinConsole; }
  bool consoleOwnedAlone() override { return ownedAlone; }
  bool consoleSeen() override { return seen; }
  platform::Display* display() override { return hasDisplay ? &screen : nullptr; }
  void bell() override { events.push_back("bell"); }
  void writeStdout(std::string_view bytes) override {
    stdoutBytes += bytes;
    stdoutWrites.emplace_back(bytes);
  }
  platform::TextWritten writeText(std::string_view text) override {
    if (textWritesFail) return platform::TextWritten::failed;
    writeStdout(text);
    return platform::TextWritten::whole;
  }
  void keepPendingStdout(platform::PendingOutput* pending) override { kept = pending; }
  void discardTypeahead() override { events.push_back("discard"); }
  void pause() override { events.push_back("pause"); }
  void readKey(const std::function<void()>&) override {
    events.push_back("key");
    belowAtKey = screen.shownBelow;
    rowsAtKey.clear();
    for (int row = 1; row <= text::ScreenSize{}.rows; ++row) rowsAtKey.push_back(screen.codes(row));
  }
};

}  // namespace qwk::test
