#pragma once
// The console, standard output and keyboard on Windows, and the run
// settings that guard the console.

#include <memory>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace qwk::platform {

class Win32Terminal final : public Terminal {
 public:
  Win32Terminal();
  ~Win32Terminal() override;
  Win32Terminal(const Win32Terminal&) = delete;
  Win32Terminal& operator=(const Win32Terminal&) = delete;

  bool stdoutIsConsole() override;
  bool stdinIsConsole() override;
  bool consoleOwnedAlone() override;
  bool textIsUtf8() override;
  Display* display() override;
  DisplayGeometry geometry() override;
  void bell() override;
  void writeStdout(std::string_view bytes) override;
  void writeText(std::string_view text) override { writeStdout(text); }
  void discardTypeahead() override;
  void pause() override;
  void readKey() override;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::unique_ptr<Display> display_;
};

// The display in the screen buffer of `console`, a console output handle
// (display-win32.cpp); nothing when it is not one.
std::unique_ptr<Display> openConsoleDisplay(void* console);

class Win32RunSettings final : public RunSettings {
 public:
  explicit Win32RunSettings(Win32Terminal& terminal);
  ~Win32RunSettings() override;
  Win32RunSettings(const Win32RunSettings&) = delete;
  Win32RunSettings& operator=(const Win32RunSettings&) = delete;
  void takeOver() override;
  void putBack() override;

 private:
  Win32Terminal* terminal_;
  bool takenOver_ = false;
};

}  // namespace qwk::platform
