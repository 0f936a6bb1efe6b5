#pragma once
// What a directory holds, to compare before and after a run that must
// change nothing.

#include <filesystem>
#include <map>
#include <string>

namespace qwk::test {

// Every entry under `dir`, by its path relative to `dir`: its kind, mode
// and modification time, and a file's length and a digest of its bytes, or
// a link's target (links are never followed). Short enough to read in a
// failure.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace qwk::test
