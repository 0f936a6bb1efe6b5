// RecordFile on the POSIX file services, on real files in temporary
// directories: permissions, locks, links, other processes and files
// beyond 4 GiB as the system has them.

#include "recordfile/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>

#include "failure/fatal.h"
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/host_files.h"
#include "support/record_bytes.h"
#include "support/system_files_test.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using recordfile::RecordFile;
using test::Bytes;

using test::asBytes;
using test::counting;
using test::errorOf;

using PosixRecordFile = test::SystemFilesTest;

// A record whose offset fits in 64 bits but lies past every file size the
// system allows: the system refuses the position (EINVAL), Bad record number.
TEST_F(PosixRecordFile, APositionTheSystemCannotReachIsABadRecordNumber) {
  test::writeFile(dir / "f.dat", counting(128));
  RecordFile file(files);
  file.open("f.dat", 128);
  Bytes record(128);
  EXPECT_EQ(errorOf([&] { file.get(std::int64_t{1} << 56, asBytes(record)); }), 63);
}

TEST_F(PosixRecordFile, OpeningFailuresOnRealFiles) {
  fs::create_directory(dir / "sub");
  test::writeFile(dir / "readonly.cfg", counting(128));
  ::chmod((dir / "readonly.cfg").c_str(), 0444);
  fs::create_directory(dir / "folder.cfg");
  fs::create_symlink(dir / "nowhere" / "target", dir / "dangling.cfg");
  fs::create_symlink(dir / "missing-target", dir / "dangling2.cfg");

  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"nodir/file.cfg", 76},  // directory missing: nothing created
      {"readonly.cfg", 75},    // read-only, even for root
      {"folder.cfg", 75},      // a directory is no record file
      {"dangling2.cfg", 75},   // never created through a dangling link
      {"", 52},
      {"wild*.cfg", 64},
  };
  for (const auto& c : cases) {
    RecordFile file(files);
    EXPECT_EQ(errorOf([&] { file.open(c.name, 128); }), c.error) << c.name;
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_FALSE(fs::exists(dir / "nodir"));
  EXPECT_FALSE(fs::exists(dir / "missing-target"));
  EXPECT_EQ(test::readFile(dir / "readonly.cfg"), counting(128));
}

TEST_F(PosixRecordFile, OpeningForReadingCreatesNothingAndNeverWrites) {
  test::writeFile(dir / "readonly.cfg", counting(300));
  ::chmod((dir / "readonly.cfg").c_str(), 0444);
  fs::create_directory(dir / "folder.cfg");
  ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0666), 0);
  fs::create_symlink(dir / "missing-target", dir / "dangling.cfg");

  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"missing.cfg", 53},   // not created
      {"dangling.cfg", 75},  // a link, never followed
      {"nodir/file.cfg", 76},
      {"folder.cfg", 75},
      {"fifo.cfg", 75},  // refused before it is opened
      {"", 52},
  };
  for (const auto& c : cases) {
    RecordFile file(files);
    EXPECT_EQ(errorOf([&] { file.openForReading(c.name, 128); }), c.error) << c.name;
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_FALSE(fs::exists(dir / "missing.cfg"));
  EXPECT_FALSE(fs::exists(dir / "missing-target"));
  EXPECT_FALSE(fs::exists(dir / "nodir"));

  // A file without write permission reads; a write is refused before it is made.
  RecordFile file(files);
  file.openForReading("readonly.cfg", 128);
  EXPECT_EQ(file.recordCount(), 2u);
  Bytes record(128);
  EXPECT_EQ(file.get(3, asBytes(record)), 44u);
  EXPECT_EQ(errorOf([&] { file.put(1, asBytes(record)); }), 54);
  EXPECT_EQ(errorOf([&] { file.putField(1, 0, asBytes(record).first(2)); }), 54);
  EXPECT_EQ(errorOf([&] { file.close(); }), 0);
  EXPECT_EQ(test::readFile(dir / "readonly.cfg"), counting(300));
}

// How another process holds a file.
enum class Hold { flockExclusive, lockToTheEnd, lockOverTheLength, lockOverPart };

// A child process holds the file while the test opens it.
int openWhileHeld(const fs::path& path, Hold hold) {
  int ready[2];
  int release[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    bool locked;
    if (hold == Hold::flockExclusive) {
      locked = ::flock(fd, LOCK_EX) == 0;
    } else {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      struct stat info {};
      ::fstat(fd, &info);
      if (hold == Hold::lockOverTheLength) lock.l_len = info.st_size;
      if (hold == Hold::lockOverPart) lock.l_len = info.st_size - 1;
      locked = ::fcntl(fd, F_SETLK, &lock) == 0;
    }
    char byte = locked ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
  RecordFile file(files);
  int error = errorOf([&] { file.open(path.string(), 128); });
  (void)!::write(release[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  return error;
}

TEST_F(PosixRecordFile, AFileHeldExclusivelyIsPermissionDenied) {
  test::writeFile(dir / "held.cfg", counting(256));
  EXPECT_EQ(openWhileHeld(dir / "held.cfg", Hold::lockToTheEnd), 70);
  EXPECT_EQ(openWhileHeld(dir / "held.cfg", Hold::lockOverTheLength), 70);
  EXPECT_EQ(openWhileHeld(dir / "held.cfg", Hold::flockExclusive), 70);
  // A lock over some records only is the host at work, not a holder.
  EXPECT_EQ(openWhileHeld(dir / "held.cfg", Hold::lockOverPart), 0);
  // Once released, it opens.
  RecordFile file(files);
  EXPECT_EQ(errorOf([&] { file.open("held.cfg", 128); }), 0);
}

TEST_F(PosixRecordFile, AFileCreatedByAnotherProgramMeanwhileIsOpened) {
  // Between the failed opening and the creation, the host creates the file.
  test::FaultyFileSystem racing(
      [&](test::Request request, std::size_t) -> std::optional<test::FaultyFileSystem::Fault> {
        if (request == test::Request::createEmpty) test::writeFile(dir / "late.cfg", counting(128));
        return std::nullopt;
      });
  RecordFile file(racing);
  EXPECT_EQ(errorOf([&] { file.open("late.cfg", 128); }), 0);
  EXPECT_EQ(file.recordCount(), 1u);
  file.close();
  EXPECT_EQ(test::readFile(dir / "late.cfg"), counting(128));
}

TEST_F(PosixRecordFile, AWrittenFileNoLongerUnderItsNameIsReportedAtClosing) {
  for (bool replace : {false, true}) {
    test::writeFile(dir / "f.dat", counting(256));
    RecordFile file(files);
    file.open("f.dat", 128);
    Bytes field = {1, 2};
    file.putField(1, 0, asBytes(field));
    fs::remove(dir / "f.dat");
    if (replace) test::writeFile(dir / "f.dat", counting(256));
    try {
      file.close();
      ADD_FAILURE() << "closed without a word";
    } catch (const failure::FatalError& error) {
      EXPECT_EQ(error.errorNumber, 53);
      EXPECT_NE(error.detail.find("f.dat: replaced or deleted"), std::string::npos);
    }
    EXPECT_FALSE(file.isOpen());
  }
  // A file only read may go: nothing was lost with it.
  test::writeFile(dir / "f.dat", counting(256));
  RecordFile file(files);
  file.open("f.dat", 128);
  fs::remove(dir / "f.dat");
  EXPECT_EQ(errorOf([&] { file.close(); }), 0);
}

// The check at closing finds the name afresh, as an opening would: the
// file renamed to another case of its name is still the file; another file
// of the name put beside it leaves the name leading to no one file.
TEST_F(PosixRecordFile, AWrittenFileIsCheckedByItsNameFoundAfreshWhateverItsCase) {
  struct Case {
    const char* meanwhile;
    int error;
    const char* detail;
  } cases[] = {
      {"renamed to Data.Cfg", 0, ""},
      {"data.cfg put beside it", 75, "DATA.CFG: during the run another file of this name"},
      {"replaced by data.cfg", 53, "DATA.CFG: replaced or deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meanwhile);
    test::TempDir board;
    test::ChangeDirectory inside(board.path());
    std::unique_ptr<platform::FileSystem> heldOwner = platform::makeHostFileSystem();
    platform::FileSystem& held = *heldOwner;
    test::writeFile(board / "DATA.CFG", counting(256));
    RecordFile file(held);
    file.open("data.cfg", 128);
    EXPECT_EQ(file.path(), "DATA.CFG");  // the messages name the file found
    Bytes field = {1, 2};
    file.putField(1, 0, asBytes(field));
    if (c.error == 0) fs::rename(board / "DATA.CFG", board / "Data.Cfg");
    if (c.error == 53) fs::remove(board / "DATA.CFG");
    if (c.error != 0) test::writeFile(board / "data.cfg", counting(256));
    try {
      file.close();
      EXPECT_EQ(c.error, 0) << "closed without a word";
    } catch (const failure::FatalError& error) {
      EXPECT_EQ(error.errorNumber, c.error);
      EXPECT_TRUE(error.detail.starts_with(c.detail)) << error.detail;
    }
    EXPECT_FALSE(file.isOpen());
  }
}

// Names are found in the directory held, read through it, not by its path.
TEST_F(PosixRecordFile, NamesAreFoundWhateverTheirCaseInTheDirectoryHeldWhereverItMoves) {
  fs::create_directory(dir / "board");
  test::writeFile(dir / "board" / "A.CFG", counting(256));
  test::ChangeDirectory inside(dir / "board");
  std::unique_ptr<platform::FileSystem> heldOwner = platform::makeHostFileSystem();
  platform::FileSystem& held = *heldOwner;
  ASSERT_TRUE(held.holdCurrentDirectory());
  fs::rename(dir / "board", dir / "moved");
  fs::create_directory(dir / "board");
  test::writeFile(dir / "board" / "a.cfg", counting(128));  // not the directory held
  RecordFile file(held);
  file.open("a.cfg", 128);
  EXPECT_EQ(file.path(), "A.CFG");
  EXPECT_EQ(file.recordCount(), 2u);
}

TEST_F(PosixRecordFile, FilesAreLookedUpInTheDirectoryFirstHeldWhereverItMoves) {
  fs::create_directory(dir / "board");
  test::writeFile(dir / "board" / "a.cfg", counting(256));
  test::ChangeDirectory inside(dir / "board");
  std::unique_ptr<platform::FileSystem> heldOwner = platform::makeHostFileSystem();
  platform::FileSystem& held = *heldOwner;
  RecordFile first(held);
  first.open("a.cfg", 128);
  fs::rename(dir / "board", dir / "moved");
  fs::create_directory(dir / "board");  // another directory under the old name
  RecordFile second(held);
  second.open("b.cfg", 128);  // created in the directory held
  Bytes field = {1, 2};
  first.putField(1, 0, asBytes(field));
  EXPECT_EQ(errorOf([&] { first.close(); }), 0) << "the file is where it was";
  second.close();
  EXPECT_TRUE(fs::exists(dir / "moved" / "b.cfg"));
  EXPECT_TRUE(fs::is_empty(dir / "board"));
  EXPECT_EQ(test::readFile(dir / "moved" / "a.cfg")[0], 1);
}

TEST_F(PosixRecordFile, ASparseFileBeyond4GiBIsReachedWhole) {
  constexpr std::uint64_t kLength = (std::uint64_t{5} << 30) + 100;  // 5 GiB and a partial record
  { std::ofstream make(dir / "big.dat", std::ios::binary); }
  fs::resize_file(dir / "big.dat", kLength);
  RecordFile file(files);
  file.open("big.dat", 128);
  EXPECT_EQ(file.byteLength(), kLength);
  EXPECT_EQ(file.recordCount(), kLength / 128);
  const std::int64_t last = static_cast<std::int64_t>(kLength / 128);
  Bytes field = {7, 9};
  file.putField(last, 93, asBytes(field));
  Bytes record(128, 0xEE);
  EXPECT_EQ(file.get(last, asBytes(record)), 128u);
  EXPECT_EQ(record[93], 7);
  EXPECT_EQ(record[94], 9);
  EXPECT_EQ(file.get(last + 1, asBytes(record)), 100u);  // the partial record
  file.close();
  EXPECT_EQ(fs::file_size(dir / "big.dat"), kLength);
}

}  // namespace
}  // namespace qwk
