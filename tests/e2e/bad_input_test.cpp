// The built program on host directories that are wrong in every way a disk
// can be wrong: files of awkward lengths, bytes of every value in names and
// paths, something else in a host file's place, a read-only file system.
// Each run ends with a clear report and status, or normally, and nothing it
// should not touch changes.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/host_files.h"
#include "support/report_line.h"
#include "support/dir_snapshot.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Database;
using test::Group;

const std::vector<std::vector<std::string>> kModes = {{}, {"/N"}};

std::string modeName(const std::vector<std::string>& arguments) {
  return arguments.empty() ? "default" : arguments.front();
}

Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// ---- awkward lengths --------------------------------------------------------

// Streams of records cut at any length: wherever a cut falls, the partial
// record left would do something if it were read. A partial group is of kind
// M (with id 9, or with a missing id that would read as 0), a partial
// database is a member without a number.
const Bytes kGroupStream = test::groupFile({{'M', 1}, {'M', 9}, {'M', 255}, {'M', 9}, {'M', 0}});
const Bytes kDatabaseStream = test::databaseFile({{"ONE", 1, 0},
                                                  {"NINE", 9, 0},
                                                  {"NUL", 0, 0},
                                                  {"ZERO", 255, 7},
                                                  {"NINE2", 9, 4},
                                                  {"ONE2", 1, 0},
                                                  {"NUL2", 0, 0}});

// The same run on the whole records alone: the partial ones must change
// nothing, neither the log nor any byte.
TEST(AwkwardLengths, APartialLastRecordIsNeitherReadNorWritten) {
  const std::size_t groupLengths[] = {0, 1, 127, 128, 129, 2 * 128 + 2, 3 * 128 - 1, 4 * 128 + 1};
  const std::size_t databaseLengths[] = {0,   1,   74,          75,          130,
                                         131, 132, 5 * 131 - 1, 5 * 131 + 1, 6 * 131 + 94};
  for (const auto& mode : kModes) {
    for (std::size_t groupLength : groupLengths) {
      for (std::size_t databaseLength : databaseLengths) {
        SCOPED_TRACE(::testing::Message() << modeName(mode) << ", dbgroup.cfg " << groupLength
                                          << " bytes, database.cfg " << databaseLength);
        const Bytes groups = prefix(kGroupStream, groupLength);
        const Bytes databases = prefix(kDatabaseStream, databaseLength);
        test::TempDir whole;
        test::writeFile(whole / "dbgroup.cfg", prefix(groups, groupLength / 128 * 128));
        test::writeFile(whole / "database.cfg", prefix(databases, databaseLength / 131 * 131));
        auto expected = test::runProgram(whole.path(), mode);
        ASSERT_EQ(expected.exitStatus, 0);

        test::TempDir dir;
        test::writeFile(dir / "dbgroup.cfg", groups);
        test::writeFile(dir / "database.cfg", databases);
        auto run = test::runProgram(dir.path(), mode);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(test::maskDateAndTime(run.output), test::maskDateAndTime(expected.output));
        EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
        Bytes expectedDatabases = test::readFile(whole / "database.cfg");
        expectedDatabases.insert(
            expectedDatabases.end(),
            databases.begin() + static_cast<std::ptrdiff_t>(expectedDatabases.size()),
            databases.end());
        EXPECT_EQ(test::readFile(dir / "database.cfg"), expectedDatabases);
      }
    }
  }
}

// ---- bytes of every value ---------------------------------------------------

// Every byte value in the names, the host data and the group ids, in a host
// directory whose own name is made of control bytes and bytes above 127.
TEST(OddBytes, EveryByteValueIsCarriedThroughAndOnlyNumbersChange) {
  test::TempDir top;
  const std::string folder = "\x01\x02\x1b[7m\t\x7f\x80\x9b\xc3\xff host \r\n";
  const fs::path dir = top / folder;
  fs::create_directory(dir);

  std::vector<Database> databases;
  for (int n = 0; n < 8; ++n) {
    std::string name;
    for (int i = 0; i < 32; ++i) name += static_cast<char>(n * 32 + i);
    databases.push_back({name, static_cast<std::uint8_t>(n % 2 == 0 ? 0 : 255), 0});
  }
  databases.push_back({"BLANK ID", 0x20, 0});  // a group id that is a blank
  const Bytes groups = test::groupFile({{'M', 0}, {'\xff', 0x20}, {'M', 255}, {'\0', 0}});
  const Bytes original = test::databaseFile(databases);

  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::int16_t> numbers;
  } cases[] = {
      // Group 0 first, then the zero group; group 0x20 has kind 0xFF and
      // takes no part.
      {{}, {2, 0, 3, 0, 4, 0, 5, 0, 0}},
      {{"/N"}, {1, 0, 2, 0, 3, 0, 4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(modeName(c.arguments));
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", original);
    auto run = test::runProgram(dir, c.arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    Bytes expected = original;
    for (std::size_t n = 0; n < c.numbers.size(); ++n)
      expected = test::withNumber(expected, n + 1, c.numbers[n]);
    EXPECT_EQ(test::readFile(dir / "database.cfg"), expected);
    EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), groups);
    EXPECT_NE(run.output.find(".... All Done."), std::string::npos);
  }
  EXPECT_EQ(test::snapshot(top.path()).size(), 3u) << "nothing but the folder and its two files";
}

// ---- something else in a host file's place ----------------------------------

struct Stand {
  const char* what;
  void (*make)(const fs::path& place);
  const char* why;  // what standard error says after the file's name
};

constexpr const char* kLink =
    "cannot open for writing: a symbolic link; name the file itself, not a link to it";

const Stand kStands[] = {
    {"a directory", [](const fs::path& place) { fs::create_directory(place); },
     "cannot open for writing: a directory, not a file"},
    {"a directory with a file in it",
     [](const fs::path& place) {
       fs::create_directory(place);
       test::writeFile(place / "inside", {1, 2, 3});
     },
     "cannot open for writing: a directory, not a file"},
    // A link is never followed, wherever it leads.
    {"a link to a missing target",
     [](const fs::path& place) { fs::create_symlink("missing-target", place); }, kLink},
    {"a link into a missing directory",
     [](const fs::path& place) { fs::create_symlink("nowhere/target.cfg", place); }, kLink},
    {"a link to itself", [](const fs::path& place) { fs::create_symlink(place.filename(), place); },
     kLink},
    {"a link to a directory",
     [](const fs::path& place) {
       fs::create_directory(place.parent_path() / "folder");
       fs::create_symlink("folder", place);
     },
     kLink},
    {"a link to a host file elsewhere",
     [](const fs::path& place) {
       fs::create_directory(place.parent_path() / "elsewhere");
       test::writeFile(place.parent_path() / "elsewhere" / "target.cfg",
                       test::databaseFile({{"ELSEWHERE", 1, 0}}));
       fs::create_symlink("elsewhere/target.cfg", place);
     },
     kLink},
    {"a read-only file",
     [](const fs::path& place) {
       test::writeFile(place, test::databaseFile({{"RO", 1, 0}}));
       ::chmod(place.c_str(), 0444);
     },
     "cannot open for writing: the file is read-only (no owner-write permission)"},
    // Things that are not files of records at all, and must not be read as
    // empty ones.
    {"a FIFO", [](const fs::path& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0); },
     "cannot open for writing: a FIFO, not a file of records"},
    {"a socket",
     [](const fs::path& place) {
       int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_GE(fd, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::string path = place.string();
       ASSERT_LT(path.size(), sizeof address.sun_path);
       std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
       EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       ::close(fd);
     },
     "cannot open for writing: a socket, not a file of records"},
    {"a link to a character device",
     [](const fs::path& place) { fs::create_symlink("/dev/null", place); }, kLink},
};

TEST(InPlaceOfAHostFile, EndsWithPathFileAccessErrorAndChangesNothing) {
  const Bytes groups = test::groupFile({{'M', 1}});
  const Bytes databases = test::databaseFile({{"ONE", 1, 0}, {"TWO", 1, 3}});
  for (const char* name : {"dbgroup.cfg", "database.cfg"}) {
    for (const Stand& stand : kStands) {
      for (const auto& mode : kModes) {
        SCOPED_TRACE(::testing::Message() << name << " is " << stand.what << ", " << modeName(mode));
        test::TempDir dir;
        test::writeFile(dir / "dbgroup.cfg", groups);
        test::writeFile(dir / "database.cfg", databases);
        fs::remove(dir / name);
        stand.make(dir / name);
        auto before = test::snapshot(dir.path());

        auto run = test::runProgram(dir.path(), mode);
        EXPECT_EQ(run.exitStatus, 75);
        EXPECT_TRUE(
            run.output.ends_with("\r\nPath/File access error in module FORM1    at address "
                                 "1B3E:" +
                                 std::string(name[1] == 'b' ? "0052" : "0071") + "\r\n"))
            << run.output;
        EXPECT_EQ(run.output.find(".... All Done."), std::string::npos);
        EXPECT_EQ(run.errors,
                  "qwkassign: " + std::string(name) + ": " + stand.why + " [error 75]\n");
        EXPECT_EQ(test::snapshot(dir.path()), before);
      }
    }
  }
}

TEST(InPlaceOfAHostFile, ALinkIsRefusedByThePreviewAndTheListingAlike) {
  // Mode, and what the file is opened for.
  const std::pair<std::vector<std::string>, std::string> modes[] = {
      {{"--dry-run"}, "writing"}, {{"/N", "--dry-run"}, "writing"}, {{"--list"}, "reading"}};
  for (const char* name : {"dbgroup.cfg", "database.cfg"}) {
    for (const auto& [mode, opening] : modes) {
      SCOPED_TRACE(::testing::Message() << name << ", " << mode.back());
      test::TempDir dir;
      test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
      test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
      fs::rename(dir / name, dir / "target.cfg");
      fs::create_symlink("target.cfg", dir / name);
      auto before = test::snapshot(dir.path());

      auto run = test::runProgram(dir.path(), mode);
      EXPECT_EQ(run.exitStatus, 75);
      EXPECT_EQ(run.errors, "qwkassign: " + std::string(name) + ": cannot open for " + opening +
                                ": a symbolic link; name the file itself, not a link to it "
                                "[error 75]\n");
      EXPECT_EQ(run.output.find(".... All Done."), std::string::npos);
      EXPECT_EQ(test::snapshot(dir.path()), before);
    }
  }
}

// ---- a read-only file system -------------------------------------------------

// A small file system of its own, made read-only once the host files are in
// it. Needs the right to mount; skipped where that is not given.
class ReadOnlyFileSystem {
 public:
  explicit ReadOnlyFileSystem(const fs::path& at, const char* options = "size=1m") : at_(at) {
    fs::create_directory(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~ReadOnlyFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ReadOnlyFileSystem(const ReadOnlyFileSystem&) = delete;
  ReadOnlyFileSystem& operator=(const ReadOnlyFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool makeReadOnly() {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(ReadOnlyFileSystemRun, EndsWithPermissionDeniedAndCreatesNothing) {
  const Bytes groups = test::groupFile({{'M', 1}});
  const Bytes databases = test::databaseFile({{"ONE", 1, 0}});
  struct Case {
    const char* what;
    bool withFiles;
    const char* location;  // the first opening that writes or creates
  } cases[] = {
      {"host files present", true, "0052"},
      {"host files missing", false, "0052"},
  };
  for (const auto& c : cases) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << modeName(mode));
      test::TempDir top;
      ReadOnlyFileSystem readOnly(top / "ro");
      if (!readOnly.mounted())
        GTEST_SKIP() << "cannot mount a file system here: " << readOnly.why();
      if (c.withFiles) {
        test::writeFile(top / "ro" / "dbgroup.cfg", groups);
        test::writeFile(top / "ro" / "database.cfg", databases);
      }
      if (!readOnly.makeReadOnly())
        GTEST_SKIP() << "cannot make it read-only: " << std::strerror(errno);
      auto before = test::snapshot(top / "ro");

      auto run = test::runProgram(top / "ro", mode);
      EXPECT_EQ(run.exitStatus, 70);
      EXPECT_TRUE(
          run.output.ends_with("\r\n" + test::reportLine("Permission denied", c.location) + "\r\n"))
          << run.output;
      EXPECT_EQ(test::snapshot(top / "ro"), before);
    }
  }
}

// ---- what a preview foresees -------------------------------------------------

// Sets or clears an attribute of a file (FS_IOC_SETFLAGS, as chattr does):
// append-only, immutable. Gives the system's reason when it cannot.
std::string setAttribute(const fs::path& path, int attribute, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  std::string why;
  if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    why = std::strerror(errno);
  } else {
    flags = on ? flags | attribute : flags & ~attribute;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) why = std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  return why;
}

// A child process holds a lease on a file, as a file server may to cache
// it, for as long as the object lives, and can tell whether anyone has
// begun to break it: an opening for writing breaks a read lease, any
// opening a write lease.
class LeaseHolder {
 public:
  LeaseHolder(const fs::path& path, int type) {
    if (::pipe2(answers_, O_CLOEXEC) != 0 || ::pipe2(asks_, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // Set by the signal the system sends when a break begins; static, as
      // a signal handler can reach nothing else.
      static volatile sig_atomic_t broken = 0;
      struct sigaction onBreak {};
      onBreak.sa_handler = [](int) { broken = 1; };
      ::sigaction(SIGIO, &onBreak, nullptr);
      int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      char byte = fd >= 0 && ::fcntl(fd, F_SETLEASE, type) == 0 ? 'y' : 'n';
      (void)!::write(answers_[1], &byte, 1);
      for (;;) {
        ssize_t got = ::read(asks_[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || byte != '?') break;
        byte = broken ? 'b' : 'k';
        (void)!::write(answers_[1], &byte, 1);
      }
      ::_exit(0);
    }
    char byte = 0;
    held_ = child_ > 0 && ::read(answers_[0], &byte, 1) == 1 && byte == 'y';
  }
  ~LeaseHolder() {
    (void)!::write(asks_[1], "x", 1);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    for (int fd : {answers_[0], answers_[1], asks_[0], asks_[1]})
      if (fd >= 0) ::close(fd);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
  bool held() const { return held_; }
  // Whether the system's list of locks and leases shows it: a process of
  // another PID namespace than the list's would not be.
  bool listed() const {
    std::ifstream locks("/proc/locks");
    const std::string pid = " " + std::to_string(child_) + " ";
    std::string line;
    while (std::getline(locks, line))
      if (line.find(" LEASE ") != std::string::npos && line.find(pid) != std::string::npos)
        return true;
    return false;
  }
  bool broken() {
    char byte = 0;
    return ::write(asks_[1], "?", 1) == 1 && ::read(answers_[0], &byte, 1) == 1 && byte == 'b';
  }

 private:
  pid_t child_ = -1;
  int answers_[2] = {-1, -1};
  int asks_[2] = {-1, -1};
  bool held_ = false;
};

// File systems mounted for a test, each at a directory it makes, unmounted
// in the reverse order.
class Mounts {
 public:
  Mounts() = default;
  ~Mounts() {
    for (auto at = points_.rbegin(); at != points_.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
  }
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  // False (and why) when it cannot be mounted here.
  bool mount(const char* type, const fs::path& at, const std::string& options, std::string& why) {
    fs::create_directories(at);
    if (::mount(type, at.c_str(), type, 0, options.c_str()) != 0) {
      why = std::string("cannot mount ") + type + " here: " + std::strerror(errno);
      return false;
    }
    points_.push_back(at);
    return true;
  }

 private:
  std::vector<fs::path> points_;
};

// The files a real run made in its host directory, as the preview's last
// line names them: "dbgroup.cfg and database.cfg".
std::string madeFiles(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& after) {
  std::string made;
  for (const char* name : {"dbgroup.cfg", "database.cfg"})
    if (!before.contains(name) && after.contains(name))
      made += (made.empty() ? "" : " and ") + std::string(name);
  return made;
}

// Standard error without the lines a real run adds about the files it made,
// which a preview says in its last line instead.
std::string withoutMadeFiles(const std::string& errors) {
  std::string kept;
  for (std::size_t at = 0; at < errors.size();) {
    std::size_t end = errors.find('\n', at);
    end = end == std::string::npos ? errors.size() : end + 1;
    std::string line = errors.substr(at, end - at);
    if (line.find(" was not found here, so an empty one was made") == std::string::npos)
      kept += line;
    at = end;
  }
  return kept;
}

// The preview and the real run, each on its own copy of a host, under the
// same condition: the preview asks the system what the real run's creation
// or write would meet, and ends where and as the real run ends (status,
// report, standard-error line), creating and writing nothing, and saying
// that it would create what the real run created before it failed.
TEST(PreviewForesight, EndsWhereAndAsTheRealRunEnds) {
  const bool root = ::geteuid() == 0;
  // As root a directory or a file without write permission is no refusal:
  // the program is then run as an unprivileged user.
  const std::string unprivileged =
      root ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups " : "exec ";
  if (root && std::system("setpriv --reuid=65534 true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv cannot run a program as another user here";
  using Keep = std::shared_ptr<void>;
  struct Condition {
    const char* what;
    // Makes the host at `host`; gives what keeps it up, or nothing (and
    // why) when it cannot be made here.
    std::function<Keep(const fs::path& host, std::string& skip)> make;
    std::string run;          // the shell's command before the program
    const char* location[2];  // where the real run fails: by default, with /N
    // A lease another program holds on a host file while both run: F_RDLCK
    // or F_WRLCK, on the file named; none when `leased` is null.
    const char* leased = nullptr;
    int lease = F_UNLCK;
  };
  auto plain = [](const fs::path& host) {
    fs::create_directory(host);
    return std::make_shared<int>(0);
  };
  auto smallHost = [](const fs::path& host) {
    test::writeFile(host / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(host / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  };
  // A small host whose file `name` has the attribute, cleared again when
  // the host is let go so that it can be removed.
  auto withAttribute = [&](const char* name, int attribute) {
    return [=](const fs::path& host, std::string& skip) -> Keep {
      fs::create_directory(host);
      smallHost(host);
      const fs::path file = host / name;
      skip = setAttribute(file, attribute, true);
      if (!skip.empty()) {
        skip = "cannot set a file's attributes here: " + skip;
        return nullptr;
      }
      return std::shared_ptr<int>(new int(0), [=](int* kept) {
        setAttribute(file, attribute, false);
        delete kept;
      });
    };
  };
  const Condition conditions[] = {
      {"a dangling link in dbgroup.cfg's place",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         fs::create_symlink("nowhere.cfg", host / "dbgroup.cfg");
         return keep;
       },
       "exec ",
       {"0052", "0052"}},
      {"a dangling link in database.cfg's place",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         test::writeFile(host / "dbgroup.cfg", test::groupFile({{'M', 1}}));
         fs::create_symlink("nowhere.cfg", host / "database.cfg");
         return keep;
       },
       "exec ",
       {"0071", "0071"}},
      {"a directory this user cannot write, the host files missing",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         fs::permissions(host, root ? fs::perms(0755) : fs::perms(0555));
         return keep;
       },
       unprivileged,
       {"0052", "0052"}},
      {"host files this user cannot write",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         smallHost(host);
         fs::permissions(host, fs::perms(0755));
         for (const char* name : {"dbgroup.cfg", "database.cfg"})
           fs::permissions(host / name, root ? fs::perms(0644) : fs::perms(0444));
         return keep;
       },
       unprivileged,
       {"0052", "0052"}},
      {"a directory this user cannot read in database.cfg's place",
       [&](const fs::path& host, std::string& skip) -> Keep {
         if (!root) {
           skip = "run as the program's own user, the test could not look in it either";
           return nullptr;
         }
         auto keep = plain(host);
         test::writeFile(host / "dbgroup.cfg", test::groupFile({{'M', 1}}));
         fs::permissions(host / "dbgroup.cfg", fs::perms(0666));
         fs::create_directory(host / "database.cfg");
         fs::permissions(host / "database.cfg", fs::perms(0700));  // root's alone
         return keep;
       },
       unprivileged,
       {"0071", "0071"}},
      {"an append-only dbgroup.cfg",
       withAttribute("dbgroup.cfg", FS_APPEND_FL),
       "exec ",
       {"0052", "0052"}},
      {"an append-only database.cfg",
       withAttribute("database.cfg", FS_APPEND_FL),
       "exec ",
       {"0071", "0071"}},
      {"an immutable database.cfg",
       withAttribute("database.cfg", FS_IMMUTABLE_FL),
       "exec ",
       {"0071", "0071"}},
      {"another program's read lease on database.cfg",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         smallHost(host);
         return keep;
       },
       "exec ",
       {"0071", "0071"},
       "database.cfg",
       F_RDLCK},
      // Files of an overlay over two other file systems: stat gives the
      // device of the layer, the system's list of leases the overlay's.
      {"another program's read lease on database.cfg on an overlay",
       [&](const fs::path& host, std::string& skip) -> Keep {
         auto mounts = std::make_shared<Mounts>();
         const fs::path lower = host.parent_path() / "lower";
         const fs::path upper = host.parent_path() / "upper";
         if (!mounts->mount("tmpfs", lower, "size=1m", skip) ||
             !mounts->mount("tmpfs", upper, "size=1m", skip))
           return nullptr;
         smallHost(lower);
         fs::create_directories(upper / "files");
         fs::create_directories(upper / "work");
         if (!mounts->mount("overlay", host,
                            "lowerdir=" + lower.string() + ",upperdir=" + (upper / "files").string() +
                                ",workdir=" + (upper / "work").string(),
                            skip))
           return nullptr;
         return mounts;
       },
       "exec ",
       {"0071", "0071"},
       "database.cfg",
       F_RDLCK},
      {"another program's write lease on dbgroup.cfg",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         smallHost(host);
         return keep;
       },
       "exec ",
       {"0052", "0052"},
       "dbgroup.cfg",
       F_WRLCK},
      {"a limit of the file size below the members' numbers",
       [&](const fs::path& host, std::string&) -> Keep {
         auto keep = plain(host);
         std::vector<Database> databases(160, Database{"OUTSIDE", 7, 0});
         for (const char* name : {"ONE", "TWO", "THREE"}) databases.push_back({name, 1, 0});
         test::writeFile(host / "dbgroup.cfg", test::groupFile({{'M', 1}}));
         test::writeFile(host / "database.cfg", test::databaseFile(databases));
         return keep;
       },
       "ulimit -f 20; exec ",
       {"00B2", "00A6"}},
      {"a read-only file system, the host files missing",
       [&](const fs::path& host, std::string& skip) -> Keep {
         auto mounted = std::make_shared<ReadOnlyFileSystem>(host);
         if (!mounted->mounted()) skip = "cannot mount a file system here: " + mounted->why();
         else if (!mounted->makeReadOnly()) skip = "cannot make it read-only";
         return skip.empty() ? mounted : nullptr;
       },
       "exec ",
       {"0052", "0052"}},
      {"a file system without a free inode, the host files missing",
       [&](const fs::path& host, std::string& skip) -> Keep {
         auto mounted = std::make_shared<ReadOnlyFileSystem>(host, "size=1m,nr_inodes=2");
         if (!mounted->mounted()) {
           skip = "cannot mount a file system here: " + mounted->why();
           return nullptr;
         }
         test::writeFile(host / "filler", {});  // the last inode
         return mounted;
       },
       "exec ",
       {"0052", "0052"}},
      {"a file system with one inode left, the host files missing",
       [&](const fs::path& host, std::string& skip) -> Keep {
         auto mounted = std::make_shared<ReadOnlyFileSystem>(host, "size=1m,nr_inodes=3");
         if (!mounted->mounted()) {
           skip = "cannot mount a file system here: " + mounted->why();
           return nullptr;
         }
         test::writeFile(host / "filler", {});  // the last inode but one
         return mounted;
       },
       "exec ",
       {"0071", "0071"}},
  };
  std::string notTried;
  for (const Condition& c : conditions) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << modeName(mode));
      test::TempDir realTop;
      test::TempDir previewTop;
      fs::permissions(realTop.path(), fs::perms(0755));
      fs::permissions(previewTop.path(), fs::perms(0755));
      std::string skip;
      Keep realHost = c.make(realTop / "host", skip);
      Keep previewHost = c.make(previewTop / "host", skip);
      if (!realHost || !previewHost || !skip.empty()) {
        notTried += std::string(c.what) + ": " + skip + "; ";
        continue;
      }
      const auto realBefore = test::snapshot(realTop / "host");
      const auto before = test::snapshot(previewTop / "host");
      std::string tail;
      for (const auto& argument : mode) tail += " " + argument;

      test::ProgramRun realRun;
      test::ProgramRun previewRun;
      {
        std::unique_ptr<LeaseHolder> realLease;
        std::unique_ptr<LeaseHolder> previewLease;
        if (c.leased) {
          realLease = std::make_unique<LeaseHolder>(realTop / "host" / c.leased, c.lease);
          previewLease = std::make_unique<LeaseHolder>(previewTop / "host" / c.leased, c.lease);
          if (!realLease->held() || !previewLease->held()) {
            notTried += std::string(c.what) + ": cannot take a lease here; ";
            continue;
          }
          // The preview finds leases in that list.
          if (!previewLease->listed()) {
            notTried += std::string(c.what) + ": the system's list (/proc/locks) shows no lease; ";
            continue;
          }
        }
        realRun = test::runInShell(realTop / "host", c.run + "\"$QWK_PROGRAM\"" + tail);
        previewRun =
            test::runInShell(previewTop / "host", c.run + "\"$QWK_PROGRAM\" --dry-run" + tail);
        if (previewLease) {
          EXPECT_FALSE(previewLease->broken()) << "the preview broke the lease";
        }
      }
      EXPECT_NE(realRun.exitStatus, 0) << realRun.output;
      EXPECT_EQ(previewRun.exitStatus, realRun.exitStatus);
      EXPECT_TRUE(realRun.output.ends_with(std::string(" in module FORM1    at address 1B3E:") +
                                           c.location[mode.empty() ? 0 : 1] + "\r\n"))
          << realRun.output;
      EXPECT_EQ(previewRun.errors, withoutMadeFiles(realRun.errors));
      const std::string realLog = test::maskDateAndTime(realRun.output);
      const std::string previewLog = test::maskDateAndTime(previewRun.output);
      ASSERT_TRUE(previewLog.starts_with(realLog)) << previewLog;
      const std::string closing = previewLog.substr(realLog.size());
      EXPECT_TRUE(closing.starts_with("Preview only, nothing was written: ")) << closing;
      const std::string made = madeFiles(realBefore, test::snapshot(realTop / "host"));
      if (made.empty()) {
        EXPECT_EQ(closing.find("create"), std::string::npos) << closing;
      } else {
        EXPECT_TRUE(closing.ends_with(", and would create " + made + " empty.\r\n")) << closing;
      }
      EXPECT_EQ(test::snapshot(previewTop / "host"), before);
    }
  }
  if (!notTried.empty()) GTEST_SKIP() << "not tried here: " << notTried;
}

// An ext4 file system of its own in a small image file (1 MiB, 256 inodes,
// no blocks kept for root), mounted through a loop device. Needs mkfs.ext4
// and the right to mount; skipped where either is missing.
class ImageFileSystem {
 public:
  ImageFileSystem(const fs::path& image, const fs::path& at) : at_(at) {
    fs::create_directory(at_);
    const std::string command = "truncate -s 1M '" + image.string() +
                                "' && mkfs.ext4 -q -F -N 256 -m 0 '" + image.string() +
                                "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" +
                                at_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~ImageFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ImageFileSystem(const ImageFileSystem&) = delete;
  ImageFileSystem& operator=(const ImageFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Takes every free block of the file system at `dir` with one file, then,
// with `names`, every place for a name in the directory with empty files,
// until the directory would need a block it cannot have.
void fillDisk(const fs::path& dir, bool names) {
  int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<char> block(1024);
  while (::write(fd, block.data(), block.size()) > 0) {}
  ::close(fd);
  for (int n = 0; names; ++n) {
    fd = ::open((dir / ("empty" + std::to_string(n))).c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) break;
    ::close(fd);
  }
}

// A disk with no free block may still take an empty file: a file system
// that keeps its directories in memory (tmpfs) always does, another does
// while the directory has room for the name, which cannot be known without
// making the file. The preview does not promise a creation it cannot be
// sure of; it says what may stop it.
TEST(PreviewForesight, SaysWhatAFullDiskMayStop) {
  using Keep = std::shared_ptr<void>;
  struct Disk {
    const char* what;
    // Makes the host's file system at `host`, with its image (if any) in
    // `scratch`; nothing (and why) when it cannot be made here.
    std::function<Keep(const fs::path& host, const fs::path& scratch, std::string& skip)> make;
    int realStatus;
    const char* closing;  // how the preview's last line ends
  };
  const Disk disks[] = {
      {"an ext4 disk without a free block, and a full directory",
       [](const fs::path& host, const fs::path& scratch, std::string& skip) -> Keep {
         auto mounted = std::make_shared<ImageFileSystem>(scratch / "image", host);
         if (!mounted->mounted()) {
           skip = "cannot make and mount an ext4 image here";
           return nullptr;
         }
         fillDisk(host, true);
         struct statvfs volume {};
         EXPECT_EQ(::statvfs(host.c_str(), &volume), 0);
         EXPECT_EQ(volume.f_bavail, 0u);
         EXPECT_GE(volume.f_favail, 2u);
         return mounted;
       },
       67,
       ", and would try to create dbgroup.cfg and database.cfg empty, which a full disk may "
       "stop.\r\n"},
      {"a tmpfs without a free block",
       [](const fs::path& host, const fs::path&, std::string& skip) -> Keep {
         auto mounted = std::make_shared<ReadOnlyFileSystem>(host, "size=64k");
         if (!mounted->mounted()) {
           skip = "cannot mount a file system here: " + mounted->why();
           return nullptr;
         }
         fillDisk(host, false);
         return mounted;
       },
       0, ", and would create dbgroup.cfg and database.cfg empty.\r\n"},
  };
  std::string notTried;
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.what);
    test::TempDir realTop;
    test::TempDir previewTop;
    std::string skip;
    Keep realHost = disk.make(realTop / "host", realTop.path(), skip);
    Keep previewHost = disk.make(previewTop / "host", previewTop.path(), skip);
    if (!realHost || !previewHost) {
      notTried += std::string(disk.what) + ": " + skip + "; ";
      continue;
    }
    const auto before = test::snapshot(previewTop / "host");
    auto realRun = test::runProgram(realTop / "host");
    auto previewRun = test::runProgram(previewTop / "host", {"--dry-run"});
    EXPECT_EQ(realRun.exitStatus, disk.realStatus) << realRun.errors;
    EXPECT_EQ(previewRun.exitStatus, 0) << previewRun.errors;
    EXPECT_EQ(previewRun.errors, "");
    EXPECT_TRUE(previewRun.output.ends_with(disk.closing)) << previewRun.output;
    EXPECT_EQ(test::snapshot(previewTop / "host"), before);
  }
  if (!notTried.empty()) GTEST_SKIP() << "not tried here: " << notTried;
}

}  // namespace
}  // namespace qwk
