// The host files are found by their names as DOS finds them, whatever the
// case of the letters: a board kept by a DOS emulator has DBGROUP.CFG and
// DATABASE.CFG on the host's disk. One entry that matches is the file, in
// every mode; several that match are refused before anything is created or
// written; none is created, in the case of the other one found (lower case
// when neither is there). A directory that cannot be read, and a name that
// changes while the run opens it, never leave two entries of one name.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(HostFileNames, OneEntryOfAnyCaseIsTheFileInEveryMode) {
  const test::SampleHost host = test::sampleHost();
  // The names on disk; empty: the file is missing.
  struct Case {
    std::string groups;
    std::string databases;
    std::string created = {};  // the name the missing one is made under
  } cases[] = {
      {"DBGROUP.CFG", "DATABASE.CFG"},  // as DOS makes them
      {"Dbgroup.Cfg", "Database.Cfg"},
      {"dbgroup.cfg", "DATABASE.CFG"},
      {"DBGROUP.cfg", "dAtAbAsE.cFg"},
      // The missing one is created in the case of the one found, in lower
      // case beside a name of mixed case.
      {"", "DATABASE.CFG", "DBGROUP.CFG"},
      {"DBGROUP.CFG", "", "DATABASE.CFG"},
      {"", "database.cfg", "dbgroup.cfg"},
      {"", "Database.Cfg", "dbgroup.cfg"},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message()
                   << "'" << c.groups << "' and '" << c.databases << "', " << modeName(mode));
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

      // Standard error names each file as it was found on disk, and the
      // one missing as it was (or would be) made; so does a preview's line.
      // A listing makes nothing: it names the one missing as it looked for it.
      const bool making = mode != std::vector<std::string>{"--list"};
      auto made = [&](std::string text) {
        if (!making) return text;
        if (c.groups.empty()) text = replaceAll(text, "dbgroup.cfg", c.created);
        if (c.databases.empty()) text = replaceAll(text, "database.cfg", c.created);
        return text;
      };
      auto here = [&](std::string text) {
        if (!c.groups.empty()) text = replaceAll(text, "dbgroup.cfg", c.groups);
        if (!c.databases.empty()) text = replaceAll(text, "database.cfg", c.databases);
        return made(text);
      };
      EXPECT_EQ(run.exitStatus, reference.exitStatus);
      EXPECT_EQ(test::maskDateAndTime(run.output), made(test::maskDateAndTime(reference.output)));
      EXPECT_EQ(run.errors, here(reference.errors));
      // The files the reference left, under the names they have here: no
      // second file beside the one found.
      std::map<std::string, Bytes> expected;
      for (const auto& [name, bytes] : contents(lowerCase.path())) expected[here(name)] = bytes;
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
      "DATABASE.CFG.BAK", "databa\u017Fe.cfg", "database.cfg ",   "DATABASE.CF",
      "database.cfg~",    "\uFF24BGROUP.CFG",  "DBGROUP.CFG.OLD", "dbgroup_cfg"};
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
    std::vector<std::string> groups;  // the entries of each name on disk
    std::vector<std::string> databases;
    std::vector<std::string> named;  // what one line of standard error names
    const char* location;            // the report's address: whose opening fails
  } cases[] = {
      {{"dbgroup.cfg"}, {"database.cfg", "DATABASE.CFG"}, {"database.cfg", "DATABASE.CFG"}, "0071"},
      {{"dbgroup.cfg", "DBGROUP.CFG"}, {"database.cfg"}, {"dbgroup.cfg", "DBGROUP.CFG"}, "0052"},
      // The group file missing is not created either.
      {{},
       {"database.cfg", "DATABASE.CFG", "Database.Cfg"},
       {"database.cfg", "DATABASE.CFG", "Database.Cfg"},
       "0071"},
      {{"DBGROUP.CFG", "Dbgroup.cfg"},
       {"DATABASE.CFG", "database.CFG"},
       {"DBGROUP.CFG", "Dbgroup.cfg"},
       "0052"},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message()
                   << c.named.front() << " and " << c.named.back() << ", " << modeName(mode));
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
        std::string ending =
            "\r\n" + test::reportLine("Path/File access error", c.location) + "\r\n";
        // A preview's own line comes last, and it would have created nothing.
        if (!mode.empty() && mode.front() == "--dry-run")
          ending +=
              "Preview only, nothing was written: a real run would number 0 databases, keep 0 "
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

// ---- a directory that cannot be read ------------------------------------

// The shell's words for the program with `arguments`, after `before`.
std::string commandLine(const std::string& before, const std::vector<std::string>& arguments) {
  std::string line = before + "\"$QWK_PROGRAM\"";
  for (const auto& argument : arguments) line += " '" + argument + "'";
  return line;
}

bool straceWorks() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

// With the listing of the directory failing, each host file is looked for
// under its name as given alone: a board's lower-case files are numbered as
// ever; on a board written by DOS the group file is not there under that
// name and nothing says whether it is there in another case, so the run
// refuses with 75 and creates nothing.
TEST(HostFileNames, ADirectoryThatCannotBeReadMakesNoFile) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace a program here";
  const bool root = ::geteuid() == 0;
  if (root && std::system("setpriv --reuid=65534 true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv cannot run a program as another user here";
  const std::string strace = "exec strace -f -qq -o /dev/null ";
  // The first two openings through the directory held are its readings:
  // one as the standard streams are checked against the host files, one as
  // the files are looked up.
  const std::string atListing = strace + "-P \"$PWD\" -e trace=openat -e inject=openat:error=";
  struct Fault {
    const char* what;
    std::string before;  // the shell's words before the program
    const char* reason;  // the system's, on standard error
    bool unprivileged;   // a directory of mode 0300, run by its owner
  } faults[] = {
      // The readings of the board's directory alone: not those of the
      // state directory, where the run's journal goes.
      {"every read of the directory fails",
       strace + "-P \"$PWD\" -e trace=getdents64 -e inject=getdents64:error=EIO ",
       "Input/output error", false},
      // Each listing of a directory this small is one call that returns its
      // entries and one that finds the end.
      {"the second part of each read fails",
       strace + "-P \"$PWD\" -e trace=getdents64 -e inject=getdents64:error=EIO:when=2+2 ",
       "Input/output error", false},
      {"no descriptor is left to read it", atListing + "EMFILE:when=1..2 ", "Too many open files",
       false},
      {"no memory is left to read it", atListing + "ENOMEM:when=1..2 ", "Cannot allocate memory",
       false},
      {"it may be searched but not read",
       root ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups " : "exec ",
       "Permission denied", true},
  };
  const test::SampleHost host = test::sampleHost();
  for (const Fault& fault : faults) {
    for (bool dosNames : {true, false}) {
      for (const auto& mode : kModes) {
        SCOPED_TRACE(::testing::Message() << fault.what << ", " << (dosNames ? "DOS" : "lower-case")
                                          << " names, " << modeName(mode));
        test::TempDir reference;
        test::writeHost(reference.path(), host);
        test::TempDir dir;
        const std::string groups = dosNames ? "DBGROUP.CFG" : "dbgroup.cfg";
        const std::string databases = dosNames ? "DATABASE.CFG" : "database.cfg";
        test::writeFile(dir / groups, host.groups);
        test::writeFile(dir / databases, host.databases);
        if (fault.unprivileged) {
          if (root) {
            for (const fs::path& path : {dir.path(), dir / groups, dir / databases})
              ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
          }
          fs::permissions(dir.path(), fs::perms(0300));
        }
        const auto before = test::snapshot(dir.path());

        // Run as another user, the program keeps its journal in a state
        // directory of that user's.
        test::TempDir state;
        if (fault.unprivileged && root) {
          ASSERT_EQ(::chown(state.path().c_str(), 65534, 65534), 0);
        }
        const std::string stateHome =
            fault.unprivileged ? "XDG_STATE_HOME='" + state.path().string() + "' " : "";
        auto run = test::runInShell(dir.path(), stateHome + commandLine(fault.before, mode));
        fs::permissions(dir.path(), fs::perms(0700));
        if (!dosNames) {
          // The names as given lead to the files: the run is the same.
          auto expected = test::runProgram(reference.path(), mode);
          EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.errors;
          EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(expected.output));
          EXPECT_EQ(run.errors, expected.errors);
          EXPECT_EQ(contents(dir.path()), contents(reference.path()));
          continue;
        }
        EXPECT_EQ(run.exitStatus, 75);
        EXPECT_EQ(
            run.errors,
            std::string("qwkassign: dbgroup.cfg: not found under this name, and the directory "
                        "could not be read to find it under another case of its letters (") +
                fault.reason + "); nothing was created [error 75]\n");
        if (mode != std::vector<std::string>{"--list"}) {
          std::string ending = "\r\n" + test::reportLine("Path/File access error", "0052") + "\r\n";
          if (!mode.empty() && mode.front() == "--dry-run")
            ending +=
                "Preview only, nothing was written: a real run would number 0 databases, "
                "keep 0 and give 0 to 0.\r\n";
          EXPECT_TRUE(run.output.ends_with(ending)) << run.output;
        }
        fs::permissions(dir.path(), fs::perms(0300));
        EXPECT_EQ(test::snapshot(dir.path()), before);
        fs::permissions(dir.path(), fs::perms(0700));
      }
    }
  }
}

// ---- how often the directory is read ---------------------------------------

// The number of whole readings of the directory a run under `strace -o
// trace` made: each one ends with the call that finds no more entries.
int readingsIn(const fs::path& trace) {
  const Bytes bytes = test::readFile(trace);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  int readings = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("getdents64(") != std::string::npos && line.ends_with(" = 0")) ++readings;
  return readings;
}

// A board's directory may hold thousands of other files, and each reading
// goes through all of them: a run reads it once to tell whether a standard
// stream that is a file is a host file, once to find both host files, and
// once more as a file it wrote is closed, to see that its name still leads
// to it.
TEST(HostFileNames, TheDirectoryIsReadOnceForBothNames) {
  if (!straceWorks()) GTEST_SKIP() << "strace cannot trace a program here";
  struct Case {
    const char* what;
    const char* after;  // the shell's words after the program
    int readings;
  } cases[] = {
      {"standard output and error in files", "", 3},
      {"standard output and error into a pipe", " 2>&1 | cat >/dev/null", 2},
      {"a listing, which writes neither file", " --list", 2},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(run.what);
    test::TempDir dir;
    test::TempDir traces;
    test::writeHost(dir.path(), test::sampleHost());
    const fs::path trace = traces / "trace";
    test::runInShell(dir.path(), "strace -f -qq -o '" + trace.string() +
                                     "' -P \"$PWD\" -e trace=getdents64 \"$QWK_PROGRAM\"" +
                                     run.after);
    EXPECT_EQ(readingsIn(trace), run.readings);
  }
}

// ---- a name that changes while the run opens the file --------------------

// The program stopped at its opening of a host file (in any case of its
// name; `creating`: the opening that creates it) while `board` runs.
// `after` such openings are let through first; `times` of them run `board`
// (0: all).
std::string pausedAt(const std::string& name, bool creating, const std::string& board,
                     int times = 1, int after = 0) {
  return std::string("LD_PRELOAD='") + QWK_PAUSE_AT_OPEN + "' QWK_PAUSE_NAME='" + name +
         "' QWK_PAUSE_CREATE=" + (creating ? "1" : "0") +
         " QWK_PAUSE_TIMES=" + std::to_string(times) + " QWK_PAUSE_AFTER=" + std::to_string(after) +
         " QWK_PAUSE_RUN='" + board + "' exec ";
}

// The file renamed to another case of its name, or made by the board, in
// the moment between its lookup and its opening: the run is the run on the
// host as it stands after that moment, and the host is left with one entry
// of each name.
TEST(HostFileNames, ANameChangedAsTheFileIsOpenedLeavesOneEntryOfIt) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir source;
  test::writeFile(source / "databases", host.databases);
  const std::string made = "cp " + (source / "databases").string() + " ";
  struct Case {
    const char* what;
    std::string groups, databases;  // the names on disk; empty: missing
    std::string pause;              // the shell's words before the program
    std::string groupsAfter, databasesAfter;
    bool creates;  // only a run that creates meets the moment
  } cases[] = {
      {"DATABASE.CFG renamed to database.cfg", "DBGROUP.CFG", "DATABASE.CFG",
       pausedAt("database.cfg", false, "mv DATABASE.CFG database.cfg"), "DBGROUP.CFG",
       "database.cfg", false},
      {"database.cfg renamed to DATABASE.CFG", "dbgroup.cfg", "database.cfg",
       pausedAt("database.cfg", false, "mv database.cfg DATABASE.CFG"), "dbgroup.cfg",
       "DATABASE.CFG", false},
      {"DBGROUP.CFG renamed to Dbgroup.cfg", "DBGROUP.CFG", "DATABASE.CFG",
       pausedAt("dbgroup.cfg", false, "mv DBGROUP.CFG Dbgroup.cfg"), "Dbgroup.cfg", "DATABASE.CFG",
       false},
      // Missing at the lookup (the board deleted it to write it anew), there
      // again by the creation.
      {"DATABASE.CFG back as it is created", "DBGROUP.CFG", "",
       pausedAt("database.cfg", true, made + "DATABASE.CFG"), "DBGROUP.CFG", "DATABASE.CFG", true},
      {"database.cfg back as DATABASE.CFG is created", "DBGROUP.CFG", "",
       pausedAt("database.cfg", true, made + "database.cfg"), "DBGROUP.CFG", "database.cfg", true},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      if (c.creates && !mode.empty() && mode != std::vector<std::string>{"/N"}) continue;
      SCOPED_TRACE(::testing::Message() << c.what << ", " << modeName(mode));
      test::TempDir after;
      test::writeFile(after / c.groupsAfter, host.groups);
      test::writeFile(after / c.databasesAfter, host.databases);
      test::TempDir dir;
      if (!c.groups.empty()) test::writeFile(dir / c.groups, host.groups);
      if (!c.databases.empty()) test::writeFile(dir / c.databases, host.databases);

      auto expected = test::runProgram(after.path(), mode);
      auto run = test::runInShell(dir.path(), commandLine(c.pause, mode));
      EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.errors;
      EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(expected.output));
      EXPECT_EQ(run.errors, expected.errors);
      EXPECT_EQ(contents(dir.path()), contents(after.path()));
    }
  }
}

// The board's file comes back under another case of its name just after
// the run made it anew, once the run has looked again (at the run's opening
// of the file it made): the empty one is removed at the closing, and the
// run refuses with 75, leaving the board's file alone.
TEST(HostFileNames, AFileThatComesBackBesideTheOneMadeLeavesOnlyItself) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir source;
  test::writeFile(source / "databases", host.databases);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"/N"}}) {
    SCOPED_TRACE(modeName(mode));
    test::TempDir dir;
    test::writeFile(dir / "DBGROUP.CFG", host.groups);
    // The first opening of the name finds it missing; the second opens the
    // file just made.
    auto run = test::runInShell(
        dir.path(),
        commandLine(pausedAt("database.cfg", false,
                             "cp " + (source / "databases").string() + " database.cfg", 1, 1),
                    mode));
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_TRUE(run.output.ends_with(".... All Done.\r\n\r\n" +
                                     test::reportLine("Path/File access error", "00C3") + "\r\n"))
        << run.output;
    EXPECT_EQ(run.errors,
              "qwkassign: DATABASE.CFG: made empty where it was missing, and then database.cfg "
              "came beside it, so the empty one was removed again; run the program again "
              "[error 75]\n");
    EXPECT_EQ(contents(dir.path()),
              (std::map<std::string, Bytes>{{"DBGROUP.CFG", host.groups},
                                            {"database.cfg", host.databases}}));
  }
}

// A file found, then gone at every opening: looked for again a few times,
// never made anew, and the run refuses with 53.
TEST(HostFileNames, AFileGoneAtEveryOpeningIsNotMadeAgain) {
  const test::SampleHost host = test::sampleHost();
  struct Case {
    const char* what;
    std::string pause;
    std::vector<std::string> left;  // the entries of the database file's name after
  } cases[] = {
      {"renamed to another case each time",
       pausedAt("database.cfg", false,
                "if [ -e DATABASE.CFG ]; then mv DATABASE.CFG database.cfg; "
                "else mv database.cfg DATABASE.CFG; fi",
                0),
       {"DATABASE.CFG", "database.cfg"}},
      {"deleted", pausedAt("database.cfg", false, "rm DATABASE.CFG"), {}},
  };
  for (const Case& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << modeName(mode));
      test::TempDir dir;
      test::writeFile(dir / "DBGROUP.CFG", host.groups);
      test::writeFile(dir / "DATABASE.CFG", host.databases);

      auto run = test::runInShell(dir.path(), commandLine(c.pause, mode));
      EXPECT_EQ(run.exitStatus, 53) << run.errors;
      EXPECT_NE(run.errors.find("renamed or deleted each time it was to be opened, so it was not "
                                "opened; nothing was created; run the program again [error 53]"),
                std::string::npos)
          << run.errors;
      if (mode != std::vector<std::string>{"--list"}) {
        EXPECT_NE(run.output.find("\r\n" + test::reportLine("File not found", "0071") + "\r\n"),
                  std::string::npos)
            << run.output;
      }
      auto found = contents(dir.path());
      EXPECT_EQ(found["DBGROUP.CFG"], host.groups);
      found.erase("DBGROUP.CFG");
      // One of the two names holds the file, untouched; nothing else is there.
      EXPECT_LE(found.size(), 1u);
      for (const auto& [name, bytes] : found) {
        EXPECT_TRUE(std::find(c.left.begin(), c.left.end(), name) != c.left.end()) << name;
        EXPECT_EQ(bytes, host.databases) << name;
      }
      if (c.left.empty()) {
        EXPECT_TRUE(found.empty());
      }
    }
  }
}

}  // namespace
}  // namespace qwk
