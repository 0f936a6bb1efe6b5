// qwkassign: gives the message databases of the host's directory their QWK
// conference numbers.

#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto platform = qwk::platform::makeHostPlatform();
  return qwk::driver::run(*platform, arguments);
}
