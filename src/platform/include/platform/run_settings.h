#pragma once
// The process settings changed for the run, and put back at its end.

#include <memory>

#include "platform/terminal.h"

namespace qwk::platform {

// Interrupt keys without effect, terminal echo off, writes to a closed pipe
// or past the file-size limit failing instead of ending the process, and the
// terminal handed back on every stop and every ending signal.
class RunSettings {
 public:
  virtual ~RunSettings() = default;
  virtual void takeOver() = 0;
  // Puts back all but the failing writes: those last until the settings are
  // destroyed, after the program's last byte, so that a line written after
  // the run (to a reader gone, past the file-size limit) never ends the
  // process by a signal.
  virtual void putBack() = 0;
};

// The run settings of the system the program was built for
// (run_settings-posix.cpp, run_settings-win32.cpp), guarding `terminal`.
class HostRunSettings final : public RunSettings {
 public:
  explicit HostRunSettings(HostTerminal& terminal);
  ~HostRunSettings() override;  // puts back everything still taken over
  HostRunSettings(const HostRunSettings&) = delete;
  HostRunSettings& operator=(const HostRunSettings&) = delete;
  void takeOver() override;
  void putBack() override;

 private:
  struct Saved;  // what was found at takeOver, each system's own
  HostTerminal* terminal_;
  std::unique_ptr<Saved> saved_;
  bool takenOver_ = false;
};

}  // namespace qwk::platform
