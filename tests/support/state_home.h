#pragma once
// The place where the program keeps its journals, for tests. Every run a
// test starts keeps them in a temporary directory of the test process,
// never in the user's own: the test process's XDG_STATE_HOME (POSIX) or
// LOCALAPPDATA (Windows) is set to it before the tests begin. A test may
// set its own for a while with ScopedEnvironment.

#include <filesystem>
#include <optional>
#include <string>

namespace qwk::test {

// The temporary directory the program's runs from this test process use as
// the user's state directory.
const std::filesystem::path& testStateHome();

// The variable that names the state directory: XDG_STATE_HOME, or on
// Windows LOCALAPPDATA.
std::string stateVariable();

// Where the program keeps its journals when `stateHome` is the state
// directory: the folder "qwkassign" in it.
std::filesystem::path journalFolder(const std::filesystem::path& stateHome = testStateHome());

// An environment variable of the test process, which the programs it
// starts inherit, set (or unset, for nothing) for as long as this lives,
// and then put back as it was.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace qwk::test
