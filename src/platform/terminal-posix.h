#pragma once
// The terminal, standard output and keyboard on POSIX systems, and the run
// settings that guard the terminal.

#include <memory>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace qwk::platform {

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  bool stdoutIsConsole() override;
  bool stdinIsConsole() override;
  bool textIsUtf8() override;
  Display* display() override;
  DisplayGeometry geometry() override;
  void bell() override;
  void writeStdout(std::string_view bytes) override;
  void writeText(std::string_view text) override;
  void discardTypeahead() override;
  void pause() override;
  void readKey() override;

  // What the display asks of the terminal it draws on.
  int displayFd() const;
  void writeDisplay(std::string_view bytes);  // all of it
  // The bytes the signal handlers send: on a stop or a terminating signal
  // (the terminal handed back), and on a continue (the cursor hidden again).
  void setRestoreSequence(std::string_view bytes);
  void setResumeSequence(std::string_view bytes);
  // True once after the process was continued from a stop.
  bool takeRedrawRequest();
  // True once after the terminal's size changed.
  bool takeResize();

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
  std::unique_ptr<Display> display_;
};

// The display on the terminal of `terminal.displayFd()` (display-posix.cpp),
// drawn with the control sequences terminfo has for terminal type `term`;
// nothing when that type cannot be drawn on.
std::unique_ptr<Display> openTerminalDisplay(PosixTerminal& terminal, const char* term, bool utf8);

class PosixRunSettings final : public RunSettings {
 public:
  explicit PosixRunSettings(PosixTerminal& terminal);
  ~PosixRunSettings() override;
  void takeOver() override;
  void putBack() override;

 private:
  struct Saved;  // the signal actions found at takeOver
  PosixTerminal* terminal_;
  std::unique_ptr<Saved> saved_;
  bool takenOver_ = false;
};

}  // namespace qwk::platform
