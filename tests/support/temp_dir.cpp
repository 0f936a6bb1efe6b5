#include "support/temp_dir.h"

#ifdef _WIN32
#include <random>
#else
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <system_error>
#include <vector>

namespace qwk::test {

namespace fs = std::filesystem;

#ifdef _WIN32

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = "qwktest-" + std::to_string(random() % 1'000'000'000);
    auto candidate = parent / name;
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists), "temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries from a test must not keep the directory alive. A
  // link is left alone: changing it would change what it leads to, which
  // may lie outside the directory (a device, say).
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

#else

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
  std::string pattern = (parent / "qwktest-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries from a test must not keep the directory alive. A
  // link is left alone: chmod would change what it leads to, which may lie
  // outside the directory (/dev/null, say).
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ignored);
}

#endif

ChangeDirectory::ChangeDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

ChangeDirectory::~ChangeDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace qwk::test
