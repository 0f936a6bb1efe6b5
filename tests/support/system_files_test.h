#pragma once
// The fixture of the tests of the system's own file services: a temporary
// directory made current, and the file system the program gets.

#include <gtest/gtest.h>

#include <memory>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace qwk::test {

class SystemFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  ChangeDirectory here{dir.path()};
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
};

}  // namespace qwk::test
