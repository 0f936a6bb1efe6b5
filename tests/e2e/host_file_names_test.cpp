// The host files are found by their names as DOS finds them, whatever the
// case of the letters: a board kept by a DOS emulator has DBGROUP.CFG and
// DATABASE.CFG on the host's disk. One entry that matches is the file, in
// every mode; several that match are refused before anything is created or
// written; none is created under the lower-case name.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/report_line.h"
#include "support/dir_snapshot.h"
#include "support/run_program.h"
#include "support/sample_host.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const std::vector<std::vector<std::string>> kModes = {
    {}, {"/N"}, {"--dry-run"}, {"--dry-run", "/N"}, {"--list"}};

std::string modeName(const std::vector<std::string>& arguments) {
  std::string name;
  for (const auto& argument : arguments) name += (name.empty() ? "" : " ") + argument;
  return name.empty() ? "default" : name;
}

// Each entry's bytes, by name.
std::map<std::string, Bytes> contents(const fs::path& dir) {
  std::map<std::string, Bytes> entries;
  for (const auto& entry : fs::directory_iterator(dir))
    entries[entry.path().filename().string()] =
        entry.is_regular_file() ? test::readFile(entry.path()) : Bytes{};
  return entries;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(HostFileNames, OneEntryOfAnyCaseIsTheFileInEveryMode) {
  const test::SampleHost host = test::sampleHost();
  // The names on disk; empty: the file is missing.
  struct Case {
    std::string groups;
    std::string databases;
  } cases[] = {
      {"DBGROUP.CFG", "DATABASE.CFG"},  // as DOS makes them
      {"Dbgroup.Cfg", "Database.Cfg"},
      {"dbgroup.cfg", "DATABASE.CFG"},
      {"DBGROUP.cfg", "dAtAbAsE.cFg"},
      {"", "DATABASE.CFG"},  // the missing one is created in lower case
      {"DBGROUP.CFG", ""},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message() << "'" << c.groups << "' and '" << c.databases << "', "
                                        << modeName(mode));
      // The same run on lower-case names is what this one must do.
      test::TempDir lowerCase;
      test::TempDir dir;
      if (!c.groups.empty()) {
        test::writeFile(lowerCase / "dbgroup.cfg", host.groups);
        test::writeFile(dir / c.groups, host.groups);
      }
      if (!c.databases.empty()) {
        test::writeFile(lowerCase / "database.cfg", host.databases);
        test::writeFile(dir / c.databases, host.databases);
      }
      auto reference = test::runProgram(lowerCase.path(), mode);
      auto run = test::runProgram(dir.path(), mode);

      EXPECT_EQ(run.exitStatus, reference.exitStatus);
      EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(reference.output));
      // Standard error names each file as it was found on disk.
      std::string errors = reference.errors;
      if (!c.groups.empty()) errors = replaceAll(errors, "dbgroup.cfg", c.groups);
      if (!c.databases.empty()) errors = replaceAll(errors, "database.cfg", c.databases);
      EXPECT_EQ(run.errors, errors);
      // The files the reference left, under the names they have here: no
      // second file beside the one found.
      std::map<std::string, Bytes> expected;
      for (const auto& [name, bytes] : contents(lowerCase.path())) {
        std::string here = name;
        if (name == "dbgroup.cfg" && !c.groups.empty()) here = c.groups;
        if (name == "database.cfg" && !c.databases.empty()) here = c.databases;
        expected[here] = bytes;
      }
      EXPECT_EQ(contents(dir.path()), expected);
    }
  }
}

// Only ASCII letters match without regard to case: a name that folds to the
// host file's only under Unicode's rules (a long s, a fullwidth letter) or
// differs by a byte is another file, neither found nor counted as a second
// entry.
TEST(HostFileNames, NamesThatDifferInMoreThanTheCaseOfAsciiLettersAreOtherFiles) {
  const test::SampleHost host = test::sampleHost();
  const std::vector<std::string> others = {
      "DATABASE.CFG.BAK", "databa\u017Fe.cfg", "database.cfg ", "DATABASE.CF", "database.cfg~",
      "\uFF24BGROUP.CFG", "DBGROUP.CFG.OLD", "dbgroup_cfg"};
  for (const auto& mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    test::TempDir lowerCase;
    test::TempDir dir;
    test::writeHost(lowerCase.path(), host);
    test::writeFile(dir / "DBGROUP.CFG", host.groups);
    test::writeFile(dir / "DATABASE.CFG", host.databases);
    for (const auto& name : others) test::writeFile(dir / name, host.databases);
    auto reference = test::runProgram(lowerCase.path(), mode);
    auto run = test::runProgram(dir.path(), mode);
    EXPECT_EQ(run.exitStatus, reference.exitStatus);
    EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(reference.output));
    auto found = contents(dir.path());
    EXPECT_EQ(found["DATABASE.CFG"], test::readFile(lowerCase / "database.cfg"));
    for (const auto& name : others) EXPECT_EQ(found[name], host.databases) << name;
    EXPECT_EQ(found.size(), others.size() + 2);
  }
}

TEST(HostFileNames, AFoundLinkIsRefusedAsUnderTheLowerCaseName) {
  const Bytes groups = test::groupFile({{'M', 1}});
  const Bytes databases = test::databaseFile({{"ONE", 1, 0}});
  for (const auto& mode : kModes) {
    SCOPED_TRACE(modeName(mode));
    test::TempDir lowerCase;
    test::TempDir dir;
    test::writeFile(lowerCase / "dbgroup.cfg", groups);
    test::writeFile(dir / "dbgroup.cfg", groups);
    fs::create_symlink("/dev/null", lowerCase / "database.cfg");
    fs::create_symlink("/dev/null", dir / "DATABASE.CFG");
    const auto before = test::snapshot(dir.path());
    auto reference = test::runProgram(lowerCase.path(), mode);
    auto run = test::runProgram(dir.path(), mode);
    EXPECT_EQ(run.exitStatus, reference.exitStatus);
    EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(reference.output));
    EXPECT_EQ(run.errors, replaceAll(reference.errors, "database.cfg", "DATABASE.CFG"));
    EXPECT_EQ(test::snapshot(dir.path()), before);
  }
}

TEST(HostFileNames, SeveralEntriesOfOneNameAreRefusedWithNothingCreatedOrWritten) {
  const Bytes groups = test::groupFile({{'M', 1}, {'M', 2}});
  // Members without numbers: any run that got as far as writing would
  // change them.
  const Bytes databases = test::databaseFile({{"ONE", 1, 0}, {"TWO", 2, 0}});
  struct Case {
    std::vector<std::string> groups;     // the entries of each name on disk
    std::vector<std::string> databases;
    std::vector<std::string> named;      // what one line of standard error names
    const char* location;                // the report's address: whose opening fails
  } cases[] = {
      {{"dbgroup.cfg"}, {"database.cfg", "DATABASE.CFG"}, {"database.cfg", "DATABASE.CFG"}, "0071"},
      {{"dbgroup.cfg", "DBGROUP.CFG"}, {"database.cfg"}, {"dbgroup.cfg", "DBGROUP.CFG"}, "0052"},
      // The group file missing is not created either.
      {{},
       {"database.cfg", "DATABASE.CFG", "Database.Cfg"},
       {"database.cfg", "DATABASE.CFG", "Database.Cfg"},
       "0071"},
      {{"DBGROUP.CFG", "Dbgroup.cfg"}, {"DATABASE.CFG", "database.CFG"}, {"DBGROUP.CFG", "Dbgroup.cfg"}, "0052"},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message() << c.named.front() << " and " << c.named.back() << ", "
                                        << modeName(mode));
      test::TempDir dir;
      std::int16_t salt = 0;
      for (const auto& name : c.groups) test::writeFile(dir / name, groups);
      // Each a little different, so that a write to any of them shows.
      for (const auto& name : c.databases)
        test::writeFile(dir / name, test::withNumber(databases, 2, salt++));
      const auto before = test::snapshot(dir.path());

      auto run = test::runProgram(dir.path(), mode);
      EXPECT_EQ(run.exitStatus, 75);
      if (mode != std::vector<std::string>{"--list"}) {
        std::string ending = "\r\n" + test::reportLine("Path/File access error", c.location) + "\r\n";
        // A preview's own line comes last, and it would have created nothing.
        if (!mode.empty() && mode.front() == "--dry-run")
          ending += "Preview only, nothing was written: a real run would number 0 databases, keep 0 "
                    "and give 0 to 0.\r\n";
        EXPECT_TRUE(run.output.ends_with(ending)) << run.output;
      }
      EXPECT_EQ(run.output.find(".... All Done."), std::string::npos);
      EXPECT_EQ(test::snapshot(dir.path()), before);
      std::istringstream lines(run.errors);
      bool named = false;
      for (std::string line; std::getline(lines, line);)
        named = named || std::all_of(c.named.begin(), c.named.end(), [&](const std::string& name) {
                  return line.find(name) != std::string::npos;
                });
      EXPECT_TRUE(named) << run.errors;
      EXPECT_NE(run.errors.find("[error 75]"), std::string::npos) << run.errors;
    }
  }
}

}  // namespace
}  // namespace qwk
