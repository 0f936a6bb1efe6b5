#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace qwk::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qwktest-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries from a test must not keep the directory alive.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    ::chmod(it->path().c_str(), 0700);
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ignored);
}

ChangeDirectory::ChangeDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

ChangeDirectory::~ChangeDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace qwk::test
