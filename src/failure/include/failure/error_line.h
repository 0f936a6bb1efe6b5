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
// The line of running out, made when the program is built, for when there
// is no memory to make another.
inline constexpr std::string_view kOutOfMemoryLine = "qwkassign: Out of memory [error 7]\n";

}  // namespace qwk::failure
