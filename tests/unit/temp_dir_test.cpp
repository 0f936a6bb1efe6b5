// The tests' temporary directories clean up after themselves without
// reaching outside: a link in one, to a device or to a read-only file
// elsewhere, is removed and what it leads to is left as it was.

#include "support/temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_files.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, RemovesALinkAndLeavesWhatItLeadsTo) {
  test::TempDir outside;
  test::writeFile(outside / "kept.cfg", {1, 2, 3});
  ASSERT_EQ(::chmod((outside / "kept.cfg").c_str(), 0444), 0);
  fs::path inner;
  {
    test::TempDir dir;
    inner = dir.path();
    fs::create_symlink(outside / "kept.cfg", dir / "link.cfg");
    fs::create_symlink("/dev/null", dir / "device.cfg");
    test::writeFile(dir / "readonly.cfg", {4});
    ASSERT_EQ(::chmod((dir / "readonly.cfg").c_str(), 0444), 0);
  }
  EXPECT_FALSE(fs::exists(inner));
  struct stat info {};
  ASSERT_EQ(::stat((outside / "kept.cfg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_EQ(info.st_mode & 0666, 0666u) << "the device behind a link was changed";
}

}  // namespace
}  // namespace qwk
