#pragma once
// The process settings changed for the run, and put back at its end.

namespace qwk::platform {

// Writes to a closed pipe or past the file-size limit failing instead of
// ending the process, from the making of the settings until they are
// destroyed, after the program's last byte: no text, log or line (to a
// reader gone, past the file-size limit) ever ends the process by a signal.
// And for the run: interrupt keys without effect, terminal echo off, and the
// terminal handed back on every stop and every ending signal.
class RunSettings {
 public:
  virtual ~RunSettings() = default;
  virtual void takeOver() = 0;
  // Puts back all that takeOver took; the failing writes stay.
  virtual void putBack() = 0;
};

}  // namespace qwk::platform
