#pragma once
// Everything the program asks of the operating system, behind one seam.

#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace qwk::platform {

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int packed() const { return major * 256 + minor; }
};

// The process settings changed for the run: interrupt keys without effect,
// terminal echo off, writes to a closed pipe harmless, the terminal restored
// on termination and stop signals.
class RunSettings {
 public:
  virtual ~RunSettings() = default;
  virtual void takeOver() = 0;
  virtual void putBack() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual SystemVersion version() = 0;
  virtual FileSystem& files() = 0;
  virtual Terminal& terminal() = 0;
  virtual Clock& clock() = 0;
  virtual RunSettings& settings() = 0;
  // A line for standard error, written at once; a failed write is ignored.
  virtual void writeError(std::string_view text) = 0;
};

// Makes sure the standard input, output and error streams are open, opening
// any that is closed on the null device, so that no file the program opens
// later can take a standard stream's place and receive the output meant for
// it. Called first of all; false when a closed stream could not be replaced.
bool protectStandardStreams();

// Write all of `text` to standard output or error; a failed write is
// ignored.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// The platform of the system the program was built for.
std::unique_ptr<Platform> makeHostPlatform();

}  // namespace qwk::platform
