#pragma once
// The report line a failed run ends with, on the screen and in the log:
// "Disk full in module FORM1    at address 1B3E:00B2". Every step of the
// run lies in the one segment, so a test names the message and the offset.

#include <string>
#include <string_view>

namespace qwk::test {

inline std::string reportLine(std::string_view message, std::string_view offset) {
  return std::string(message) + " in module FORM1    at address 1B3E:" + std::string(offset);
}

}  // namespace qwk::test
