#pragma once
// The program's lines on standard error, all of one shape: its name, a
// colon, what happened; a failure ends in the error number it ends with.

#include <cstdint>
#include <string>
#include <string_view>

namespace qwk::failure {

inline constexpr std::string_view kProgramName = "qwkassign";

// "qwkassign: TEXT\n".
std::string errorLine(std::string_view text);
// "qwkassign: DETAIL [error N]\n".
std::string failureLine(std::string_view detail, std::uint8_t errorNumber);

}  // namespace qwk::failure
