/*
 * Points the environment variable that names the state directory at a temporary directory before
 * main, and lets a test swap variables for a while. One TestStateHome, a static in
 * testStateHome(), owns the directory; the platform differences stay in getVariable() and
 * setVariable(), which treat nullopt as a variable that is not set.
 */
#include "support/state_home.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <system_error>

#include "support/temp_dir.h"

namespace qwk::test {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";

std::wstring wide(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

std::optional<std::string> getVariable(const std::string& name) {
  std::wstring key = wide(name);
  DWORD needed = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  // The first call counted the terminating null, the second does not, so the resize drops it.
  value.resize(::GetEnvironmentVariableW(key.c_str(), value.data(), needed));
  auto utf8 = fs::path(value).u8string();
  return std::string(utf8.begin(), utf8.end());
}

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";

std::optional<std::string> getVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}
#endif

std::string utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Made before the tests begin; removed at the end by the process that made
// it, not by a child that leaves through exit().
class TestStateHome {
 public:
  TestStateHome() : home_(std::make_unique<TempDir>()) {
    setVariable(kStateVariable, utf8(home_->path()));
#ifndef _WIN32
    owner_ = ::getpid();
#endif
  }
  ~TestStateHome() {
#ifndef _WIN32
    // A forked child has this object too; letting go of the pointer keeps TempDir's destructor
    // from deleting the directory the parent still uses.
    if (::getpid() != owner_) (void)home_.release();
#endif
  }
  const fs::path& path() const { return home_->path(); }

 private:
  std::unique_ptr<TempDir> home_;
#ifndef _WIN32
  pid_t owner_ = 0;
#endif
};

}  // namespace

const fs::path& testStateHome() {
  // Built on the first call, so it is ready even for a caller that runs during static
  // initialisation.
  static TestStateHome home;
  return home.path();
}

// Set before main: programs started before any test asks for it use it too.
[[maybe_unused]] const fs::path& kSetBeforeTheTests = testStateHome();

std::string stateVariable() { return kStateVariable; }

fs::path journalFolder(const fs::path& stateHome) { return stateHome / "qwkassign"; }

// `previous_` is read before the new value is set. Nested guards for one variable must end in
// reverse order, as scopes do, for the oldest value to come back.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(getVariable(name_)) {
  setVariable(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { setVariable(name_, previous_); }

}  // namespace qwk::test
