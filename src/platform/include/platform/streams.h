#pragma once
// The standard streams of the process (streams-posix.cpp, streams-win32.cpp).

#include <optional>
#include <string_view>

#include "platform/files.h"

namespace qwk::platform {

enum class StandardStream { output, error };

// Which file the stream leads to, when it is a file on a disk: the identity
// FileSystem::identity gives a handle of that file. Empty for a terminal, a
// pipe, a device, or when the system cannot tell.
std::optional<FileIdentity> standardStreamIdentity(StandardStream stream);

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
