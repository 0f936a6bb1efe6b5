#pragma once
// The whole run of the program on a given platform.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qwk::driver {

// The command line as the program sees it: the arguments joined by single
// blanks, leading blanks skipped, a-z in upper case, ended at NUL or CR.
std::string commandTail(const std::vector<std::string>& arguments);

// Whether the command line asks for every member database to be renumbered.
bool wantsRenumberAll(std::string_view commandTail);

// The preview's view of `files`: the requests of a real run, except that
// nothing is written or created (what is written is kept in the view, and
// read back through it). A listing runs its pass through one too.
std::unique_ptr<platform::FileSystem> previewView(platform::FileSystem& files);

// Runs the program and gives its exit status.
int run(platform::Platform& platform, const std::vector<std::string>& arguments);

// The report of error 7 at start-up, formatted into `buffer` without
// allocating: for when there is not even the memory to set the platform up.
std::string_view outOfMemoryAtStartUp(std::span<char, 80> buffer) noexcept;

}  // namespace qwk::driver
