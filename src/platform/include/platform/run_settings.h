#pragma once
// The process settings changed for the run, and put back at its end.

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

}  // namespace qwk::platform
