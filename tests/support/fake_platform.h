#pragma once
// A platform for running the whole program inside a test: real files
// (through a faulty file system), a recorded terminal and a fixed clock.

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_terminal.h"
#include "support/faulty_files.h"

namespace qwk::test {

class FixedClock final : public platform::Clock {
 public:
  platform::LocalTime time{2026, 12, 22, 9, 5, 7, 30};
  std::int64_t milliseconds = 0;
  bool outOfMemory = false;  // reading the time finds no memory left
  platform::LocalTime now() override {
    if (outOfMemory) throw std::bad_alloc();
    return time;
  }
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
  FaultyFileSystem fileSystem;
  FakeTerminal term;
  FixedClock fixedClock;
  CountingSettings runSettings;
  std::string errors;  // what went to standard error

  platform::FileSystem& files() override { return fileSystem; }
  platform::Terminal& terminal() override { return term; }
  platform::Clock& clock() override { return fixedClock; }
  platform::RunSettings& settings() override { return runSettings; }
  void writeError(std::string_view text) override { errors += text; }
};

}  // namespace qwk::test
