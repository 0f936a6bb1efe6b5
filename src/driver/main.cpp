// qwkassign: gives the message databases of the host's directory their QWK
// conference numbers.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/run.h"
#include "failure/fatal.h"
#include "platform/memory_reserve.h"
#include "platform/arguments.h"
#include "platform/platform.h"
#include "platform/streams.h"

namespace {

// The report of running out before the run has begun, written from a
// buffer that needs no memory.
int reportOutOfMemoryAtStartUp() {
  char buffer[80];
  qwk::platform::writeStandardOutput(qwk::driver::outOfMemoryAtStartUp(buffer));
  return qwk::failure::kOutOfMemory;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no host file may become a standard stream.
  // It asks for no memory, and even the report of having none then goes to
  // a standard output that is open.
  if (!qwk::platform::protectStandardStreams()) return 1;
  // Before anything asks for memory: running out is reported at any point.
  if (!qwk::platform::keepMemoryReserve()) return reportOutOfMemoryAtStartUp();
  // Lives until the last byte is written: its settings keep a write to a
  // reader gone from ending the process until then.
  std::unique_ptr<qwk::platform::Platform> platform;
  try {
    std::vector<std::string> arguments = qwk::platform::programArguments(argc, argv);
    platform = qwk::platform::makeHostPlatform();
    return qwk::driver::run(*platform, arguments);
  } catch (const std::bad_alloc&) {
    // No memory to set the platform up, or to end the run's own way: the
    // terminal handed back, the report written as it stands.
    if (platform) platform->settings().putBack();
    return reportOutOfMemoryAtStartUp();
  }
}
