// Taking a run back with --undo, end to end: the built program numbers a
// board in a temporary directory, keeping its journal in a state directory
// of the test's, and --undo puts back what the run changed and the board
// has not changed since, writing nothing into the board's directory but the
// numbers.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/run_program.h"
#include "support/sample_host.h"
#include "support/state_home.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The names in a directory, sorted; none when it does not exist.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(dir, missing))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::string utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A board in a directory of its own, with a state directory of its own.
struct Board {
  test::TempDir dir;
  test::TempDir state;
  test::ScopedEnvironment stateHome{test::stateVariable(), utf8(state.path())};
  fs::path journals() const { return test::journalFolder(state.path()); }
  Bytes databases() const { return test::readFile(dir / "database.cfg"); }
  test::ProgramRun run(const std::vector<std::string>& arguments = {}) const {
    return test::runProgram(dir.path(), arguments);
  }
};

// Text as the program writes it on POSIX systems: Windows ends its lines in
// CR LF.
std::string plain(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string afterFirstLine(const std::string& text) {
  const std::string lines = plain(text);
  return lines.substr(std::min(lines.find('\n'), lines.size() - 1) + 1);
}

const std::vector<std::string> kHostFiles = {"database.cfg", "dbgroup.cfg"};

// Both modes: --undo --dry-run shows what it would put back and writes
// nothing; --undo puts back the bytes from before the run; --undo again
// takes the undo back, so the run's numbers are back. Nothing but the two
// host files is ever in the board's directory.
TEST(Undo, PutsBackEveryNumberTheLastRunChangedAndTwiceGivesTheRunsNumbersBack) {
  struct Case {
    std::vector<std::string> arguments;
    const char* command;
    const char* putBack;  // the lines of the numbers put back
  } cases[] = {
      {{},
       "qwkassign",
       "record 1 (ALPHA): 14 put back to 0\n"
       "record 4 (ZEROED): 0 put back to 3\n"
       "record 5 (DELTA): 13 put back to -4\n"
       "record 6 (EPSILON): 15 put back to 0\n"},
      {{"/N"},
       "qwkassign /N",
       "record 1 (ALPHA): 3 put back to 0\n"
       "record 2 (BETA): 1 put back to 12\n"
       "record 4 (ZEROED): 0 put back to 3\n"
       "record 5 (DELTA): 2 put back to -4\n"
       "record 6 (EPSILON): 4 put back to 0\n"},
  };
  const test::SampleHost host = test::sampleHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Board board;
    test::writeHost(board.dir.path(), host);
    ASSERT_EQ(board.run(c.arguments).exitStatus, 0);
    const Bytes numbered = board.databases();
    ASSERT_NE(numbered, host.databases);
    ASSERT_EQ(names(board.journals()).size(), 1u);

    const std::string lastRun = std::string("The last run on this board: ") + c.command + ", ";
    const std::string putBack = c.putBack;
    const auto count = std::count(putBack.begin(), putBack.end(), '\n');
    std::string wouldPutBack = putBack;
    for (std::size_t at = 0; (at = wouldPutBack.find(" put back", at)) != std::string::npos;
         at += 18)
      wouldPutBack.replace(at, 9, " would be put back");
    auto preview = board.run({"--undo", "--dry-run"});
    EXPECT_EQ(preview.exitStatus, 0) << preview.errors;
    EXPECT_EQ(preview.errors, "");
    EXPECT_TRUE(preview.output.starts_with(lastRun)) << preview.output;
    EXPECT_EQ(afterFirstLine(preview.output),
              wouldPutBack + "Preview only, nothing was written: " + std::to_string(count) +
                  " numbers would be put back, 0 left as they are.\n");
    EXPECT_EQ(board.databases(), numbered);

    auto undo = board.run({"--undo"});
    EXPECT_EQ(undo.exitStatus, 0) << undo.errors;
    EXPECT_EQ(undo.errors, "");
    EXPECT_TRUE(undo.output.starts_with(lastRun)) << undo.output;
    EXPECT_EQ(afterFirstLine(undo.output),
              putBack + std::to_string(count) + " numbers put back, 0 left as they are.\n");
    EXPECT_EQ(board.databases(), host.databases);
    EXPECT_EQ(test::readFile(board.dir / "dbgroup.cfg"), host.groups);

    auto again = board.run({"--undo"});
    EXPECT_EQ(again.exitStatus, 0) << again.errors;
    EXPECT_TRUE(again.output.starts_with("The last run on this board: qwkassign --undo, "))
        << again.output;
    EXPECT_EQ(board.databases(), numbered);
    EXPECT_EQ(names(board.dir.path()), kHostFiles);
    EXPECT_EQ(names(board.journals()).size(), 3u);
  }
}

// The board changed some records after the run: a number of its own (left,
// and named on standard error), a name (the number is still the run's: put
// back, the record named as it is now), a number put back by hand (nothing
// to do), and the file cut short in the middle of a record the run wrote
// (left, and named). Every other record is put back, and the status says
// that some were left.
TEST(Undo, LeavesAndNamesTheRecordsTheBoardChangedSince) {
  const test::SampleHost host = test::sampleHost({{"ETA", 1, 0}, {"THETA", 1, 0}});
  Board board;
  test::writeHost(board.dir.path(), host);
  ASSERT_EQ(board.run({"/N"}).exitStatus, 0);
  Bytes changed = board.databases();
  ASSERT_EQ(test::numberOf(changed, 1), 3);
  ASSERT_EQ(test::numberOf(changed, 8), 6);
  changed = test::withNumber(changed, 1, 17);
  const std::string renamed = "BETA, RENAMED";
  std::copy(renamed.begin(), renamed.end(), changed.begin() + 131 + 40);
  changed = test::withNumber(changed, 5, -4);
  changed.resize(7 * 131 + 100);
  test::writeFile(board.dir / "database.cfg", changed);

  auto undo = board.run({"--undo"});
  EXPECT_EQ(undo.exitStatus, 1);
  EXPECT_EQ(afterFirstLine(undo.output),
            "record 2 (BETA, RENAMED): 1 put back to 12\n"
            "record 4 (ZEROED): 0 put back to 3\n"
            "record 6 (EPSILON): 4 put back to 0\n"
            "record 7 (ETA): 5 put back to 0\n"
            "4 numbers put back, 2 left as they are.\n");
  EXPECT_EQ(
      plain(undo.errors),
      "qwkassign: record 1 (ALPHA): now 17, the run wrote 3; left as it is\n"
      "qwkassign: record 8: no longer whole in database.cfg, the run wrote 6; left as it is\n");
  Bytes expected(host.databases.begin(), host.databases.begin() + 7 * 131 + 100);
  expected = test::withNumber(expected, 1, 17);
  expected = test::withNumber(expected, 8, 6);  // in the part of the record left
  std::copy(renamed.begin(), renamed.end(), expected.begin() + 131 + 40);
  EXPECT_EQ(board.databases(), expected);
}

// With no journal of a run on the board there is nothing to take back: a
// line says so, the status is 1, and nothing is written or created, nor is
// the state directory made. A preview, a listing and a run that changes no
// number keep no journal. Nor is a missing database.cfg created.
TEST(Undo, WithNoJournalSaysSoAndWritesNothing) {
  const test::SampleHost host = test::sampleHost();
  Board board;
  test::writeFile(board.dir / "dbgroup.cfg", host.groups);
  test::writeFile(board.dir / "database.cfg", test::sampleAssigned(host));
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--dry-run"}, {"--dry-run", "/N"}, {"--list"}, {}}) {
    SCOPED_TRACE(arguments.empty() ? "a default run that changes nothing" : arguments.front());
    auto run = board.run(arguments);
    EXPECT_EQ(run.exitStatus, arguments == std::vector<std::string>{"--list"} ? 1 : 0);
    EXPECT_EQ(run.errors, "");
  }
  ASSERT_EQ(board.databases(), test::sampleAssigned(host));
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--undo"}, {"--undo", "--dry-run"}}) {
    SCOPED_TRACE(arguments.back());
    auto undo = board.run(arguments);
    EXPECT_EQ(undo.exitStatus, 1);
    EXPECT_EQ(undo.output, "");
    EXPECT_EQ(plain(undo.errors),
              "qwkassign: no run to undo on this board: no journal of a run on it is in " +
                  utf8(board.journals()) + "; nothing was written\n");
    EXPECT_EQ(board.databases(), test::sampleAssigned(host));
    EXPECT_EQ(names(board.dir.path()), kHostFiles);
    EXPECT_FALSE(fs::exists(board.journals()));
  }

  test::TempDir empty;
  auto undo = test::runProgram(empty.path(), {"--undo"});
  EXPECT_EQ(undo.exitStatus, 53);
  EXPECT_EQ(plain(undo.errors),
            "qwkassign: database.cfg: not found here: run the undo in the board's directory "
            "[error 53]\n");
  EXPECT_TRUE(names(empty.path()).empty());
}

// A board keeps the journals of its last three runs, in three places that
// new runs take in turn; and a board's first journal makes room: of the
// boards that have journals, the one whose last run is the oldest loses
// them, so that 15 others are left.
TEST(Undo, JournalsDoNotPileUp) {
  const test::SampleHost host = test::sampleHost();
  Board board;
  fs::create_directories(board.journals());
  // 16 other boards, the first the one written longest ago.
  const auto now = fs::file_time_type::clock::now();
  for (int i = 1; i <= 16; ++i) {
    const fs::path other = board.journals() / ("board-1-" + std::to_string(i) + "-1.journal");
    test::writeFile(other, {'x'});
    fs::last_write_time(other, now - std::chrono::hours(20 - i));
  }
  test::writeFile(board.journals() / "notes.txt", {'x'});
  test::writeHost(board.dir.path(), host);
  for (int run = 0; run < 7; ++run)
    ASSERT_EQ(
        board
            .run(run % 2 == 0 ? std::vector<std::string>{"/N"} : std::vector<std::string>{"--undo"})
            .exitStatus,
        0);
  std::vector<std::string> mine, others;
  for (const std::string& name : names(board.journals()))
    (name.starts_with("board-1-") ? others : mine).push_back(name);
  ASSERT_EQ(mine.size(), 4u) << ::testing::PrintToString(mine);  // and notes.txt
  EXPECT_TRUE(mine[0].ends_with("-1.journal") && mine[1].ends_with("-2.journal") &&
              mine[2].ends_with("-3.journal"))
      << ::testing::PrintToString(mine);
  EXPECT_EQ(mine[3], "notes.txt");
  EXPECT_EQ(others.size(), 15u);
  EXPECT_FALSE(fs::exists(board.journals() / "board-1-1-1.journal"));
  EXPECT_EQ(board.databases(), test::sampleRenumbered(host));
  // The last run, the seventh, is the one taken back.
  auto undo = board.run({"--undo", "--dry-run"});
  EXPECT_TRUE(undo.output.starts_with("The last run on this board: qwkassign /N, ")) << undo.output;
}

#ifndef _WIN32

// The journal of a board's first run: named by the directory's device and
// inode, in hexadecimal, and its place among the board's three.
fs::path firstJournal(const Board& board) {
  struct stat info {};
  if (::stat(board.dir.path().c_str(), &info) != 0) return {};
  char name[96];
  std::snprintf(name, sizeof name, "board-%llx-%llx-1.journal",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return board.journals() / name;
}

TEST(Undo, TheJournalIsNamedByTheBoardsDirectoryAndTellsWhichRunItWas) {
  Board board;
  test::writeHost(board.dir.path(), test::sampleHost());
  ASSERT_EQ(board.run({"/N"}).exitStatus, 0);
  const Bytes journal = test::readFile(firstJournal(board));
  const std::string text(journal.begin(), journal.end());
  EXPECT_TRUE(text.starts_with("qwkassign journal 1\nboard " + board.dir.path().string() + "\n"))
      << text;
  EXPECT_NE(text.find("\nrun 1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" /N\ndatabase.cfg database.cfg "), std::string::npos) << text;
  EXPECT_TRUE(
      text.ends_with("numbers: record, the number it held, the number the run wrote\n"
                     "2 12 1\n5 -4 2\n4 3 0\n1 0 3\n6 0 4\nend\n"))
      << text;
}

// A run that cannot keep its journal runs as it does with one: the same
// log, numbers and status, and one line on standard error, which says why;
// --undo then finds nothing to undo. It also removes the journals of the
// board's earlier runs, so that --undo never takes an earlier run for the
// last one.
TEST(Undo, ARunThatCannotKeepItsJournalRunsAsBeforeAndSaysSoOnce) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir reference;
  test::writeHost(reference.path(), host);
  const test::ProgramRun expected = test::runProgram(reference.path(), {"/N"});
  ASSERT_EQ(expected.exitStatus, 0);
  ASSERT_EQ(expected.errors, "");

  test::TempDir scratch;
  test::writeFile(scratch / "a-file", {});
  const bool strace = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  // <board>, <state> and <journal> stand for those paths.
  const std::string fullDisk =
      "exec strace -f -qq -o /dev/null -P '<journal>' -e trace=pwrite64 -e "
      "inject=pwrite64:error=ENOSPC ";
  struct Case {
    const char* what;
    std::optional<std::string> xdgStateHome;
    std::optional<std::string> home;
    std::string before;  // the shell's words before the program
    std::string line;    // after "this run cannot be undone: "
  } cases[] = {
      {"no home directory", std::nullopt, std::nullopt, "",
       "there is no state directory to keep its journal in (neither HOME nor XDG_STATE_HOME "
       "names a directory)"},
      {"a file in the state directory's place", (scratch / "a-file").string(), std::nullopt, "",
       "its journal cannot be kept in " + (scratch / "a-file").string() +
           "/qwkassign: Not a directory"},
      {"the state directory inside the board's", std::nullopt, "<board>", "",
       "its journal cannot be kept in <board>/.local/state/qwkassign: it would lie inside the "
       "board's own directory, where nothing but the numbers may be written"},
      {"a read-only file system", "<state>", std::nullopt,
       "exec strace -f -qq -o /dev/null -e trace=mkdir -e inject=mkdir:error=EROFS ",
       "its journal cannot be kept in <state>/qwkassign: Read-only file system"},
      {"a full disk", "<state>", std::nullopt, fullDisk,
       "its journal could not be written in <state>/qwkassign (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.before.empty() && !strace) continue;
    Board board;
    test::writeHost(board.dir.path(), host);
    auto stands = [&](std::string text) {
      for (auto [word, path] : {std::pair<std::string, fs::path>{"<board>", board.dir.path()},
                                {"<state>", board.state.path()},
                                {"<journal>", firstJournal(board)}})
        for (std::size_t at; (at = text.find(word)) != std::string::npos;)
          text.replace(at, word.size(), path.string());
      return text;
    };
    test::ScopedEnvironment xdg(
        "XDG_STATE_HOME", c.xdgStateHome ? stands(*c.xdgStateHome) : std::optional<std::string>());
    test::ScopedEnvironment home("HOME", c.home ? stands(*c.home) : std::optional<std::string>());

    auto run = test::runInShell(board.dir.path(), stands(c.before) + "\"$QWK_PROGRAM\" /N");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(expected.output));
    EXPECT_EQ(run.errors, "qwkassign: this run cannot be undone: " + stands(c.line) + "\n");
    EXPECT_EQ(board.databases(), test::sampleRenumbered(host));
    EXPECT_EQ(names(board.dir.path()), kHostFiles);

    auto undo = board.run({"--undo"});
    EXPECT_EQ(undo.exitStatus, 1) << undo.output;
    EXPECT_EQ(undo.output, "");
    EXPECT_EQ(board.databases(), test::sampleRenumbered(host));
    EXPECT_EQ(names(board.dir.path()), kHostFiles);
  }

  if (!strace) GTEST_SKIP() << "strace cannot trace a program here";
  Board board;
  test::writeHost(board.dir.path(), host);
  ASSERT_EQ(board.run().exitStatus, 0);
  ASSERT_EQ(names(board.journals()).size(), 1u);
  const std::string second = firstJournal(board).string();
  auto run = test::runInShell(
      board.dir.path(),
      "exec strace -f -qq -o /dev/null -P '" + second.substr(0, second.size() - 9) +
          "2.journal' -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC \"$QWK_PROGRAM\" /N");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.errors.find("this run cannot be undone"), std::string::npos) << run.errors;
  EXPECT_TRUE(names(board.journals()).empty());
  auto undo = board.run({"--undo"});
  EXPECT_EQ(undo.exitStatus, 1);
  EXPECT_EQ(undo.errors,
            "qwkassign: no run to undo on this board: no journal of a run on it is in " +
                utf8(board.journals()) + "; nothing was written\n");
  EXPECT_EQ(board.databases(), test::sampleRenumbered(host));
}

// The board changes records while the run is held in the middle of its work
// (its output into a full pipe): a number of its own on a record the run has
// written, and on one it has yet to come to, in each mode, on a board of two
// groups that share an identifier too. --undo leaves every record as it was
// before the run, but those two as the board changed them: the one the run
// came to afterwards holds what the run wrote over the board's number, and
// that is what goes back.
TEST(Undo, AfterTheBoardChangedRecordsDuringTheRunItsNumbersStayAndTheRestGoBack) {
  std::vector<test::Group> groups;
  for (std::uint8_t id = 1; id <= 20; ++id) groups.push_back({'M', id});
  groups.push_back({'M', 7});  // a second turn of identifier 7
  groups.push_back({'M', 255});
  std::vector<test::Database> databases;
  for (int d = 0; d < 8000; ++d)
    databases.push_back({"DB" + std::to_string(d + 1),
                         static_cast<std::uint8_t>(d % 23 == 22 ? 255 : d % 23 % 20 + 1),
                         static_cast<std::int16_t>(d % 3 == 0 ? d % 500 + 1 : 0)});
  const Bytes original = test::databaseFile(databases);
  for (bool renumber : {false, true}) {
    SCOPED_TRACE(renumber ? "/N" : "default");
    Board board;
    test::writeFile(board.dir / "dbgroup.cfg", test::groupFile(groups));
    test::writeFile(board.dir / "database.cfg", original);
    std::map<std::size_t, std::int16_t> changed;  // by record, from 1
    {
      test::BlockedRun run(board.dir.path(),
                           renumber ? std::vector<std::string>{"/N"} : std::vector<std::string>{});
      ASSERT_TRUE(run.waitUntilBlocked());
      Bytes now = board.databases();
      // The first record the run has written, and the last one it has not,
      // of those a run writes.
      std::size_t written = 0, notYet = 0;
      for (std::size_t r = 1; r <= databases.size(); ++r) {
        const bool writes =
            renumber || databases[r - 1].number <= 0 || databases[r - 1].group == 255;
        if (!writes) continue;
        if (written == 0 && test::numberOf(now, r) != test::numberOf(original, r)) written = r;
        if (test::numberOf(now, r) == test::numberOf(original, r)) notYet = r;
      }
      ASSERT_NE(written, 0u) << "the run wrote nothing before it was held";
      ASSERT_NE(notYet, 0u) << "the run wrote everything before it was held";
      for (std::size_t r : {written, notYet}) {
        changed[r] = static_cast<std::int16_t>(30000 + r % 1000);
        now = test::withNumber(now, r, changed[r]);
      }
      // Only the two numbers, written in place as the board would.
      Bytes file = board.databases();
      for (auto [r, number] : changed) file = test::withNumber(file, r, number);
      test::writeFile(board.dir / "database.cfg", file);
      ASSERT_EQ(run.finish().exitStatus, 0);
    }
    auto undo = board.run({"--undo"});
    EXPECT_TRUE(undo.exitStatus == 0 || undo.exitStatus == 1) << undo.errors;
    const Bytes after = board.databases();
    ASSERT_EQ(after.size(), original.size());
    for (std::size_t r = 1; r <= databases.size(); ++r) {
      const std::int16_t expected = changed.count(r) != 0 ? changed[r] : test::numberOf(original, r);
      EXPECT_EQ(test::numberOf(after, r), expected) << "record " << r;
    }
  }
}

// A board larger than the run's index of its records (the first 131,072):
// the members beyond it are journalled chunk by chunk, and all go back.
TEST(Undo, PutsBackTheNumbersOfABoardLargerThanTheRunsIndex) {
  std::vector<test::Database> databases(140000, test::Database{"NONE", 9, 5});
  for (std::size_t d = 0; d < databases.size(); d += 997)
    databases[d] = {"DB" + std::to_string(d + 1), static_cast<std::uint8_t>(d % 2 + 1),
                    static_cast<std::int16_t>(d % 3)};
  const Bytes original = test::databaseFile(databases);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"/N"}}) {
    SCOPED_TRACE(mode.empty() ? "default" : "/N");
    Board board;
    test::writeFile(board.dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 2}}));
    test::writeFile(board.dir / "database.cfg", original);
    ASSERT_EQ(board.run(mode).exitStatus, 0);
    ASSERT_NE(board.databases(), original);
    auto undo = board.run({"--undo"});
    EXPECT_EQ(undo.exitStatus, 0) << undo.errors;
    EXPECT_TRUE(board.databases() == original);
  }
}

// The undo takes the care of a run: a link in database.cfg's place is
// refused, and so is a standard output into it; another run on the board
// keeps it off; and a journal of this directory whose board had another
// path and another database.cfg is another board's. Nothing is written.
TEST(Undo, TakesTheCareOfARun) {
  const test::SampleHost host = test::sampleHost();
  struct Case {
    const char* what;
    int status;
    const char* errors;  // a part of standard error
  } cases[] = {
      {"a link in database.cfg's place", 75, "a symbolic link; name the file itself"},
      {"standard output into database.cfg", 75, "standard output is database.cfg"},
      {"another run holding the board", 70, "another run of qwkassign is numbering this board"},
      {"another board's journal", 1, "is of another board (at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    test::writeHost(board.dir.path(), host);
    ASSERT_EQ(board.run({"/N"}).exitStatus, 0);
    fs::path dir = board.dir.path();
    std::optional<test::BlockedRun> holder;
    std::string script = "exec \"$QWK_PROGRAM\" --undo";
    switch (c.status) {
      case 75:
        if (std::string(c.what).find("link") != std::string::npos) {
          fs::rename(dir / "database.cfg", dir / "real.cfg");
          fs::create_symlink("real.cfg", dir / "database.cfg");
        } else {
          script += " >> database.cfg";
        }
        break;
      case 70: {
        // A run held in the middle of a large board's walk.
        std::vector<test::Database> many(8000, test::Database{"MANY", 1, 0});
        test::writeFile(dir / "database.cfg", test::databaseFile(many));
        test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
        holder.emplace(dir, std::vector<std::string>{"/N"});
        ASSERT_TRUE(holder->waitUntilBlocked());
        break;
      }
      default:
        // The same directory, as one made where a board was removed may be
        // given its identity, at another path, and holding another file.
        dir = dir.string() + "-moved";
        fs::rename(board.dir.path(), dir);
        fs::copy_file(dir / "database.cfg", dir / "copy.cfg");
        fs::rename(dir / "copy.cfg", dir / "database.cfg");
        break;
    }
    const Bytes before = test::readFile(dir / "database.cfg");
    auto undo = test::runInShell(dir, script);
    if (c.status == 1) fs::rename(dir, board.dir.path());
    EXPECT_EQ(undo.exitStatus, c.status) << undo.errors;
    EXPECT_NE(undo.errors.find(c.errors), std::string::npos) << undo.errors;
    if (holder) {
      holder->finish();
      continue;
    }
    EXPECT_EQ(test::readFile((c.status == 1 ? board.dir.path() : dir) / "database.cfg"), before);
  }
}

// A run whose journal would pass its largest size (1 MiB) runs on without
// it, says that it cannot be undone, and leaves no journal to take back.
TEST(Undo, ARunWhoseJournalWouldBeTooLargeCannotBeUndone) {
  const std::vector<test::Database> databases(120000, test::Database{"ZERO", 255, 5});
  Board board;
  test::writeFile(board.dir / "dbgroup.cfg", test::groupFile({{'M', 255}}));
  test::writeFile(board.dir / "database.cfg", test::databaseFile(databases));
  auto run = board.run();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(plain(run.errors),
            "qwkassign: this run cannot be undone: its journal would be larger than 1 MiB, about "
            "70,000 numbers\n");
  EXPECT_EQ(test::numberOf(board.databases(), databases.size()), 0);
  EXPECT_TRUE(names(board.journals()).empty());
  EXPECT_EQ(board.run({"--undo"}).exitStatus, 1);
}

// An undo that fails part way (the disk fails at its third number) keeps
// what it put back and no journal of its own, so the next undo puts back
// the rest.
TEST(Undo, AfterAnUndoThatFailedTheNextPutsBackTheRest) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace cannot trace a program here";
  const test::SampleHost host = test::sampleHost();
  Board board;
  test::writeHost(board.dir.path(), host);
  ASSERT_EQ(board.run({"/N"}).exitStatus, 0);
  auto failed = test::runInShell(board.dir.path(),
                                 "exec strace -f -qq -o /dev/null -P \"$PWD/database.cfg\" -e "
                                 "trace=pwrite64 -e inject=pwrite64:error=EIO:when=3 "
                                 "\"$QWK_PROGRAM\" --undo");
  EXPECT_EQ(failed.exitStatus, 57);
  EXPECT_NE(failed.errors.find("record 4: cannot write: Input/output error [error 57]"),
            std::string::npos)
      << failed.errors;
  Bytes partly = test::sampleRenumbered(host);
  partly = test::withNumber(partly, 1, 0);
  partly = test::withNumber(partly, 2, 12);
  EXPECT_EQ(board.databases(), partly);
  EXPECT_EQ(names(board.journals()).size(), 1u);

  auto rest = board.run({"--undo"});
  EXPECT_EQ(rest.exitStatus, 0) << rest.errors;
  EXPECT_TRUE(rest.output.ends_with("3 numbers put back, 0 left as they are.\n")) << rest.output;
  EXPECT_EQ(board.databases(), host.databases);
}

#endif

}  // namespace
}  // namespace qwk
