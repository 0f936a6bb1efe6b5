#pragma once
// A platform for running the whole program inside a test: real files
// (through a faulty file system), a recorded terminal, a fixed clock, and a
// system version of the test's choosing.

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_files.h"

namespace qwk::test {

class RecordingCodes final : public platform::TerminalCodes {
 public:
  RecordingCodes() {
    clear = "<clear>";
    resetColours = "<reset>";
    hideCursor = "<hide>";
    showCursor = "<show>";
    colours = 16;
    utf8 = true;
  }
  std::string moveTo(int row, int column) const override {
    return "<" + std::to_string(row) + "," + std::to_string(column) + ">";
  }
  std::string foreground(int colour) const override { return "<fg" + std::to_string(colour) + ">"; }
  std::string background(int colour) const override { return "<bg" + std::to_string(colour) + ">"; }
};

class FakeTerminal final : public platform::Terminal {
 public:
  bool stdoutConsole = false;
  bool stdinConsole = false;
  bool display = false;
  bool outOfMemoryAtGeometry = false;  // as if the system had no memory left
  platform::DisplayGeometry size{};
  std::string stdoutBytes;
  std::string displayBytes;
  std::vector<std::string> events;  // key-wait steps in order

  bool stdoutIsConsole() override { return stdoutConsole; }
  bool stdinIsConsole() override { return stdinConsole; }
  bool hasDisplay() override { return display; }
  platform::DisplayGeometry geometry() override {
    if (outOfMemoryAtGeometry) throw std::bad_alloc();
    return size;
  }
  const platform::TerminalCodes& codes() override { return codes_; }
  void writeDisplay(std::string_view bytes) override { displayBytes += bytes; }
  void setRestoreSequence(std::string_view) override {}
  bool takeRedrawRequest() override { return false; }
  void bell() override { events.push_back("bell"); }
  void writeStdout(std::string_view bytes) override { stdoutBytes += bytes; }
  void discardTypeahead() override { events.push_back("discard"); }
  void pause() override { events.push_back("pause"); }
  void readKey() override { events.push_back("key"); }

 private:
  RecordingCodes codes_;
};

class FixedClock final : public platform::Clock {
 public:
  platform::LocalTime time{2026, 12, 22, 9, 5, 7, 30};
  std::int64_t milliseconds = 0;
  platform::LocalTime now() override { return time; }
  std::int64_t monotonicMilliseconds() override { return milliseconds += 20; }
};

class CountingSettings final : public platform::RunSettings {
 public:
  int takenOver = 0;
  int putBackCount = 0;
  void takeOver() override { ++takenOver; }
  void putBack() override { ++putBackCount; }
};

class FakePlatform final : public platform::Platform {
 public:
  platform::SystemVersion systemVersion{5, 0};
  FaultyFileSystem fileSystem;
  FakeTerminal term;
  FixedClock fixedClock;
  CountingSettings runSettings;
  std::string errors;  // what went to standard error

  platform::SystemVersion version() override { return systemVersion; }
  platform::FileSystem& files() override { return fileSystem; }
  platform::Terminal& terminal() override { return term; }
  platform::Clock& clock() override { return fixedClock; }
  platform::RunSettings& settings() override { return runSettings; }
  void writeError(std::string_view text) override { errors += text; }
};

}  // namespace qwk::test
