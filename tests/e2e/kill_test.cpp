// The built program killed outright (SIGKILL) at seeded random moments of a
// run over a large host: every record is left as it was or as the run meant
// to write it, the records written are the first ones of the run's order,
// and a renumbering run afterwards gives what it gives on an untouched host.
// Ended instead by a signal it catches, at chosen moments, the run leaves a
// log that names every number on disk. Either way its journal holds every
// number on disk, and --undo puts back what the board has not changed since.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/state_home.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t kRecord = 131;

struct Host {
  std::vector<test::Group> groups;
  std::vector<test::Database> databases;
};

// 30 numbered groups, the zero group and one group that takes no part;
// 20,000 databases over them and over an id no group has, a fifth of them
// with a number already and some with a negative one.
Host largeHost() {
  Host host;
  for (std::uint8_t id = 1; id <= 30; ++id) host.groups.push_back({'M', id});
  host.groups.insert(host.groups.begin() + 10, test::Group{'M', 255});
  host.groups.insert(host.groups.begin() + 20, test::Group{'x', 31});
  const std::uint8_t ids[] = {255, 31, 200};
  for (int d = 0; d < 20000; ++d) {
    int pick = d % 33;
    std::uint8_t group = pick < 30 ? static_cast<std::uint8_t>(pick + 1) : ids[pick - 30];
    std::int16_t number = d % 5 == 0   ? static_cast<std::int16_t>(d % 4000 + 1)
                          : d % 7 == 0 ? -1
                                       : 0;
    host.databases.push_back({"DB" + std::to_string(d + 1), group, number});
  }
  return host;
}

// The records a run writes, in the order it writes them.
std::vector<std::size_t> writeOrder(const Host& host, bool renumber) {
  std::vector<std::size_t> order;
  for (const auto& group : host.groups) {
    if (group.kind != 'M') continue;
    for (std::size_t d = 0; d < host.databases.size(); ++d) {
      const auto& database = host.databases[d];
      if (database.group != group.id) continue;
      if (group.id == 255 || renumber || database.number <= 0) order.push_back(d);
    }
  }
  return order;
}

// Starts the program in `directory` with no terminal and all output
// discarded. Everything the child needs is prepared before the fork.
pid_t startProgram(const fs::path& directory, const std::vector<std::string>& arguments) {
  std::string program = QWK_PROGRAM;
  std::string where = directory.string();
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{program.data()};
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(where.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setsid();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

// Every record old or as meant, and those written a prefix of the order.
void expectPrefixOfTheRun(const Bytes& now, const Bytes& old, const Bytes& meant,
                          const std::vector<std::size_t>& order) {
  ASSERT_EQ(now.size(), old.size());
  auto record = [](const Bytes& bytes, std::size_t d) {
    return std::span(bytes).subspan(d * kRecord, kRecord);
  };
  auto same = [&](const Bytes& a, const Bytes& b, std::size_t d) {
    return std::ranges::equal(record(a, d), record(b, d));
  };
  for (std::size_t d = 0; d * kRecord < now.size(); ++d)
    ASSERT_TRUE(same(now, old, d) || same(now, meant, d)) << "record " << d + 1 << " garbled";
  bool stillOld = false;
  for (std::size_t d : order) {
    if (same(old, meant, d)) continue;
    if (same(now, old, d)) stillOld = true;
    else ASSERT_FALSE(stillOld) << "record " << d + 1 << " written before an earlier one";
  }
}

TEST(KilledRun, LeavesWholeRecordsAndRenumberingRepairsAll) {
  const Host host = largeHost();
  const Bytes groups = test::groupFile(host.groups);
  const Bytes databases = test::databaseFile(host.databases);

  // The uninterrupted runs, and how long one takes, to spread the kills.
  test::TempDir reference;
  test::writeFile(reference / "dbgroup.cfg", groups);
  test::writeFile(reference / "database.cfg", databases);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(test::runProgram(reference.path()).exitStatus, 0);
  auto runTime = std::chrono::steady_clock::now() - started;
  const Bytes assigned = test::readFile(reference / "database.cfg");
  test::writeFile(reference / "database.cfg", databases);
  ASSERT_EQ(test::runProgram(reference.path(), {"/N"}).exitStatus, 0);
  const Bytes renumbered = test::readFile(reference / "database.cfg");
  ASSERT_NE(assigned, databases);
  ASSERT_NE(renumbered, assigned);
  const auto assignOrder = writeOrder(host, false);
  const auto renumberOrder = writeOrder(host, true);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  int killed = 0;
  constexpr int kRuns = 16;
  for (int run = 0; run < kRuns; ++run) {
    const bool renumber = run % 2 == 1;
    SCOPED_TRACE(::testing::Message() << "run " << run << (renumber ? " /N" : ""));
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);

    pid_t child = startProgram(
        dir.path(), renumber ? std::vector<std::string>{"/N"} : std::vector<std::string>{});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    if (WIFSIGNALED(status)) ++killed;
    else ASSERT_EQ(WEXITSTATUS(status), 0) << "a run that was not killed ends normally";

    EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
    expectPrefixOfTheRun(test::readFile(dir / "database.cfg"), databases,
                         renumber ? renumbered : assigned, renumber ? renumberOrder : assignOrder);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 2) << "nothing but the two host files";

    auto repair = test::runProgram(dir.path(), {"/N"});
    ASSERT_EQ(repair.exitStatus, 0) << repair.output;
    EXPECT_TRUE(test::readFile(dir / "database.cfg") == renumbered)
        << "renumbering after the kill differs from renumbering the untouched host";
  }
  RecordProperty("killedMidRun", killed);
  RecordProperty("runs", kRuns);
}

// Killed outright at seeded random moments of either mode, then the board
// changes a record: --undo leaves every record as it was before the run, or
// as the board changed it.
TEST(KilledRun, UndoPutsEveryRecordBackAsBeforeTheRunOrAsTheBoardChangedIt) {
  const Host host = largeHost();
  const Bytes groups = test::groupFile(host.groups);
  const Bytes databases = test::databaseFile(host.databases);
  test::TempDir reference;
  test::writeFile(reference / "dbgroup.cfg", groups);
  test::writeFile(reference / "database.cfg", databases);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(test::runProgram(reference.path(), {"/N"}).exitStatus, 0);
  auto runTime = std::chrono::steady_clock::now() - started;
  // Record 7 (DB7), a member that both modes number.
  constexpr std::size_t kChanged = 7;
  constexpr std::int16_t kBoards = 30000;
  const Bytes expected = test::withNumber(databases, kChanged, kBoards);

  std::mt19937 random(20261231);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  constexpr int kRuns = 8;
  for (int run = 0; run < kRuns; ++run) {
    const bool renumber = run % 2 == 1;
    SCOPED_TRACE(::testing::Message() << "run " << run << (renumber ? " /N" : ""));
    test::TempDir dir;
    test::TempDir state;
    test::ScopedEnvironment stateHome(test::stateVariable(), state.path().string());
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);
    pid_t child = startProgram(
        dir.path(), renumber ? std::vector<std::string>{"/N"} : std::vector<std::string>{});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    test::writeFile(dir / "database.cfg",
                    test::withNumber(test::readFile(dir / "database.cfg"), kChanged, kBoards));

    auto undo = test::runProgram(dir.path(), {"--undo"});
    EXPECT_TRUE(undo.exitStatus == 0 || undo.exitStatus == 1) << undo.errors;
    EXPECT_TRUE(test::readFile(dir / "database.cfg") == expected)
        << "a record is neither as before the run nor as the board changed it\n"
        << undo.output << undo.errors;
    EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
  }
}

// A moment of a renumbering run, held there by strace for a while.
struct Moment {
  const char* name;
  const char* inject;   // strace's injection that holds the run
  std::size_t written;  // the numbers on disk by then, in the run's order; 0: all
};

const Moment kMoments[] = {
    {"AfterTheThousandthNumber", "pwrite64:delay_exit=2000000:when=1000", 1000},
    {"AtTheFlush", "fdatasync:delay_enter=2000000", 0},
};

struct CaughtSignal {
  const char* name;
  int number;
};

const CaughtSignal kCaughtSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}};

class CaughtSignalTest : public ::testing::TestWithParam<std::tuple<Moment, CaughtSignal>> {};

// The program under strace, which holds it at the moment of database.cfg's
// requests (not those of the run's journal); standard output into `log`,
// no terminal. strace runs beside it (-D), so the child is the program
// itself.
pid_t startTraced(const fs::path& directory, const fs::path& log, const Moment& moment) {
  std::string strace = "strace";
  std::string detached = "-D";
  std::string quiet = "-qq";
  std::string output = "-o";
  std::string nowhere = "/dev/null";
  std::string pathOption = "-P";
  std::string database = (directory / "database.cfg").string();
  std::string injectOption = "-e";
  std::string inject = std::string("inject=") + moment.inject;
  std::string program = QWK_PROGRAM;
  std::string renumber = "/N";
  std::string where = directory.string();
  std::string logPath = log.string();
  char* argv[] = {strace.data(),  detached.data(),   quiet.data(),    output.data(),
                  nowhere.data(), pathOption.data(), database.data(), injectOption.data(),
                  inject.data(),  program.data(),    renumber.data(), nullptr};
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || ::chdir(where.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::setsid();
    ::execvp(strace.c_str(), argv);
    ::_exit(127);
  }
  return child;
}

// Each line of a log, its trailing blanks cut.
std::set<std::string> logLines(const std::string& log) {
  std::set<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.insert(line);
  }
  return lines;
}

TEST_P(CaughtSignalTest, TheLogAndTheJournalNameEveryNumberOnDisk) {
  const auto& [moment, signal] = GetParam();
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  const Host host = largeHost();
  const Bytes groups = test::groupFile(host.groups);
  const Bytes databases = test::databaseFile(host.databases);
  const auto order = writeOrder(host, true);

  // The whole run's log and numbers.
  test::TempDir reference;
  test::writeFile(reference / "dbgroup.cfg", groups);
  test::writeFile(reference / "database.cfg", databases);
  auto whole = test::runProgram(reference.path(), {"/N"});
  ASSERT_EQ(whole.exitStatus, 0);
  const Bytes renumbered = test::readFile(reference / "database.cfg");
  auto numberAt = [](const Bytes& bytes, std::size_t d) {
    return static_cast<std::int16_t>(bytes[d * kRecord + 93] | bytes[d * kRecord + 94] << 8);
  };

  test::TempDir dir;
  test::TempDir capture;
  test::TempDir state;
  test::ScopedEnvironment stateHome(test::stateVariable(), state.path().string());
  test::writeFile(dir / "dbgroup.cfg", groups);
  test::writeFile(dir / "database.cfg", databases);
  pid_t child = startTraced(dir.path(), capture / "log", moment);
  ASSERT_GT(child, 0);
  // Until the numbers of the moment are on disk: the run is held there.
  const std::size_t written = moment.written == 0 ? order.size() : moment.written;
  const std::size_t last = order[written - 1];
  bool reached = false;
  for (int tries = 0; tries < 3000 && !reached; ++tries) {
    Bytes now = test::readFile(dir / "database.cfg");
    reached = now.size() == renumbered.size() &&
              numberAt(now, last) == numberAt(renumbered, last) &&
              (moment.written != 0 || now == renumbered);
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(reached) << "the run did not reach the moment";
  ::kill(child, signal.number);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {}
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signal.number);

  const Bytes now = test::readFile(dir / "database.cfg");
  const auto bytes = test::readFile(capture / "log");
  const std::string log = test::maskDateAndTime(std::string(bytes.begin(), bytes.end()));
  const std::string wholeLog = test::maskDateAndTime(whole.output);
  EXPECT_EQ(wholeLog.compare(0, log.size(), log), 0)
      << "the log is not the start of the whole run's";
  const auto lines = logLines(log);
  std::size_t missing = 0;
  for (std::size_t d : order) {
    const std::int16_t number = numberAt(now, d);
    if (number != numberAt(renumbered, d) || number == numberAt(databases, d)) continue;
    const std::string name = host.databases[d].name;
    const std::string line =
        "Assigning " + name + " to QWK number " + std::to_string(number) + (number == 0 ? "." : "");
    if (lines.count(line) == 0 && ++missing <= 3) ADD_FAILURE() << "no log line: " << line;
  }
  EXPECT_EQ(missing, 0u) << "numbers on disk that the log does not name";

  auto undo = test::runProgram(dir.path(), {"--undo"});
  EXPECT_EQ(undo.exitStatus, 0) << undo.errors;
  EXPECT_TRUE(test::readFile(dir / "database.cfg") == databases)
      << "the undo did not put back every number on disk";
}

INSTANTIATE_TEST_SUITE_P(Moments, CaughtSignalTest,
                         ::testing::Combine(::testing::ValuesIn(kMoments),
                                            ::testing::ValuesIn(kCaughtSignals)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qwk
