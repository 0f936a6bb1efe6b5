// The built program on a host that does not hold still: standard streams
// closed by the launcher, a database file that the host shrinks, rewrites,
// replaces or deletes while the run waits in the middle of its work, and a
// file-size limit. The host's data is never lost or garbled, and whatever
// the run could not do ends in a report and a status that say so.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/report_line.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t kRecord = 131;
constexpr std::size_t kNameOffset = 40;
constexpr std::size_t kNameLength = 32;

std::vector<test::Database> members(int count, std::uint8_t group, std::int16_t number = 0) {
  std::vector<test::Database> databases;
  for (int d = 0; d < count; ++d) databases.push_back({"DB" + std::to_string(d), group, number});
  return databases;
}

// ---- standard streams the program was started without -----------------------

TEST(ClosedStandardStreams, NeverReachTheHostFiles) {
  const Bytes groups = test::groupFile({{'M', 1}, {'M', 255}});
  std::vector<test::Database> databases = members(300, 1);
  databases.push_back({"ZEROED", 255, 9});
  const Bytes original = test::databaseFile(databases);

  test::TempDir normal;
  test::writeFile(normal / "dbgroup.cfg", groups);
  test::writeFile(normal / "database.cfg", original);
  ASSERT_EQ(test::runProgram(normal.path()).exitStatus, 0);
  const Bytes numbered = test::readFile(normal / "database.cfg");
  ASSERT_NE(numbered, original);

  for (const char* closing : {">&-", "<&- >&-", "<&- >&- 2>&-", "2>&-", "<&-"}) {
    SCOPED_TRACE(closing);
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", original);
    auto run = test::runInShell(dir.path(), std::string("exec \"$QWK_PROGRAM\" ") + closing);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
    EXPECT_EQ(test::readFile(dir / "database.cfg"), numbered);
  }
}

// ---- a standard stream that is a host file -----------------------------------

// Standard output or error sent into one of the board's files, by any name
// that leads to it (a DOS name, a hard link): in every mode the program
// refuses with 75 before it writes anything, and says why on the stream that
// is not the host's.
TEST(StreamIntoAHostFile, IsRefusedBeforeAnythingIsWritten) {
  const Bytes groups = test::groupFile({{'M', 1}, {'M', 255}});
  const Bytes databases = test::databaseFile(members(300, 1));
  struct Case {
    const char* databaseName;
    const char* redirection;
    bool told = true;  // false: both streams lead into host files
  };
  for (const Case& c :
       {Case{"database.cfg", ">> database.cfg"}, Case{"database.cfg", "2>> dbgroup.cfg"},
        Case{"database.cfg", "2>> database.cfg"}, Case{"database.cfg", "1<> database.cfg"},
        Case{"database.cfg", ">> board.log"}, Case{"DATABASE.CFG", ">> DATABASE.CFG"},
        Case{"database.cfg", ">> database.cfg 2>> dbgroup.cfg", false}}) {
    for (const char* arguments : {"", "/N", "--dry-run", "--list"}) {
      SCOPED_TRACE(::testing::Message() << c.redirection << ", arguments '" << arguments << "'");
      test::TempDir dir;
      test::writeFile(dir / "dbgroup.cfg", groups);
      test::writeFile(dir / c.databaseName, databases);
      fs::create_hard_link(dir / c.databaseName, dir / "board.log");
      auto run = test::runInShell(
          dir.path(), std::string("exec \"$QWK_PROGRAM\" ") + arguments + " " + c.redirection);
      EXPECT_EQ(run.exitStatus, 75);
      EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
      EXPECT_EQ(test::readFile(dir / c.databaseName), databases);
      if (!c.told) continue;
      const std::string said = run.output + run.errors;
      EXPECT_NE(said.find("is one of the board's files"), std::string::npos) << said;
      EXPECT_NE(said.find("[error 75]"), std::string::npos) << said;
    }
  }
}

// ---- a host that changes its file while the run waits ------------------------

// Every database a member of the group with identifier 0, which is also what
// a record of zero bytes would claim to be, on twenty groups: the run walks
// the file twenty times and writes a number into every record on the first
// walk.
class WaitingRun : public ::testing::Test {
 protected:
  static constexpr int kDatabases = 4000;
  void SetUp() override {
    std::vector<test::Group> groups(20, test::Group{'M', 0});
    test::writeFile(dir / "dbgroup.cfg", test::groupFile(groups));
    original = test::databaseFile(members(kDatabases, 0));
    test::writeFile(dir / "database.cfg", original);
  }

  // Each whole record as it was but for its number, nothing else.
  void expectOldOrNumbered(const Bytes& now) {
    for (std::size_t at = 0; at + kRecord <= now.size(); at += kRecord) {
      Bytes record(now.begin() + at, now.begin() + at + kRecord);
      Bytes was(original.begin() + at, original.begin() + at + kRecord);
      record[93] = record[94] = was[93] = was[94] = 0;
      EXPECT_EQ(record, was) << "record " << at / kRecord + 1;
    }
  }

  test::TempDir dir;
  Bytes original;
};

TEST_F(WaitingRun, AShrunkFileIsNeverMadeLongerAgain) {
  // Numbered members are written straight after their reads; members of the
  // zero group are shown first, so the run waits between a read and its
  // write.
  for (std::uint8_t group : {std::uint8_t{0}, std::uint8_t{255}}) {
    test::writeFile(dir / "dbgroup.cfg",
                    test::groupFile(std::vector<test::Group>(20, test::Group{'M', group})));
    original = test::databaseFile(members(kDatabases, group, group == 255 ? 7 : 0));
    for (std::size_t length :
         {std::size_t{2500} * kRecord, std::size_t{2500} * kRecord + 77, std::size_t{0}}) {
      SCOPED_TRACE(::testing::Message() << "group " << int{group} << ", length " << length);
      test::writeFile(dir / "database.cfg", original);
      test::BlockedRun run(dir.path(), {});
      ASSERT_TRUE(run.waitUntilBlocked());
      fs::resize_file(dir / "database.cfg", length);
      auto ended = run.finish();
      EXPECT_EQ(ended.exitStatus, 0) << ended.errors;

      Bytes now = test::readFile(dir / "database.cfg");
      ASSERT_EQ(now.size(), length) << "the file grew back";
      expectOldOrNumbered(now);
      // A partial record left by the host is not a database: not written.
      std::size_t whole = length / kRecord * kRecord;
      EXPECT_TRUE(std::equal(now.begin() + whole, now.end(), original.begin() + whole));
    }
  }
}

TEST_F(WaitingRun, AZeroGroupMemberTheHostMovesMeanwhileKeepsWhatTheHostWrote) {
  // While the run waits to show the line of a zero-group member, the host
  // moves every database into a group that takes no part and numbers it 42:
  // the run, once it goes on, must not write its 0 over that.
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 255}}));
  test::writeFile(dir / "database.cfg", test::databaseFile(members(kDatabases, 255, 7)));
  test::BlockedRun run(dir.path(), {});
  ASSERT_TRUE(run.waitUntilBlocked());
  {
    int fd = ::open((dir / "database.cfg").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::uint8_t moved[] = {1};
    const std::uint8_t number[] = {42, 0};
    for (int d = 0; d < kDatabases; ++d) {
      ASSERT_EQ(::pwrite(fd, moved, 1, d * kRecord + 74), 1);
      ASSERT_EQ(::pwrite(fd, number, 2, d * kRecord + 93), 2);
    }
    ::close(fd);
  }
  const Bytes moved = test::readFile(dir / "database.cfg");
  auto ended = run.finish();
  EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
  Bytes now = test::readFile(dir / "database.cfg");
  ASSERT_EQ(now.size(), moved.size());
  for (int d = 1; d <= kDatabases; ++d)
    EXPECT_EQ(test::numberOf(now, static_cast<std::size_t>(d)), 42) << "database " << d;
  EXPECT_EQ(now, moved);
}

TEST_F(WaitingRun, AMemberTheHostNumbersOrMovesMeanwhileIsNotWrittenFromAnOlderRead) {
  // The walk reads many records at once and then waits on its output; while
  // it waits the host gives every database a number or moves it out of the
  // group. What the run read before the wait must not decide a write after
  // it: nothing it writes once it goes on may undo the host's change.
  struct Change {
    const char* what;
    std::uint8_t group;  // written at offset 74
  } changes[] = {{"numbered", 1}, {"moved", 2}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg", test::databaseFile(members(kDatabases, 1)));
    test::BlockedRun run(dir.path(), {});
    ASSERT_TRUE(run.waitUntilBlocked());
    {
      int fd = ::open((dir / "database.cfg").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const std::uint8_t group[] = {change.group};
      const std::uint8_t number[] = {42, 0};
      for (int d = 0; d < kDatabases; ++d) {
        ASSERT_EQ(::pwrite(fd, group, 1, d * kRecord + 74), 1);
        ASSERT_EQ(::pwrite(fd, number, 2, d * kRecord + 93), 2);
      }
      ::close(fd);
    }
    const Bytes changed = test::readFile(dir / "database.cfg");
    auto ended = run.finish();
    EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
    EXPECT_EQ(test::readFile(dir / "database.cfg"), changed);
  }
}

TEST_F(WaitingRun, TheHostsChangesToARecordJustReadAreKept) {
  // Members of the zero group: each outcome is shown before its record is
  // written, so the run waits between reading a record and writing it.
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 255}}));
  std::vector<test::Database> zeroed = members(kDatabases, 255, 7);
  test::writeFile(dir / "database.cfg", test::databaseFile(zeroed));

  test::BlockedRun run(dir.path(), {});
  ASSERT_TRUE(run.waitUntilBlocked());
  // The host renames every database meanwhile, touching its name alone.
  {
    int fd = ::open((dir / "database.cfg").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (int d = 0; d < kDatabases; ++d) {
      std::string name = "RENAMED" + std::to_string(d);
      name.resize(kNameLength, ' ');
      ASSERT_EQ(::pwrite(fd, name.data(), name.size(), d * kRecord + kNameOffset),
                static_cast<ssize_t>(name.size()));
    }
    ::close(fd);
  }
  EXPECT_EQ(run.finish().exitStatus, 0);

  Bytes now = test::readFile(dir / "database.cfg");
  ASSERT_EQ(now.size(), std::size_t{kDatabases} * kRecord);
  for (int d = 0; d < kDatabases; ++d) {
    std::string name(now.begin() + d * kRecord + kNameOffset,
                     now.begin() + d * kRecord + kNameOffset + 7);
    EXPECT_EQ(name, "RENAMED") << "the host's change to database " << d + 1 << " was lost";
    EXPECT_EQ(test::numberOf(now, static_cast<std::size_t>(d) + 1), 0);
  }
}

TEST_F(WaitingRun, AFileReplacedOrDeletedDuringTheRunEndsInAFailure) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& file);
  } cases[] = {
      {"renamed over",
       [](const fs::path& file) {
         fs::copy_file(file, file.string() + ".new");
         fs::rename(file.string() + ".new", file);
       }},
      {"deleted", [](const fs::path& file) { fs::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(dir / "database.cfg", original);
    test::BlockedRun run(dir.path(), {});
    ASSERT_TRUE(run.waitUntilBlocked());
    c.change(dir / "database.cfg");
    auto ended = run.finish();
    EXPECT_EQ(ended.exitStatus, 53);
    EXPECT_TRUE(ended.output.ends_with(".... All Done.\r\n\r\n" +
                                       test::reportLine("File not found", "00C3") + "\r\n"))
        << ended.output.substr(ended.output.size() - 200);
    EXPECT_NE(ended.errors.find("qwkassign: database.cfg: replaced or deleted during the run"),
              std::string::npos)
        << ended.errors;
  }
}

TEST(MovedDirectory, ARunWhoseDirectoryIsMovedFinishesItsWorkThere) {
  // The board's directory is moved (and another made under its old name)
  // while the run waits: the run goes on in the directory it began in.
  test::TempDir top;
  fs::create_directory(top / "board");
  test::writeFile(top / "board" / "dbgroup.cfg",
                  test::groupFile(std::vector<test::Group>(20, test::Group{'M', 1})));
  test::writeFile(top / "board" / "database.cfg", test::databaseFile(members(4000, 1)));
  test::BlockedRun run(top / "board", {});
  ASSERT_TRUE(run.waitUntilBlocked());
  fs::rename(top / "board", top / "moved");
  fs::create_directory(top / "board");
  auto ended = run.finish();
  EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
  EXPECT_EQ(ended.errors, "");
  EXPECT_TRUE(ended.output.ends_with(".... All Done.\r\n"))
      << ended.output.substr(ended.output.size() - 200);
  Bytes now = test::readFile(top / "moved" / "database.cfg");
  for (std::size_t d = 1; d <= 4000; ++d)
    EXPECT_EQ(test::numberOf(now, d), static_cast<std::int16_t>(d + 1)) << d;
  EXPECT_TRUE(fs::is_empty(top / "board"));
}

// ---- reads the system cuts short ---------------------------------------------------

// A system may return less than a read asked for, though the file holds
// more: every positioned read of the program is halved by a preloaded shim
// (above 4 KiB, as a network file system may cut one; and every read of
// more than one byte, the group records' too). The run, its preview and the
// listing must read the file whole all the same: the same files, log and
// status as with whole reads. The highest number in use lies in the second
// half of the last chunk, where a halved chunk read would not reach.
TEST(ShortReads, AreReadOnToTheEndOfTheFile) {
  const Bytes groups = test::groupFile({{'M', 1}, {'M', 2}, {'X', 3}, {'M', 255}});
  std::vector<test::Database> databases;
  for (int d = 0; d < 3000; ++d) {
    const auto group = static_cast<std::uint8_t>(d % 4 == 3 ? 255 : d % 4 + 1);
    databases.push_back(
        {"DB" + std::to_string(d), group, static_cast<std::int16_t>(d % 7 == 0 ? d / 7 + 2 : 0)});
  }
  databases[2990].number = 900;
  const Bytes original = test::databaseFile(databases);
  const std::string preload = std::string("LD_PRELOAD='") + QWK_SHORT_READS + "' ";
  for (const char* above : {"4096", "1"}) {
    for (const char* arguments : {"", "/N", "--dry-run", "--dry-run /N", "--list"}) {
      SCOPED_TRACE(::testing::Message() << "above " << above << ", arguments '" << arguments << "'");
      test::TempDir whole;
      test::TempDir halved;
      for (const test::TempDir* dir : {&whole, &halved}) {
        test::writeFile(*dir / "dbgroup.cfg", groups);
        test::writeFile(*dir / "database.cfg", original);
      }
      const std::string command = std::string("exec \"$QWK_PROGRAM\" ") + arguments;
      auto expected = test::runInShell(whole.path(), command);
      auto run = test::runInShell(halved.path(),
                                  preload + "QWK_SHORT_READ_ABOVE=" + above + " " + command);
      EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.errors;
      EXPECT_EQ(run.errors, expected.errors);
      EXPECT_TRUE(test::maskDateAndTime(run.output) == test::maskDateAndTime(expected.output))
          << run.output.substr(0, 2000);
      EXPECT_EQ(test::readFile(halved / "database.cfg"), test::readFile(whole / "database.cfg"));
    }
  }
}

// ---- a file-size limit ------------------------------------------------------------

TEST(FileSizeLimit, ARecordBeyondItEndsInDiskFullAndALogBeyondItIsLetGo) {
  // 200 databases (26,200 bytes) under a limit of 10,240 bytes: the numbers
  // of the first 77 records lie below it.
  {
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    const Bytes original = test::databaseFile(members(200, 1));
    test::writeFile(dir / "database.cfg", original);
    auto run = test::runInShell(dir.path(), "ulimit -f 20; exec \"$QWK_PROGRAM\"");
    EXPECT_EQ(run.exitStatus, 61);
    EXPECT_TRUE(run.output.ends_with("\r\n" + test::reportLine("Disk full", "00B2") + "\r\n"))
        << run.output;
    EXPECT_EQ(run.errors,
              "qwkassign: database.cfg: record 79: cannot write: it would end past the "
              "file-size limit of 10240 bytes (ulimit -f); nothing of it was written [error 61]\n");
    Bytes now = test::readFile(dir / "database.cfg");
    ASSERT_EQ(now.size(), original.size());
    for (std::size_t d = 1; d <= 200; ++d) {
      bool below = (d - 1) * kRecord + 94 < 10240;
      EXPECT_EQ(test::numberOf(now, d), below ? static_cast<std::int16_t>(d + 1) : 0) << d;
    }
  }
  // A log longer than the limit, of 2,000 databases that all keep their
  // numbers: the run completes and changes nothing.
  {
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    const Bytes original = test::databaseFile(members(2000, 1, 5));
    test::writeFile(dir / "database.cfg", original);
    auto run = test::runInShell(dir.path(), "ulimit -f 20; exec \"$QWK_PROGRAM\"");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.size(), 10240u);
    EXPECT_EQ(run.errors,
              "qwkassign: the log on standard output is incomplete: writing it failed: File too "
              "large\n");
    EXPECT_EQ(test::readFile(dir / "database.cfg"), original);
  }
}

// A number across the limit of 7,168 bytes: record 55's two bytes are the
// file's 7,168th and 7,169th, of which the system would store the first and
// leave the number half-written. The write is refused whole: the records
// before it are numbered, record 55 keeps its old number, and the preview
// fails at the same record with the same words.
TEST(FileSizeLimit, ANumberAcrossItIsRefusedWholeInTheRunAndThePreview) {
  std::vector<test::Database> databases = members(200, 1);
  databases[54].number = 0x1234;
  const Bytes original = test::databaseFile(databases);
  ASSERT_EQ(54 * kRecord + 93, 7167u);
  Bytes numbered = original;
  for (std::size_t d = 1; d <= 54; ++d)
    numbered = test::withNumber(numbered, d, static_cast<std::int16_t>(d));
  for (std::string arguments : {"/N", "--dry-run /N"}) {
    SCOPED_TRACE(arguments);
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg", original);
    // /bin/sh counts ulimit -f in blocks of 512 bytes.
    auto run = test::runInShell(dir.path(), "ulimit -f 14; exec \"$QWK_PROGRAM\" " + arguments);
    EXPECT_EQ(run.exitStatus, 61);
    EXPECT_NE(run.output.find("\r\n" + test::reportLine("Disk full", "00A6") + "\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors,
              "qwkassign: database.cfg: record 55: cannot write: it would end past the "
              "file-size limit of 7168 bytes (ulimit -f); nothing of it was written [error 61]\n");
    Bytes now = test::readFile(dir / "database.cfg");
    EXPECT_EQ(test::numberOf(now, 55), 0x1234);
    EXPECT_EQ(now, arguments == "/N" ? numbered : original);
  }
}

}  // namespace
}  // namespace qwk
