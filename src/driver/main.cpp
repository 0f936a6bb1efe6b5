// qwkassign: gives the message databases of the host's directory their QWK
// conference numbers.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/run.h"
#include "failure/fatal.h"
#include "last_resort.h"
#include "platform/memory_reserve.h"
#include "platform/arguments.h"
#include "platform/platform.h"
#include "platform/streams.h"

namespace {

using PlatformSlot = std::unique_ptr<qwk::platform::Platform>;

// Running out before the run has begun, or where it cannot end its own
// way: the terminal handed back, and the report written from a buffer that
// needs no memory.
int endAtStartUp(const PlatformSlot& platform) {
  if (platform) platform->settings().putBack();
  char buffer[80];
  qwk::platform::writeStandardOutput(qwk::driver::outOfMemoryAtStartUp(buffer));
  return qwk::failure::kOutOfMemory;
}

void endAtStartUpAsLastResort(void* platform) {
  endAtStartUp(*static_cast<const PlatformSlot*>(platform));
}

}  // namespace

// The system's entry point: wmain on Windows, for the arguments as typed
// (platform/arguments.h).
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  // Before any file is opened: no host file may become a standard stream.
  // It asks for no memory, and even the report of having none then goes to
  // a standard output that is open.
  if (!qwk::platform::protectStandardStreams()) return 1;
  // Lives until the last byte is written: its settings keep a write to a
  // reader gone from ending the process until then.
  PlatformSlot platform;
  // Before anything asks for memory: running out is reported at any point.
  if (!qwk::platform::keepMemoryReserve()) return endAtStartUp(platform);
  qwk::driver::keepLastResort();
  const qwk::driver::LastResortScope lastResort(endAtStartUpAsLastResort, &platform);
  try {
    std::vector<std::string> arguments = qwk::platform::programArguments(argc, argv);
    platform = qwk::platform::makeHostPlatform();
    return qwk::driver::run(*platform, arguments);
  } catch (const std::bad_alloc&) {
    return endAtStartUp(platform);
  }
}
