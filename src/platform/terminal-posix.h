#pragma once
// The terminal, standard output and keyboard on POSIX systems (terminfo
// through libtinfo), and the run settings that guard the terminal.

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
  bool hasDisplay() override;
  DisplayGeometry geometry() override;
  const TerminalCodes& codes() override;
  void writeDisplay(std::string_view bytes) override;
  void setRestoreSequence(std::string_view bytes) override;
  bool takeRedrawRequest() override;
  void bell() override;
  void writeStdout(std::string_view bytes) override;
  void discardTypeahead() override;
  void pause() override;
  void readKey() override;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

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
