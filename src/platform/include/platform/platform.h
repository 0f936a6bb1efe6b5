#pragma once
// Everything the program asks of the operating system, behind one seam.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_settings.h"
#include "platform/state_files.h"
#include "platform/streams.h"
#include "platform/terminal.h"

namespace qwk::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual FileSystem& files() = 0;
  virtual Terminal& terminal() = 0;
  virtual Clock& clock() = 0;
  virtual RunSettings& settings() = 0;
  // A line for standard error, written at once; a failed write is ignored.
  virtual void writeError(std::string_view text) = 0;
  // Which file standard output or error leads to (platform/streams.h).
  virtual std::optional<FileIdentity> streamIdentity(StandardStream) { return std::nullopt; }
  // The program's own files outside the boards (platform/state_files.h);
  // null where there are none to keep, and no run is then journalled.
  virtual StateFiles* stateFiles() { return nullptr; }
};

// The platform of the system the program was built for.
std::unique_ptr<Platform> makeHostPlatform();

}  // namespace qwk::platform
