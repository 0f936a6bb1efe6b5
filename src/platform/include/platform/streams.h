#pragma once
// The standard streams of the process (streams-posix.cpp, streams-win32.cpp).

#include <string_view>

namespace qwk::platform {

// Makes sure the standard input, output and error streams are open, opening
// any that is closed on the null device, so that no file the program opens
// later can take a standard stream's place and receive the output meant for
// it. Called first of all; false when a closed stream could not be replaced.
bool protectStandardStreams();

// Write all of `text` to standard output or error; a failed write is
// ignored.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

}  // namespace qwk::platform
