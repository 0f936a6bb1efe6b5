// The built program run in temporary host directories: what it leaves in
// the host files, and its exit status.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_files.h"
#include "support/sample_host.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Database;
using test::Group;

// Each file the run had to create is named on standard error after the run;
// the status and the log are those of a run on empty files.
TEST(NumberingRun, CreatesMissingHostFilesAndSaysSoAfterTheRun) {
  // The expected text is built once and shared by the cases below. With both files missing, the
  // group file's line must come before the database file's, as the comparison is with the whole of
  // standard error.
  const std::string groupLine =
      "qwkassign: dbgroup.cfg was not found here, so an empty one was made; with no groups, "
      "nothing was numbered" +
      std::string(test::kErrorLineEnd);
  const std::string databaseLine =
      "qwkassign: database.cfg was not found here, so an empty one was made; with no databases, "
      "nothing was numbered" +
      std::string(test::kErrorLineEnd);
  struct Case {
    const char* what;
    // Listed names exist with zero bytes before the run, so no line about them is expected: an
    // empty file and a missing one differ on standard error alone.
    std::vector<const char*> present;  // made empty before the run
    std::string errors;
  } cases[] = {
      {"neither file", {}, groupLine + databaseLine},
      {"no database.cfg", {"dbgroup.cfg"}, databaseLine},
      {"no dbgroup.cfg", {"database.cfg"}, groupLine},
      {"both files", {"dbgroup.cfg", "database.cfg"}, ""},
  };
  // Holds the masked log of the first case, against which the later ones are compared. Date and
  // time are masked because each run prints its own.
  std::string emptyLog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const char* name : c.present) test::writeFile(dir / name, {});
    auto run = test::runProgram(dir.path(), {"/N"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, c.errors);
    for (const char* name : {"dbgroup.cfg", "database.cfg"}) {
      // Stops the test here when the file is missing, since file_size would throw on it.
      ASSERT_TRUE(fs::exists(dir / name)) << name;
      EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
    }
    EXPECT_NE(run.output.find(".... All Done.\r\n"), std::string::npos);
    std::string log = test::maskDateAndTime(run.output);
    if (emptyLog.empty()) emptyLog = log;
    EXPECT_EQ(log, emptyLog);
  }
  // A database.cfg created beside groups that have no databases.
  test::TempDir dir;
  // The group file has one record this time, so its own line must be absent and only the one for
  // database.cfg appears.
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  auto run = test::runProgram(dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, databaseLine);
}

// Tells the two passes apart by the numbers they leave in database.cfg. The table shows that "/N"
// counts in either case and anywhere within an argument, but not when its two characters fall in
// separate arguments.
TEST(NumberingRun, TheCommandLineChoosesThePass) {
  struct Case {
    std::vector<std::string> arguments;
    bool renumbers;
  } cases[] = {
      {{}, false},
      {{"/N"}, true},
      {{"/n"}, true},
      {{"/NOW"}, true},
      {{"x/Ny"}, true},
      {{"-N"}, false},
      {{"N"}, false},
      {{"/", "N"}, false},
      {{"a", "/new"}, true},
      {{"/"}, false},
      {{""}, false},
      {{"a b", "/new"}, true},
      // A CR ends the command tail, as it ends a DOS one.
      {{"x\r", "/N"}, false},
      {{"a\rb/N"}, false},
      {{"/N\r", "x"}, true},
  };
  auto groups = test::groupFile({{'M', 1}});
  // Chosen so that the passes differ in both records: the default one keeps HELD at 5 and gives
  // FRESH 5 + 1 = 6, while renumbering gives them 1 and 2.
  auto databases = test::databaseFile({{"HELD", 1, 5}, {"FRESH", 1, 0}});
  for (const auto& c : cases) {
    // A fresh directory for each case, because a run rewrites database.cfg and the next case needs
    // the starting numbers.
    test::TempDir dir;
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);
    auto run = test::runProgram(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 0);
    auto after = test::readFile(dir / "database.cfg");
    // The case without arguments needs its own label, as front() on an empty vector is undefined.
    std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    if (c.renumbers) {
      EXPECT_EQ(after, test::withNumber(test::withNumber(databases, 1, 1), 2, 2)) << what;
    } else {
      EXPECT_EQ(after, test::withNumber(databases, 2, 6)) << what;
    }
  }
}

// Compares whole files, not just the number fields, so a stray write to any other byte of either
// file fails the test. The three runs share one directory and their order matters: each starts
// from what the one before it left.
TEST(NumberingRun, WritesOnlyTheNumbersOfMemberDatabases) {
  test::TempDir dir;
  const test::SampleHost host = test::sampleHost();
  test::writeHost(dir.path(), host);

  auto run = test::runProgram(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const test::Bytes expected = test::sampleAssigned(host);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), expected);
  EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), host.groups);

  // A second run keeps them all; renumbering then starts over from 1.
  ASSERT_EQ(test::runProgram(dir.path()).exitStatus, 0);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), expected);
  ASSERT_EQ(test::runProgram(dir.path(), {"/N"}).exitStatus, 0);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), test::sampleRenumbered(host));
}

TEST(NumberingRun, AReadOnlyGroupFileEndsTheRunBeforeEitherPass) {
  // The empty argument selects the default pass, so both passes are tried.
  for (const char* argument : {"", "/N"}) {
    test::TempDir dir;
    // ONE starts at 0, so either pass would change it to 1; unchanged bytes at the end therefore
    // show that neither got as far as writing.
    auto databases = test::databaseFile({{"ONE", 1, 0}});
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg", databases);
    // No write permission: the read-only attribute where the system has one.
    fs::permissions(dir / "dbgroup.cfg",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto run = test::runProgram(dir.path(), {argument});
    EXPECT_EQ(run.exitStatus, 75);
    // The match stops just before the address, whose value is left unchecked.
    EXPECT_NE(run.output.find("\r\nPath/File access error in module FORM1    at address "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(test::readFile(dir / "database.cfg"), databases);
  }
}

TEST(NumberingRun, OverflowLeavesTheRecordAsItWas) {
  test::TempDir dir;
  // TOP holds 32767, the largest signed 16-bit number, so the next one for NEXT would be 32768,
  // which does not fit.
  auto databases = test::databaseFile({{"TOP", 1, 32767}, {"NEXT", 1, 0}});
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg", databases);
  auto run = test::runProgram(dir.path());
  EXPECT_EQ(run.exitStatus, 6);
  EXPECT_NE(run.output.find("\r\nOverflow in module FORM1    at address "), std::string::npos);
  // The log must not name NEXT at all: the run ends before it reports an assignment that it could
  // not make.
  EXPECT_EQ(run.output.find("NEXT"), std::string::npos);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), databases);
}

}  // namespace
}  // namespace qwk
