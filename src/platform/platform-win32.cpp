#include "platform/clock-win32.h"
#include "platform/files-win32.h"
#include "platform/platform.h"
#include "platform/terminal-win32.h"

namespace qwk::platform {

namespace {

class Win32Platform final : public Platform {
 public:
  // Windows offers what DOS 3.0 and later offered: files shared with an
  // access and a sharing mode.
  SystemVersion version() override { return {5, 0}; }
  FileSystem& files() override { return files_; }
  Terminal& terminal() override { return terminal_; }
  Clock& clock() override { return clock_; }
  RunSettings& settings() override { return settings_; }

 private:
  Win32FileSystem files_;
  Win32Terminal terminal_;
  Win32Clock clock_;
  Win32RunSettings settings_{terminal_};
};

}  // namespace

std::unique_ptr<Platform> makeHostPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace qwk::platform
