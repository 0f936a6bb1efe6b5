/*
 * Gathers the host's services into one object that owns them and lends them out, so nothing
 * borrowed may outlive it.
 */
#include "platform/platform.h"
#include "host_services.h"
#include "platform/streams.h"

namespace qwk::platform {

namespace {

class HostPlatform final : public Platform {
 public:
  FileSystem& files() override { return files_; }
  Terminal& terminal() override { return terminal_; }
  Clock& clock() override { return clock_; }
  RunSettings& settings() override { return settings_; }
  void writeError(std::string_view text) override { writeStandardError(text); }
  std::optional<FileIdentity> streamIdentity(StandardStream stream) override {
    return standardStreamIdentity(stream);
  }
  StateFiles* stateFiles() override { return state_.get(); }

 private:
  HostFileSystem files_;
  HostTerminal terminal_;
  HostClock clock_;
  // Must stay declared after `terminal_`: members are destroyed in reverse order, so the settings
  // are put back while the terminal still exists.
  HostRunSettings settings_{terminal_};
  std::unique_ptr<StateFiles> state_ = makeHostStateFiles();
};

}  // namespace

std::unique_ptr<Platform> makeHostPlatform() { return std::make_unique<HostPlatform>(); }

// Separate from any platform's `files()`: it holds its own directory and board guard.
std::unique_ptr<FileSystem> makeHostFileSystem() { return std::make_unique<HostFileSystem>(); }

}  // namespace qwk::platform
