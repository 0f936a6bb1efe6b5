// The built program killed outright (SIGKILL) at seeded random moments of a
// run over a large host: every record is left as it was or as the run meant
// to write it, the records written are the first ones of the run's order,
// and a renumbering run afterwards gives what it gives on an untouched host.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "support/run_program.h"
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
    if (same(now, old, d))
      stillOld = true;
    else
      ASSERT_FALSE(stillOld) << "record " << d + 1 << " written before an earlier one";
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
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status))
      ++killed;
    else
      ASSERT_EQ(WEXITSTATUS(status), 0) << "a run that was not killed ends normally";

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

}  // namespace
}  // namespace qwk
