// qwkassign: gives the message databases of the host's directory their QWK
// conference numbers.

#include <new>
#include <string>
#include <vector>

#include "driver/run.h"
#include "failure/fatal.h"
#include "platform/arguments.h"
#include "platform/platform.h"
#include "platform/streams.h"

int main(int argc, char** argv) {
  // Before any file is opened: no host file may become a standard stream.
  if (!qwk::platform::protectStandardStreams()) return 1;
  try {
    std::vector<std::string> arguments = qwk::platform::programArguments(argc, argv);
    auto platform = qwk::platform::makeHostPlatform();
    return qwk::driver::run(*platform, arguments);
  } catch (const std::bad_alloc&) {
    // No memory even to set the platform up: nothing has been touched yet.
    char buffer[80];
    qwk::platform::writeStandardOutput(qwk::driver::outOfMemoryAtStartUp(buffer));
    return qwk::failure::kOutOfMemory;
  }
}
