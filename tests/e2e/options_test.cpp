// The options beyond the DOS command line, with the built program: help,
// version and a mistyped option touch nothing at all; a preview goes
// through the run exactly as the real one and writes nothing.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/sample_host.h"
#include "support/report_line.h"
#include "support/dir_snapshot.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Two groups share identifier 1 and one has identifier 2, so the members of
// group 1 are visited twice; some members hold a number already.
void writeSharedIdentifiers(const fs::path& dir) {
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 2}, {'M', 1}, {'M', 255}}));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0},
                                                            {"TWO", 1, 4},
                                                            {"THREE", 2, 0},
                                                            {"FOUR", 1, 3},
                                                            {"NIL", 255, 0},
                                                            {"OUT", 9, 7},
                                                            {"FIVE", 2, 2}}));
}

// dbgroup.cfg and database.cfg as two names of one file: the number written
// into database record 98 lands on group record 101's kind and identifier
// bytes, and when it is 77 ('M') that group becomes a numbered group of
// identifier 0, whose members the run then numbers too.
void writeOneFileForBoth(const fs::path& dir) {
  Bytes file(128 * 101, 0);
  file[0] = 'M';
  file[1] = 1;
  // 76 members of group 1, the last of them record 98: 2 to 77 by default.
  for (std::size_t d = 1; d <= 75; ++d) file[131 * (d - 1) + 74] = 1;
  file[131 * 97 + 74] = 1;
  test::writeFile(dir / "dbgroup.cfg", file);
  fs::create_hard_link(dir / "dbgroup.cfg", dir / "database.cfg");
}

void writeSmallHost(const fs::path& dir) {
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 255}}));
  test::writeFile(dir / "database.cfg",
                  test::databaseFile({{"ONE", 1, 0}, {"TWO", 1, 4}, {"NIL", 255, 3}}));
}

// QWK_VERSION: the project's version, from the build.
constexpr const char* kVersionText = "qwkassign " QWK_VERSION
                                     "\n"
                                     "Copyright (c) 2026 the qwkassign developers\n"
                                     "Free software under the MIT licence.\n";

TEST(Options, HelpVersionAndUnknownOptionsTouchNothing) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* output;  // the start of standard output
    const char* errors;  // the whole of standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: qwkassign [/N] [--dry-run]\n", ""},
      {{"-h"}, 0, "Usage: qwkassign", ""},
      {{"-?"}, 0, "Usage: qwkassign", ""},
      {{"/?"}, 0, "Usage: qwkassign", ""},
      {{"/N", "--help", "--bogus"}, 0, "Usage: qwkassign", ""},
      {{"--version"}, 0, kVersionText, ""},
      {{"--dryrun"},
       2,
       "",
       "qwkassign: unknown option '--dryrun'; did you mean --dry-run? qwkassign --help lists "
       "the options\n"},
      {{"--bogus"},
       2,
       "",
       "qwkassign: unknown option '--bogus'; qwkassign --help lists the options\n"},
      {{"/N", "--new\x1b[2J"},
       2,
       "",
       "qwkassign: unknown option '--new?[2J'; qwkassign --help lists the options\n"},
      {{"\u2014dry-run"},
       2,
       "",
       "qwkassign: unknown option '\u2014dry-run'; did you mean --dry-run? qwkassign --help "
       "lists the options\n"},
      {{"/N", "-list"},
       2,
       "",
       "qwkassign: unknown option '-list'; did you mean --list? qwkassign --help lists the "
       "options\n"},
      // Two modes at once: the listing runs nothing that a preview could show.
      {{"--list", "--dry-run"},
       2,
       "",
       "qwkassign: --list and --dry-run cannot be given together; qwkassign --help lists the "
       "options\n"},
      {{"--dry-run", "/N", "--list"},
       2,
       "",
       "qwkassign: --list and --dry-run cannot be given together; qwkassign --help lists the "
       "options\n"},
      {{"--undo", "--list"},
       2,
       "",
       "qwkassign: --list and --undo cannot be given together; qwkassign --help lists the "
       "options\n"},
  };
  for (const Case& c : cases) {
    for (bool host : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << c.arguments.back() << (host ? " in a host" : " in an empty directory"));
      test::TempDir dir;
      if (host) writeSmallHost(dir.path());
      auto before = test::snapshot(dir.path());
      auto run = test::runProgram(dir.path(), c.arguments);
      EXPECT_EQ(run.exitStatus, c.status);
      EXPECT_TRUE(run.output.starts_with(c.output)) << run.output;
      if (c.status != 0) {
        EXPECT_EQ(run.output, "");
      }
      EXPECT_EQ(run.errors, c.errors);
      EXPECT_EQ(test::snapshot(dir.path()), before);
    }
  }
  // The usage text ends by pointing to the installed manual.
  EXPECT_TRUE(test::runProgram(fs::temp_directory_path(), {"--help"})
                  .output.ends_with("--dry-run. The manual: man qwkassign.\n"));
  EXPECT_EQ(test::runProgram(fs::temp_directory_path(), {"--version"}).output.size(),
            std::string(kVersionText).size());
}

// Beside /N, the usage text and the manual warn what it does to the board's
// users.
TEST(Options, TheUsageTextAndTheManualWarnWhatSlashNDoesToTheUsers) {
  // The text from `from` up to the next `to`, its lines joined.
  auto entry = [](const std::string& text, const std::string& from, const std::string& to) {
    auto start = text.find(from);
    if (start == std::string::npos) return std::string();
    std::string found = text.substr(start, text.find(to, start + 1) - start);
    std::replace(found.begin(), found.end(), '\n', ' ');
    return found;
  };
  const std::string usage = test::runProgram(fs::temp_directory_path(), {"--help"}).output;
  std::ifstream manualFile(fs::path(QWK_DOCS_DIR) / "qwkassign.1");
  const std::string manual{std::istreambuf_iterator<char>(manualFile), {}};
  for (const std::string& text :
       {entry(usage, "\n  /N ", "\n  --"), entry(manual, "\n.B /N\n", "\n.TP")}) {
    EXPECT_NE(text.find("offline readers"), std::string::npos) << text;
    EXPECT_NE(text.find("wrong conference"), std::string::npos) << text;
  }
}

// Every argument a person would read as an attempt at one of the options is
// refused before any file is opened, whatever its case, its run of dashes
// and slashes (pasted ones too), a blank or a CR around it, or a slip of one
// letter; so is the name alone. Every other tail, and every argument after
// "--", keeps the DOS rule: the run's files, log and status are those of
// the plain run of the mode its "/N" selects.
TEST(Options, AnAttemptAtAnOptionIsRefusedAndEveryOtherTailIsReadAsOnDos) {
  struct Attempt {
    std::string argument;
    const char* meant;
  } attempts[] = {
      {"/dry-run", "--dry-run"},
      {"/DRY-RUN", "--dry-run"},
      {"/list", "--list"},
      {"/LIST", "--list"},
      {"/help", "--help"},
      {"/version", "--version"},
      {"/preview", "--dry-run"},
      {"list", "--list"},
      {"dry-run", "--dry-run"},
      {"help", "--help"},
      {"version", "--version"},
      {"Dry_Run", "--dry-run"},
      {"PREVIEW", "--dry-run"},
      {"dryrun", "--dry-run"},
      {"-dryrun", "--dry-run"},
      {"-dry_run", "--dry-run"},
      {"--dryrun", "--dry-run"},
      {"--HELP", "--help"},
      {"-H", "--help"},
      {"/h", "--help"},
      {"/H", "--help"},
      {"-v", "--version"},
      {"-V", "--version"},
      {"/-list", "--list"},
      // Blanks around it, and the CR a CR LF batch file leaves on its last
      // argument.
      {"-list ", "--list"},
      {"  -list", "--list"},
      {"-h\r", "--help"},
      {"/?\r", "--help"},
      {"-?\r", "--help"},
      {"-list \r", "--list"},
      {"\t--version\r", "--version"},
      {"-h ", "--help"},
      {"--dry-run\r", "--dry-run"},
      // Runs of dashes: hyphens, U+2010 to U+2015, the minus sign, the small
      // and the fullwidth hyphen-minus.
      {"-\u2013list", "--list"},
      {"\u2013-list", "--list"},
      {"\u2014\u2014\u2014list", "--list"},
      {"\uFF0Dlist", "--list"},
      {"\uFE63help", "--help"},
      {"\u2212version", "--version"},
      {"\u2010dry-run", "--dry-run"},
      {"\u2011\u2012LIST", "--list"},
      {"\u2015dry-run", "--dry-run"},
      {"\u2014dryrun", "--dry-run"},
      // One letter added, dropped, changed, or two neighbours swapped.
      {"-lsit", "--list"},
      {"--lsit", "--list"},
      {"-dry-rn", "--dry-run"},
      {"/verison", "--version"},
      {"-helpp", "--help"},
      {"/lst", "--list"},
      {"-lisp", "--list"},
      {"-preveiw", "--dry-run"},
      {"\u2014dryrn", "--dry-run"},
      {"-dryrunn", "--dry-run"},
      {"-dry run", "--dry-run"},
      {"/hlep", "--help"},
      {"-dry\u2013run", "--dry-run"},
      {"-l\u00EFst", "--list"},
      {"/h\u00E9lp", "--help"},
      {"/undo", "--undo"},
      {"-undo", "--undo"},
      {"undo", "--undo"},
      {"UNDO", "--undo"},
      {"-udno", "--undo"},
      {"--undoo", "--undo"},
      {"\u2014undo", "--undo"},
  };
  struct Tail {
    std::vector<std::string> arguments;
    bool renumbers;  // the tail holds "/N"
  } tails[] = {
      {{"/N"}, true},
      {{"/n"}, true},
      {{"/NOW"}, true},
      {{"/new"}, true},
      {{"-N"}, false},
      {{"-n"}, false},
      {{"N"}, false},
      {{"n"}, false},
      {{"/"}, false},
      {{"//N"}, true},
      {{"x/Ny"}, true},
      {{"ab/"}, false},
      {{"n/"}, false},
      {{"/ N"}, false},
      {{"/", "N"}, false},
      {{"-x", "/N"}, true},
      {{"-x /N"}, true},
      {{"-n", "/x"}, false},
      {{"X /N"}, true},
      {{"foo bar"}, false},
      {{"foo", "bar"}, false},
      {{"-listing"}, false},
      {{"/L"}, false},
      {{"-l"}, false},
      {{"/nodes"}, true},
      {{"/srv/bbs/nodes"}, true},
      {{"lsit"}, false},
      {{"udno"}, false},
      {{"-undone"}, false},
      {{"/undone"}, false},
      {{"-\u2013"}, false},
      {{"\u2014N"}, false},
      {{"/N\u2013list"}, true},
      // A CR before the end of the tail ends it, as on DOS.
      {{"x\r", "/N"}, false},
      {{"a\rb/N"}, false},
      {{"/N\r", "x"}, true},
      {{"-list\rx", "/N"}, false},
      {{"/N\r-list"}, true},
      // After "--" every argument is read as on DOS.
      {{"--", "--dry-run"}, false},
      {{"--", "--help", "/N"}, true},
      {{"--", "/dry-run", "/N"}, true},
      {{"--", "-list"}, false},
      {{"--", "-v"}, false},
  };

  const test::SampleHost sample = test::sampleHost();
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(::testing::PrintToString(attempt.argument));
    // A control character shows as '?'.
    std::string shown = attempt.argument;
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\t'; }, '?');
    const std::string refusal = "qwkassign: unknown option '" + shown + "'; did you mean " +
                                attempt.meant + "? qwkassign --help lists the options\n";
    // Alone in an empty directory, where a run would create both files, and
    // before "/N" in a host, which a run would renumber.
    for (bool host : {false, true}) {
      test::TempDir dir;
      if (host) test::writeHost(dir.path(), sample);
      auto before = test::snapshot(dir.path());
      std::vector<std::string> arguments = {attempt.argument};
      if (host) arguments.push_back("/N");
      auto run = test::runProgram(dir.path(), arguments);
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors, refusal);
      EXPECT_EQ(test::snapshot(dir.path()), before);
    }
  }

  // The plain runs of both modes, which each tail must match.
  std::map<bool, test::ProgramRun> plain;
  std::map<bool, Bytes> numbered;
  for (bool renumbers : {false, true}) {
    test::TempDir dir;
    test::writeHost(dir.path(), sample);
    plain[renumbers] = test::runProgram(
        dir.path(), renumbers ? std::vector<std::string>{"/N"} : std::vector<std::string>{});
    numbered[renumbers] = test::readFile(dir / "database.cfg");
  }
  ASSERT_NE(numbered[false], numbered[true]);
  for (const Tail& tail : tails) {
    SCOPED_TRACE(::testing::PrintToString(tail.arguments));
    test::TempDir dir;
    test::writeHost(dir.path(), sample);
    auto run = test::runProgram(dir.path(), tail.arguments);
    const test::ProgramRun& expected = plain[tail.renumbers];
    EXPECT_EQ(run.exitStatus, expected.exitStatus);
    EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(expected.output));
    EXPECT_EQ(run.errors, expected.errors);
    EXPECT_EQ(test::readFile(dir / "database.cfg"), numbered[tail.renumbers]);
    EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), sample.groups);
  }
}

// Text that cannot be written, into a real full device or appended to a file
// already past the file-size limit: never a silent success and never a
// signal, one line that says why, and the host stays as it was.
TEST(Options, TheirTextThatCannotBeWrittenEndsWithStatus57) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  writeSmallHost(dir.path());
  // A limit of one block of 512 bytes (as /bin/sh counts): standard error, a
  // new file, stays within it.
  test::writeFile(dir / "past-limit.txt", Bytes(1024, 'x'));
  auto before = test::snapshot(dir.path());
  struct Target {
    const char* prelude;
    const char* redirection;
    const char* why;
  } targets[] = {
      {"", ">/dev/full", "No space left on device"},
      {"ulimit -f 1; ", ">>past-limit.txt", "File too large"},
  };
  struct Option {
    const char* option;
    const char* what;
  } options[] = {
      {"--help", "the usage text"},
      {"--version", "the version"},
      {"--list", "the listing"},
  };
  for (const Target& target : targets) {
    for (const Option& option : options) {
      SCOPED_TRACE(std::string(option.option) + " " + target.redirection);
      auto run =
          test::runInShell(dir.path(), std::string(target.prelude) + "exec \"$QWK_PROGRAM\" " +
                                           option.option + " " + target.redirection);
      EXPECT_EQ(run.exitStatus, 57);
      EXPECT_EQ(run.errors, std::string("qwkassign: standard output: cannot write ") + option.what +
                                ": " + target.why + " [error 57]\n");
    }
  }
  EXPECT_EQ(test::snapshot(dir.path()), before);
}

// ---- the listing ---------------------------------------------------------------

TEST(Listing, ReportsFromTheCommandLineAndWritesNothing) {
  test::TempDir dir;
  // Two members sharing a number, and a name that would clear the screen.
  test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
  test::writeFile(dir / "database.cfg",
                  test::databaseFile({{"ONE", 1, 5}, {"TWO\x1b[2J", 1, 5}, {"NEW", 1, 0}}));
  auto before = test::snapshot(dir.path());
  auto run = test::runProgram(dir.path(), {"--list"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("duplicate number: member records 1 (ONE) and 2 (TWO"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("[2J) both have QWK number 5"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("number as 6"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "a byte of a name acted as a control";
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(test::snapshot(dir.path()), before);

  // "/N" anywhere, as for a run: the forecast of a renumbering run.
  run = test::runProgram(dir.path(), {"x/ny", "--list"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.find("QWK  Run with /N\n") != std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  number as 3\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("A run with /N hands out: 1 to 3 (3 numbers)\n"), std::string::npos);
  EXPECT_EQ(test::snapshot(dir.path()), before);

  // Nothing to list: nothing created, and the reason on standard error.
  test::TempDir empty;
  run = test::runProgram(empty.path(), {"--list"});
  EXPECT_EQ(run.exitStatus, 53);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("qwkassign: dbgroup.cfg: cannot open for reading"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

// ---- the preview -------------------------------------------------------------

struct Host {
  const char* what;
  std::vector<std::string> arguments;
  void (*make)(const fs::path& dir);
};

// A child process holds a file with an exclusive flock for as long as the
// object lives.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    char byte = 0;
    held_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~HeldFile() {
    if (child_ > 0) {
      (void)!::write(release_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(release_[0]);
    ::close(release_[1]);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return held_; }

 private:
  pid_t child_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

const Host kHosts[] = {
    {"a small host", {}, writeSmallHost},
    {"a small host renumbered", {"/N"}, writeSmallHost},
    {"two numbered groups sharing an identifier",
     {},
     [](const fs::path& dir) {
       // Every member of group 1 is visited twice: the second walk must see
       // the numbers the first one gave.
       test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'x', 2}, {'M', 1}}));
       test::writeFile(dir / "database.cfg",
                       test::databaseFile({{"A", 1, 0}, {"B", 2, 0}, {"C", 1, 0}}));
     }},
    {"the same, renumbered",
     {"/N"},
     [](const fs::path& dir) {
       test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 1}}));
       test::writeFile(dir / "database.cfg", test::databaseFile({{"A", 1, 0}, {"C", 1, 9}}));
     }},
    {"Overflow",
     {},
     [](const fs::path& dir) {
       test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
       test::writeFile(dir / "database.cfg",
                       test::databaseFile({{"TOP", 1, 32766}, {"NEXT", 1, 0}, {"OVER", 1, 0}}));
     }},
    {"no database file",
     {},
     [](const fs::path& dir) {
       test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
     }},
    {"no host files", {"/N"}, [](const fs::path&) {}},
    {"a read-only group file",
     {},
     [](const fs::path& dir) {
       writeSmallHost(dir);
       fs::permissions(dir / "dbgroup.cfg", fs::perms::owner_read);
     }},
    {"a directory in the database file's place",
     {},
     [](const fs::path& dir) {
       test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
       fs::create_directory(dir / "database.cfg");
     }},
    {"numbered groups sharing identifiers, some members numbered", {}, writeSharedIdentifiers},
    {"the same, renumbered", {"/N"}, writeSharedIdentifiers},
    {"both names leading to one file", {}, writeOneFileForBoth},
    {"the same, renumbered", {"/N"}, writeOneFileForBoth},
};

// What a look at the files after the real run says the closing line must
// count: the records whose number it changed to a new one above 0, and,
// where the groups stay as they were, every member record once.
struct Counted {
  long numbered = 0;
  long members = -1;  // unknown
};

Counted countFromFiles(const fs::path& before, const fs::path& after) {
  Counted counted;
  if (!fs::exists(before / "dbgroup.cfg") || !fs::exists(before / "database.cfg")) {
    counted.members = 0;  // the run made what was missing, empty
    return counted;
  }
  const Bytes was = test::readFile(before / "database.cfg");
  const Bytes is = test::readFile(after / "database.cfg");
  for (std::size_t n = 1; n * 131 <= is.size(); ++n)
    if (test::numberOf(is, n) > 0 && test::numberOf(is, n) != test::numberOf(was, n))
      ++counted.numbered;
  if (fs::equivalent(before / "dbgroup.cfg", before / "database.cfg")) return counted;
  const Bytes groups = test::readFile(before / "dbgroup.cfg");
  counted.members = 0;
  for (std::size_t d = 0; d + 131 <= was.size(); d += 131) {
    bool member = false;
    for (std::size_t g = 0; g + 128 <= groups.size(); g += 128)
      member = member || (groups[g] == 'M' && groups[g + 1] == was[d + 74]);
    counted.members += member;
  }
  return counted;
}

// The numbers of the closing line "... number N database(s), keep K and give 0 to Z...".
std::vector<long> closingCounts(const std::string& closing) {
  std::vector<long> counts;
  for (const char* word : {"would number ", ", keep ", " and give 0 to "}) {
    auto at = closing.find(word);
    if (at == std::string::npos) return {};
    counts.push_back(std::stol(closing.substr(at + std::string_view(word).size())));
  }
  return counts;
}

TEST(Preview, ShowsTheRealRunsLogAndWritesNothing) {
  for (const Host& host : kHosts) {
    SCOPED_TRACE(host.what);
    test::TempDir real;
    test::TempDir preview;
    host.make(real.path());
    host.make(preview.path());
    auto before = test::snapshot(preview.path());

    auto realRun = test::runProgram(real.path(), host.arguments);
    std::vector<std::string> arguments = host.arguments;
    arguments.insert(arguments.begin(), "--dry-run");
    auto previewRun = test::runProgram(preview.path(), arguments);

    EXPECT_EQ(previewRun.exitStatus, realRun.exitStatus);
    std::string previewLog = test::maskDateAndTime(previewRun.output);
    std::string realLog = test::maskDateAndTime(realRun.output);
    ASSERT_TRUE(previewLog.starts_with(realLog)) << previewLog;
    std::string closing = previewLog.substr(realLog.size());
    EXPECT_TRUE(closing.starts_with("Preview only, nothing was written: a real run would number "))
        << closing;
    EXPECT_TRUE(closing.ends_with(".\r\n")) << closing;
    EXPECT_EQ(std::count(closing.begin(), closing.end(), '\n'), 1) << closing;
    EXPECT_EQ(test::snapshot(preview.path()), before);

    // The closing line counts what the real run did to the file.
    if (realRun.exitStatus != 0) continue;
    test::TempDir untouched;
    host.make(untouched.path());
    const Counted counted = countFromFiles(untouched.path(), real.path());
    const std::vector<long> counts = closingCounts(closing);
    ASSERT_EQ(counts.size(), 3u) << closing;
    EXPECT_EQ(counts[0], counted.numbered) << closing;
    if (counted.members >= 0) {
      EXPECT_EQ(counts[0] + counts[1] + counts[2], counted.members) << closing;
    }
  }
}

TEST(Preview, ItsClosingLineCountsWhatTheRealRunWouldDo) {
  struct Case {
    std::vector<std::string> arguments;
    void (*make)(const fs::path& dir);
    const char* closing;
  } cases[] = {
      {{"--dry-run"},
       writeSmallHost,
       "Preview only, nothing was written: a real run would number 1 database, keep 1 and give 0 "
       "to 1.\r\n"},
      {{"/n", "--dry-run"},
       writeSmallHost,
       "Preview only, nothing was written: a real run would number 2 databases, keep 0 and give 0 "
       "to 1.\r\n"},
      {{"--dry-run"},
       [](const fs::path&) {},
       "Preview only, nothing was written: a real run would number 0 databases, keep 0 and give 0 "
       "to 0, and would create dbgroup.cfg and database.cfg empty.\r\n"},
      // Each database once, however many groups share its identifier: ONE
      // is numbered in the first turn and kept in the second, TWO kept in
      // both.
      {{"--dry-run"},
       [](const fs::path& dir) {
         test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 1}}));
         test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}, {"TWO", 1, 6}}));
       },
       "Preview only, nothing was written: a real run would number 1 database, keep 1 and give 0 "
       "to 0.\r\n"},
      // Renumbered in both turns, 1 and 2 and then 3 and 4: each ends with
      // the number it had, so none is changed.
      {{"/N", "--dry-run"},
       [](const fs::path& dir) {
         test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 1}}));
         test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 3}, {"TWO", 1, 4}}));
       },
       "Preview only, nothing was written: a real run would number 0 databases, keep 2 and give 0 "
       "to 0.\r\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    c.make(dir.path());
    auto run = test::runProgram(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.output.ends_with(c.closing)) << run.output;
  }
}

TEST(Preview, MeetsAFileHeldByAnotherProgramAsTheRealRunDoes) {
  test::TempDir dir;
  writeSmallHost(dir.path());
  HeldFile held(dir / "database.cfg");
  ASSERT_TRUE(held.held());
  auto before = test::snapshot(dir.path());
  auto run = test::runProgram(dir.path(), {"--dry-run"});
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_NE(run.output.find("\r\n" + test::reportLine("Permission denied", "0071") +
                            "\r\n"
                            "Preview only, nothing was written"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(test::snapshot(dir.path()), before);
}

// A watcher of the host's directory sees a real run close a file it wrote,
// and sees nothing of a preview: the preview opens the files for reading.
TEST(Preview, OpensTheHostFilesForReadingAndCreatesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    bool watcherSees;
  } cases[] = {{{}, true}, {{"--dry-run"}, false}, {{"/N", "--dry-run"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "a real run" : c.arguments.front());
    test::TempDir dir;
    writeSmallHost(dir.path());
    int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(
        ::inotify_add_watch(watcher, dir.path().c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE), 0);
    auto run = test::runProgram(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, 0);
    alignas(inotify_event) char events[4096];
    EXPECT_EQ(::read(watcher, events, sizeof events) > 0, c.watcherSees);
    ::close(watcher);
  }
}

// ---- the listing beside the preview and the run -------------------------------

// The totals of a listing: "(N to number, K kept, Z set to 0[, U not reached])".
std::vector<long> listedCounts(const std::string& listing) {
  std::smatch match;
  static const std::regex totals(
      R"(\((\d+) to number, (\d+) kept, (\d+) set to 0(, (\d+) not reached)?\))");
  if (!std::regex_search(listing, match, totals)) return {};
  return {std::stol(match[1]), std::stol(match[2]), std::stol(match[3]),
          match[5].matched ? std::stol(match[5]) : 0L};
}

// Boards on which the listing's totals once said otherwise than the
// preview's closing line and the run: /N on a board that /N numbered (each
// member is given the number it holds, so it keeps it); two groups sharing
// an identifier whose second turn overflows at the last member, which the
// first turn has numbered; both names leading to one file, where the
// numbers written make new numbered groups.
TEST(ListingAndPreview, CountWhatTheRealRunDoes) {
  const Host cases[] = {
      {"a board /N has numbered, renumbered",
       {"/N"},
       [](const fs::path& dir) {
         test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 255}}));
         std::vector<test::Database> databases;
         for (std::int16_t n = 1; n <= 7; ++n) databases.push_back({"D" + std::to_string(n), 1, n});
         databases.push_back({"Z1", 255, 0});
         databases.push_back({"Z2", 255, 0});
         test::writeFile(dir / "database.cfg", test::databaseFile(databases));
       }},
      {"16384 members of two groups sharing an identifier, renumbered",
       {"/N"},
       [](const fs::path& dir) {
         test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 1}}));
         test::writeFile(dir / "database.cfg",
                         test::databaseFile(std::vector<test::Database>(16384, {"M", 1, 0})));
       }},
      {"both names leading to one file", {}, writeOneFileForBoth},
  };
  for (const Host& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    c.make(dir.path());
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--list");
    const std::vector<long> listed = listedCounts(test::runProgram(dir.path(), arguments).output);
    arguments.front() = "--dry-run";
    const auto preview = test::runProgram(dir.path(), arguments);
    const std::vector<long> previewed =
        closingCounts(preview.output.substr(preview.output.rfind("Preview only")));
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_EQ(previewed.size(), 3u) << preview.output;
    EXPECT_EQ(std::vector<long>(listed.begin(), listed.begin() + 3), previewed);

    test::TempDir untouched;
    c.make(untouched.path());
    auto real = test::runProgram(dir.path(), c.arguments);
    EXPECT_EQ(real.exitStatus, preview.exitStatus);
    const Counted counted = countFromFiles(untouched.path(), dir.path());
    EXPECT_EQ(listed[0], counted.numbered);
    if (counted.members >= 0) {
      EXPECT_EQ(listed[0] + listed[1] + listed[2] + listed[3], counted.members);
    }
  }
}

}  // namespace
}  // namespace qwk
