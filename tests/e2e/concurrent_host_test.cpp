// The built program running on a large host while another process, as the
// host's own programs would, keeps rewriting the databases that belong to no
// numbered group, keeps stamping a field of every member and keeps appending
// new ones: none of its writes is lost, and the program numbers exactly what
// it saw.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <span>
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
constexpr int kDatabases = 20000;
constexpr std::uint8_t kLastGroup = 32;
constexpr std::uint8_t kNoGroup = 200;
constexpr std::int16_t kHighestInUse = 1000;

bool isOutsider(int d) { return d % 8 == 3; }

// Where the host stamps each member with its round: a field of the host's own
// that the program reads with the record and never writes.
constexpr std::size_t kStampOffset = 120;
constexpr std::size_t kStampLength = sizeof(int);

// 32 numbered groups; every eighth database in none of them, one member
// holding the highest number in use.
std::vector<test::Database> hostDatabases() {
  std::vector<test::Database> databases;
  for (int d = 0; d < kDatabases; ++d) {
    auto group = isOutsider(d) ? kNoGroup : static_cast<std::uint8_t>(d % kLastGroup + 1);
    databases.push_back(
        {"DB" + std::to_string(d), group, d == 100 ? kHighestInUse : std::int16_t{0}});
  }
  return databases;
}

// What the other process writes: a database outside every group, new in
// every round and with a number (kept below 256, so that a read overlapping
// a write can never see a number above the highest in use), and the
// appended databases, members of the last group.
Bytes outsiderRecord(int round, int d) {
  return test::databaseRecord({"W" + std::to_string(round) + "." + std::to_string(d), kNoGroup,
                               static_cast<std::int16_t>(round % 200 + 1)},
                              static_cast<std::uint8_t>(round + d));
}
Bytes appendedRecord(int i) {
  return test::databaseRecord({"NEW" + std::to_string(i), kLastGroup, 0},
                              static_cast<std::uint8_t>(i * 3));
}

// The other process: a round rewrites every outsider, stamps every member
// and appends one database. It says when its first round is done, and ends after the round
// in which it is told to stop (or the test goes away), giving the number of
// rounds it finished.
pid_t startHost(const fs::path& file, int& ready, int& stop) {
  int readyPipe[2];
  int stopPipe[2];
  if (::pipe(readyPipe) != 0 || ::pipe(stopPipe) != 0) return -1;
  pid_t child = ::fork();
  if (child != 0) {
    ::close(readyPipe[1]);
    ::close(stopPipe[0]);
    ready = readyPipe[0];
    stop = stopPipe[1];
    return child;
  }
  ::close(readyPipe[0]);
  ::close(stopPipe[1]);
  int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) ::_exit(1);
  int round = 0;
  for (;;) {
    ++round;
    for (int d = 0; d < kDatabases; ++d) {
      if (!isOutsider(d)) {
        off_t at = static_cast<off_t>(d) * kRecord + kStampOffset;
        if (::pwrite(fd, &round, kStampLength, at) != kStampLength) ::_exit(2);
        continue;
      }
      Bytes record = outsiderRecord(round, d);
      if (::pwrite(fd, record.data(), kRecord, static_cast<off_t>(d) * kRecord) != kRecord)
        ::_exit(2);
    }
    Bytes record = appendedRecord(round);
    off_t end = static_cast<off_t>(kDatabases + round - 1) * kRecord;
    if (::pwrite(fd, record.data(), kRecord, end) != kRecord) ::_exit(3);
    if (round == 1 && ::write(readyPipe[1], &round, sizeof round) != sizeof round) ::_exit(4);
    pollfd told{stopPipe[0], POLLIN, 0};
    if (::poll(&told, 1, 0) != 0) break;
  }
  ::close(fd);
  bool reported = ::write(readyPipe[1], &round, sizeof round) == sizeof round;
  ::_exit(reported ? 0 : 5);
}

std::span<const std::uint8_t> recordOf(const Bytes& file, std::size_t d) {
  return std::span(file).subspan(d * kRecord, kRecord);
}

bool sameBut93(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  for (std::size_t i = 0; i < kRecord; ++i)
    if (i != 93 && i != 94 && a[i] != b[i]) return false;
  return true;
}

std::int16_t numberIn(std::span<const std::uint8_t> record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record[93] | (record[94] << 8)));
}

// Name to number, from the "Assigning ... to QWK number N" lines of the log.
std::map<std::string, int> numbersInLog(const std::string& log) {
  static const std::regex line("Assigning (\\S+) to QWK number (\\d+)");
  std::map<std::string, int> numbers;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    EXPECT_TRUE(numbers.emplace((*it)[1].str(), std::stoi((*it)[2].str())).second)
        << (*it)[1].str() << " numbered twice";
  }
  return numbers;
}

class ConcurrentHost : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ConcurrentHost, KeepsEveryWriteOfTheHostAndNumbersWhatItSaw) {
  std::vector<test::Group> groupList;
  for (std::uint8_t id = 1; id <= kLastGroup; ++id) groupList.push_back({'M', id});
  const Bytes groups = test::groupFile(groupList);
  const Bytes databases = test::databaseFile(hostDatabases());

  // The same run on a host nobody else touches.
  test::TempDir quiet;
  test::writeFile(quiet / "dbgroup.cfg", groups);
  test::writeFile(quiet / "database.cfg", databases);
  ASSERT_EQ(test::runProgram(quiet.path(), GetParam()).exitStatus, 0);
  const Bytes alone = test::readFile(quiet / "database.cfg");
  int lastNumber = 0;
  for (std::size_t d = 0; d < kDatabases; ++d)
    lastNumber = std::max<int>(lastNumber, numberIn(recordOf(alone, d)));

  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", groups);
  test::writeFile(dir / "database.cfg", databases);
  int ready = -1;
  int stop = -1;
  pid_t host = startHost(dir / "database.cfg", ready, stop);
  ASSERT_GT(host, 0);
  int rounds = 0;
  ASSERT_EQ(::read(ready, &rounds, sizeof rounds), static_cast<ssize_t>(sizeof rounds));

  auto run = test::runProgram(dir.path(), GetParam());

  ASSERT_EQ(::write(stop, "x", 1), 1);
  ASSERT_EQ(::read(ready, &rounds, sizeof rounds), static_cast<ssize_t>(sizeof rounds));
  int status = 0;
  ::waitpid(host, &status, 0);
  ::close(ready);
  ::close(stop);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  RecordProperty("hostRounds", rounds);

  EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
  const Bytes after = test::readFile(dir / "database.cfg");
  ASSERT_EQ(after.size(), (kDatabases + rounds) * kRecord) << "an appended database is lost";
  auto log = numbersInLog(run.output);

  // The host's last round of rewrites, whole; the program's members as on a
  // quiet host, with the host's last stamp.
  for (std::size_t d = 0; d < kDatabases; ++d) {
    auto now = recordOf(after, d);
    if (isOutsider(static_cast<int>(d))) {
      ASSERT_TRUE(std::ranges::equal(now, outsiderRecord(rounds, static_cast<int>(d))))
          << "the host's write of database " << d << " is lost";
    } else {
      Bytes meant(recordOf(alone, d).begin(), recordOf(alone, d).end());
      std::memcpy(meant.data() + kStampOffset, &rounds, kStampLength);
      ASSERT_TRUE(std::ranges::equal(now, meant))
          << "database " << d << ": the host's stamp is lost or the number is wrong";
    }
  }

  // The appended databases it saw are the first ones, numbered on from the
  // last number of the quiet run, as its log says; the rest as appended.
  int seen = 0;
  for (int i = 1; i <= rounds; ++i) {
    auto now = recordOf(after, kDatabases + static_cast<std::size_t>(i) - 1);
    Bytes appended = appendedRecord(i);
    std::string name = "NEW" + std::to_string(i);
    if (std::ranges::equal(now, appended)) {
      EXPECT_FALSE(log.contains(name));
      continue;
    }
    ++seen;
    ASSERT_EQ(seen, i) << "appended database " << i << " numbered after one that was not";
    ASSERT_TRUE(sameBut93(now, appended)) << name;
    EXPECT_EQ(numberIn(now), lastNumber + i);
    EXPECT_EQ(log[name], lastNumber + i);
  }
  EXPECT_GE(seen, 1) << "the first database was appended before the run began";
  RecordProperty("appendedSeen", seen);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConcurrentHost,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"/N"}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("Default")
                                                     : std::string("Renumber");
                         });

// ---- two runs of the program at once -----------------------------------------------

// A scheduled run and the sysop's may overlap. While one run numbers a board
// (held in the middle of its work by an output pipe nobody reads), a second
// run, a preview and a listing of that board refuse with 70 and write
// nothing; a preview held so lets other previews and listings read, but no
// run. Once the first is killed with SIGKILL, which no program can catch, a
// new run finds the board free.
TEST(TwoRunsAtOnce, TheSecondRefusesWhileTheFirstHoldsTheBoard) {
  using Arguments = std::vector<std::string>;
  struct Case {
    Arguments first;
    Arguments second;
    const char* refusal;  // nullptr: the second goes on
  };
  const char* byRun = "another run of qwkassign is numbering this board";
  const char* byPreview = "a preview or a listing of this board is under way";
  const Case cases[] = {
      {{}, {}, byRun},
      {{}, {"/N"}, byRun},
      {{"/N"}, {}, byRun},
      {{}, {"--dry-run"}, byRun},
      {{}, {"--list"}, byRun},
      {{"--dry-run"}, {}, byPreview},
      {{"--dry-run"}, {"/N"}, byPreview},
      {{"--dry-run"}, {"--dry-run"}, nullptr},
      {{"--dry-run"}, {"--list"}, nullptr},
  };
  const Bytes groups = test::groupFile({{'M', 1}, {'M', 2}});
  std::vector<test::Database> databases;
  for (int d = 0; d < 4000; ++d) databases.push_back({"DB" + std::to_string(d), 1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "'" << (c.first.empty() ? "" : c.first.front()) << "' then '"
                 << (c.second.empty() ? "" : c.second.front()) << "'");
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", test::databaseFile(databases));
    {
      test::BlockedRun first(dir.path(), c.first);
      ASSERT_TRUE(first.waitUntilBlocked());
      const Bytes held = test::readFile(dir / "database.cfg");
      auto second = test::runProgram(dir.path(), c.second);
      EXPECT_EQ(test::readFile(dir / "database.cfg"), held);
      EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
      if (c.refusal != nullptr) {
        EXPECT_EQ(second.exitStatus, 70) << second.errors;
        EXPECT_NE(second.errors.find(c.refusal), std::string::npos) << second.errors;
        EXPECT_NE(second.errors.find("[error 70]"), std::string::npos) << second.errors;
      } else {
        EXPECT_NE(second.exitStatus, 70) << second.errors;
        EXPECT_EQ(second.errors, "");
      }
    }  // the first is killed with SIGKILL
    auto after = test::runProgram(dir.path(), {});
    EXPECT_EQ(after.exitStatus, 0) << after.errors;
    const Bytes now = test::readFile(dir / "database.cfg");
    for (std::size_t d = 1; d <= databases.size(); ++d)
      ASSERT_NE(test::numberOf(now, d), 0) << "record " << d;
  }
}

// The board's own programs take no part in that guard and never meet it:
// while a run holds the board, a program of the board locks either host
// file whole, for writing, in each of the ways a POSIX program may (fcntl to
// the end of the file and beyond, lockf, flock), without waiting, and gets
// its lock.
TEST(TwoRunsAtOnce, TheBoardsOwnLocksNeverMeetTheGuard) {
  test::TempDir dir;
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 2}}));
  std::vector<test::Database> databases;
  for (int d = 0; d < 4000; ++d) databases.push_back({"DB" + std::to_string(d), 1, 0});
  test::writeFile(dir / "database.cfg", test::databaseFile(databases));
  for (const char* arguments : {"", "--dry-run"}) {
    SCOPED_TRACE(arguments);
    test::BlockedRun run(dir.path(), {arguments});
    ASSERT_TRUE(run.waitUntilBlocked());
    for (const char* name : {"database.cfg", "dbgroup.cfg"}) {
      SCOPED_TRACE(name);
      // In a process of its own, as a board's program is.
      pid_t board = ::fork();
      ASSERT_GE(board, 0);
      if (board == 0) {
        int fd = ::open((dir / name).c_str(), O_RDWR);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
        whole.l_type = F_UNLCK;
        locked = locked && ::fcntl(fd, F_SETLK, &whole) == 0 && ::lockf(fd, F_TLOCK, 0) == 0 &&
                 ::lockf(fd, F_ULOCK, 0) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::_exit(locked ? 0 : 1);
      }
      int status = 0;
      ::waitpid(board, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(run.finish().exitStatus, 0);
  }
}

}  // namespace
}  // namespace qwk
