#include "platform/clock-posix.h"
#include "platform/files-posix.h"
#include "platform/platform.h"
#include "platform/terminal-posix.h"

namespace qwk::platform {

namespace {

class PosixPlatform final : public Platform {
 public:
  // Any POSIX system offers what DOS 3.0 and later offered: files shared
  // with an access and a sharing mode.
  SystemVersion version() override { return {5, 0}; }
  FileSystem& files() override { return files_; }
  Terminal& terminal() override { return terminal_; }
  Clock& clock() override { return clock_; }
  RunSettings& settings() override { return settings_; }

 private:
  PosixFileSystem files_;
  PosixTerminal terminal_;
  PosixClock clock_;
  PosixRunSettings settings_{terminal_};
};

}  // namespace

std::unique_ptr<Platform> makeHostPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace qwk::platform
