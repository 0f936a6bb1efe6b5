// The built program and the disk: the numbers written are on the disk itself
// before the closing message says all is done, and a file beyond 4 GiB is
// walked to its last record.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t kRecord = 131;

std::vector<std::string> linesOf(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run under strace, which records its writes to the files and to
// standard output and every flush of a file to the disk, each with the
// file's path. A run that writes keeps its journal, which is written before
// the first number and flushed to the disk before the numbers are.
TEST(DiskFlush, TheNumbersAreFlushedOnceAfterTheLastWriteAndBeforeAllDone) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::int16_t number;  // of every database
    std::size_t flushes;
  } cases[] = {
      {"numbers written", {}, 0, 1},
      {"every number written anew", {"/N"}, 4, 1},
      {"every number kept", {}, 4, 0},
      {"a preview", {"--dry-run"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::TempDir traces;
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg",
                    test::databaseFile({{"ONE", 1, c.number}, {"TWO", 1, c.number}}));
    std::string script = "exec strace -f -qq -s 65536 -o '" + (traces / "trace").string() +
                         "' -y -e trace=write,pwrite64,fsync,fdatasync,sync_file_range,syncfs "
                         "\"$QWK_PROGRAM\"";
    for (const auto& argument : c.arguments) script += " '" + argument + "'";
    auto run = test::runInShell(dir.path(), script);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;

    std::size_t flushes = 0, lastWrite = 0, flushed = 0, allDone = 0;
    std::size_t journalFlushes = 0, journalFlushed = 0, firstWrite = 0, firstJournal = 0,
                lastJournal = 0;
    const auto lines = linesOf(traces / "trace");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const bool journal = line.find(".journal>") != std::string::npos;
      const bool database = line.find("/database.cfg>") != std::string::npos;
      if (line.find("fdatasync(") != std::string::npos) {
        EXPECT_TRUE(journal || database) << line;
        (journal ? journalFlushes : flushes) += 1;
        (journal ? journalFlushed : flushed) = i;
      }
      EXPECT_EQ(line.find("fsync("), std::string::npos) << line;
      const bool writes =
          line.find("write(") != std::string::npos || line.find("pwrite64(") != std::string::npos;
      if (writes && database) {
        if (firstWrite == 0) firstWrite = i;
        lastWrite = i;
      }
      if (writes && journal) {
        if (firstJournal == 0) firstJournal = i;
        lastJournal = i;
      }
      if (allDone == 0 && line.find("write(1<") != std::string::npos &&
          line.find(".... All Done.") != std::string::npos)
        allDone = i;
    }
    ASSERT_NE(allDone, 0u) << "the closing message is not in the trace";
    EXPECT_EQ(flushes, c.flushes);
    EXPECT_EQ(journalFlushes, c.flushes);
    if (flushes > 0) {
      EXPECT_GT(flushed, lastWrite) << "flushed before the last number was written";
      EXPECT_LT(flushed, allDone) << "flushed after the closing message";
      EXPECT_LT(firstJournal, firstWrite) << "a number written before the journal";
      EXPECT_GT(journalFlushed, lastJournal) << "the journal flushed before its last line";
      EXPECT_LT(journalFlushed, flushed) << "the numbers flushed before their journal";
    }
  }
}

// A sparse database.cfg just beyond 4 GiB (32,786,100 records, 8 KiB on the
// disk) with members at its first and its last record: the walk reaches the
// last one and numbers it.
TEST(LargeFile, AMemberBeyond4GiBIsNumbered) {
  constexpr std::uint64_t kRecords = 32'786'100;
  static_assert((kRecords - 1) * kRecord > (std::uint64_t{1} << 32));
  // On a tmpfs the holes read as zeros without filling the page cache with
  // 4 GiB of zero pages, as a disk's file system would.
  test::TempDir dir(fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                        ? fs::path("/dev/shm")
                        : fs::temp_directory_path());
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  {
    const Bytes first = test::databaseRecord({"FIRST", 1, 0});
    const Bytes last = test::databaseRecord({"BEYOND", 1, 0});
    int fd = ::open((dir / "database.cfg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, first.data(), kRecord, 0), static_cast<ssize_t>(kRecord));
    ASSERT_EQ(::pwrite(fd, last.data(), kRecord, static_cast<off_t>((kRecords - 1) * kRecord)),
              static_cast<ssize_t>(kRecord));
    ::close(fd);
  }
  auto run = test::runProgram(dir.path(), {"/N"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("Assigning BEYOND to QWK number 2"), std::string::npos)
      << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);
  ASSERT_EQ(fs::file_size(dir / "database.cfg"), kRecords * kRecord);

  Bytes number(2);
  int fd = ::open((dir / "database.cfg").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pread(fd, number.data(), 2, 93), 2);
  EXPECT_EQ(number, (Bytes{1, 0}));
  ASSERT_EQ(::pread(fd, number.data(), 2, static_cast<off_t>((kRecords - 1) * kRecord + 93)), 2);
  EXPECT_EQ(number, (Bytes{2, 0}));
  ::close(fd);
}

}  // namespace
}  // namespace qwk
