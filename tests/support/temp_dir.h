#pragma once
// A temporary directory for one test, removed with everything in it.

#include <filesystem>
#include <string>

namespace qwk::test {

class TempDir {
 public:
  // Under the system's temporary directory, or under `parent`.
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a block with the current directory set to `directory`.
class ChangeDirectory {
 public:
  explicit ChangeDirectory(const std::filesystem::path& directory);
  ~ChangeDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace qwk::test
