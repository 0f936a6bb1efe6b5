// RecordFile on the Windows file services, on real files in temporary
// directories: the sharing modes and the read-only attribute as the system
// enforces them, and names beyond ASCII. The cases of every system are in
// unit/record_file_test.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "failure/fatal.h"
#include "platform/files.h"
#include "recordfile/record_file.h"
#include "support/host_files.h"
#include "support/record_bytes.h"
#include "support/system_files_test.h"
#include "support/temp_dir.h"
#include "windows/held_handle.h"
#include "windows/import_hook.h"

namespace qwk {
namespace {

using test::Held;

namespace fs = std::filesystem;
using platform::FileFailure;
using recordfile::RecordFile;
using test::Bytes;

using test::asBytes;
using test::counting;
using test::errorOf;

using WindowsRecordFile = test::SystemFilesTest;

TEST_F(WindowsRecordFile, CreatesAMissingFileEmptyWithNormalAttributes) {
  RecordFile file(files);
  file.open("dbgroup.cfg", 128);
  EXPECT_EQ(file.recordCount(), 0u);
  Bytes buffer(128, 0xEE);
  file.get(1, asBytes(buffer));
  EXPECT_EQ(buffer, Bytes(128, 0));
  file.close();
  ASSERT_TRUE(fs::exists(dir / "dbgroup.cfg"));
  EXPECT_EQ(fs::file_size(dir / "dbgroup.cfg"), 0u);
  DWORD attributes = ::GetFileAttributesW((dir / "dbgroup.cfg").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

// Each way an open can be refused, with the error it ends the run with.
TEST_F(WindowsRecordFile, OpenRefusalsGiveTheirErrorNumbers) {
  struct Case {
    const char* what;
    std::function<std::optional<Held>(const fs::path&)> arrange;  // may hold the file
    int error;
  };
  auto holdWith = [](DWORD access, DWORD shareMode) {
    return [=](const fs::path& path) {
      return std::optional<Held>(std::in_place, path, access, shareMode);
    };
  };
  const Case cases[] = {
      {"held by another handle with share mode 0", holdWith(GENERIC_READ, 0), 70},
      {"held for reading, others may only read (deny write)",
       holdWith(GENERIC_READ, FILE_SHARE_READ), 70},
      {"held for writing, others may only write (deny read)",
       holdWith(GENERIC_WRITE, FILE_SHARE_WRITE), 70},
      {"held for reading and writing, shared deny-none",
       holdWith(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), 0},
      {"the read-only attribute",
       [](const fs::path& path) {
         ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
         return std::optional<Held>();
       },
       75},
      {"a directory in the file's place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_directory(path);
         return std::optional<Held>();
       },
       75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir host;
    auto path = host / "database.cfg";
    Bytes contents = counting(262);
    test::writeFile(path, contents);
    auto held = c.arrange(path);
    if (held) {
      ASSERT_TRUE(held->valid());
    }
    RecordFile file(files);
    EXPECT_EQ(errorOf([&] { file.open(path.string(), 131); }), c.error);
    EXPECT_EQ(file.isOpen(), c.error == 0);
    file.close();
    held.reset();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(test::readFile(path), contents);
    }
  }
}

// A link could lead the writes anywhere: it is refused, not followed, for
// writing and for reading alike.
TEST_F(WindowsRecordFile, AReparsePointInTheFilesPlaceIsRefused) {
  const Bytes contents = counting(262);
  test::writeFile(dir / "target.cfg", contents);
  const auto link = dir / "database.cfg";
  if (!::CreateSymbolicLinkW(link.c_str(), L"target.cfg", 0x2 /* unprivileged */) &&
      !::CreateSymbolicLinkW(link.c_str(), L"target.cfg", 0))
    GTEST_SKIP() << "this system makes no symbolic links here";
  DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "links here are no reparse points";
  RecordFile file(files);
  EXPECT_EQ(errorOf([&] { file.open("database.cfg", 131); }), 75);
  EXPECT_EQ(errorOf([&] { file.openForReading("database.cfg", 131); }), 75);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(test::readFile(dir / "target.cfg"), contents);
}

// The reparse tag the system reports for every file, while a test sets one.
DWORD reportedTag = 0;

const test::ImportHook* tagHook = nullptr;  // the system's own function, through it

BOOL WINAPI tagAsReported(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                          DWORD size) {
  BOOL done = tagHook->original<decltype(tagAsReported)>()(file, kind, information, size);
  if (done && kind == FileAttributeTagInfo && reportedTag != 0) {
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(information);
    tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    tag->ReparseTag = reportedTag;
  }
  return done;
}

const test::ImportHook* attributesHook = nullptr;

BOOL WINAPI attributesAsReported(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  BOOL done = attributesHook->original<decltype(attributesAsReported)>()(file, information);
  if (done && reportedTag != 0) information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return done;
}

// Every kind of reparse point, as the system would report it for the file
// in a host file's place (wine makes none: the tag is the test's, the file
// and everything else real). A link, which leads to another name, is
// refused in both modes; a file that a filter of the system presents (a
// cloud placeholder, a deduplicated or a compressed file) is read and
// written as any other.
TEST_F(WindowsRecordFile, ReparsePointsThatAreLinksAreRefusedAndOthersAreOpened) {
  test::ImportHook tags("kernel32.dll", "GetFileInformationByHandleEx", &tagAsReported);
  test::ImportHook attributes("kernel32.dll", "GetFileInformationByHandle", &attributesAsReported);
  tagHook = &tags;
  attributesHook = &attributes;
  struct Case {
    const char* what;
    DWORD tag;
    bool link;
  } cases[] = {
      {"a symbolic link", IO_REPARSE_TAG_SYMLINK, true},
      {"a junction or mount point", IO_REPARSE_TAG_MOUNT_POINT, true},
      {"a link made by Linux tools", 0xA000001D /* IO_REPARSE_TAG_LX_SYMLINK */, true},
      {"a cloud file's placeholder", IO_REPARSE_TAG_CLOUD, false},
      {"a deduplicated file", IO_REPARSE_TAG_DEDUP, false},
      {"a compressed file", IO_REPARSE_TAG_WOF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir host;
    const Bytes contents = counting(262);
    test::writeFile(host / "database.cfg", contents);
    const std::string path = (host / "database.cfg").string();
    reportedTag = c.tag;
    RecordFile file(files);
    std::string detail;
    try {
      file.open(path, 131);
    } catch (const failure::FatalError& error) {
      EXPECT_EQ(error.errorNumber, 75);
      detail = error.detail;
    }
    if (c.link) {
      EXPECT_NE(detail.find(platform::kLinkRefused), std::string::npos) << detail;
      EXPECT_EQ(errorOf([&] { file.openForReading(path, 131); }), 75);
      EXPECT_FALSE(file.isOpen());
      reportedTag = 0;
      EXPECT_EQ(test::readFile(host / "database.cfg"), contents);
      continue;
    }
    ASSERT_TRUE(file.isOpen()) << detail;
    const Bytes record(131, 0x5A);
    file.put(2, asBytes(record));
    file.close();
    file.openForReading(path, 131);
    Bytes read(131);
    file.get(2, asBytes(read));
    EXPECT_EQ(read, record);
    file.close();
    reportedTag = 0;
    Bytes expected = contents;
    std::copy(record.begin(), record.end(), expected.begin() + 131);
    EXPECT_EQ(test::readFile(host / "database.cfg"), expected);
  }
  reportedTag = 0;
  tagHook = nullptr;
  attributesHook = nullptr;
}

// Reading only: nothing is created, the read-only attribute is no refusal,
// and the host may still write, delete or rename the file while it is open.
TEST_F(WindowsRecordFile, OpeningForReadingCreatesNothingAndForbidsOthersNothing) {
  fs::create_directory(dir / "folder.cfg");
  struct Case {
    const char* name;
    int error;
  } refusals[] = {{"missing.cfg", 53}, {"absent\\database.cfg", 76}, {"folder.cfg", 75}};
  for (const auto& c : refusals) {
    RecordFile file(files);
    EXPECT_EQ(errorOf([&] { file.openForReading(c.name, 131); }), c.error) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "missing.cfg"));
  EXPECT_FALSE(fs::exists(dir / "absent"));

  Bytes contents = counting(262);
  test::writeFile(dir / "database.cfg", contents);
  {
    Held exclusive(dir / "database.cfg", GENERIC_READ, 0);
    ASSERT_TRUE(exclusive.valid());
    RecordFile file(files);
    EXPECT_EQ(errorOf([&] { file.openForReading("database.cfg", 131); }), 70);
  }
  ::SetFileAttributesW((dir / "database.cfg").c_str(), FILE_ATTRIBUTE_READONLY);
  RecordFile file(files);
  file.openForReading("database.cfg", 131);
  Bytes buffer(131);
  EXPECT_EQ(file.get(2, asBytes(buffer)), 131u);
  EXPECT_EQ(errorOf([&] { file.put(1, asBytes(std::as_const(buffer))); }), 54);
  ::SetFileAttributesW((dir / "database.cfg").c_str(), FILE_ATTRIBUTE_NORMAL);
  {
    Held host(dir / "database.cfg", GENERIC_READ | GENERIC_WRITE,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_TRUE(host.valid());
  }
  EXPECT_TRUE(::DeleteFileW((dir / "database.cfg").c_str()));
  EXPECT_EQ(errorOf([&] { file.close(); }), 0);
}

TEST_F(WindowsRecordFile, AMissingDirectoryIsPathNotFoundAndCreatesNothing) {
  RecordFile file(files);
  EXPECT_EQ(errorOf([&] { file.open("absent\\database.cfg", 131); }), 76);
  EXPECT_FALSE(fs::exists(dir / "absent"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The host keeps its files open while the program runs: a record written
// is there for the host's own handle at once, before the file is closed.
TEST_F(WindowsRecordFile, APutIsSeenAtOnceThroughTheHostsOwnHandle) {
  test::writeFile(dir / "database.cfg", counting(262));
  Held host(dir / "database.cfg", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(host.valid());
  RecordFile file(files);
  file.open("database.cfg", 131);
  Bytes record(131, 0x42);
  file.put(2, asBytes(record));
  EXPECT_EQ(host.read(131, 131), record);
  file.close();
}

// The current directory and the names are UTF-8 in the program and UTF-16
// for the system.
TEST_F(WindowsRecordFile, WorksInADirectoryWhoseNameIsNotAscii) {
  auto host = dir.path() / fs::path(u8"Zürich \u2603 \u00e6\u00f8\u00e5");
  fs::create_directory(host);
  test::ChangeDirectory inside(host);
  Bytes contents = counting(131);
  test::writeFile(host / "database.cfg", contents);
  RecordFile file(files);
  file.open("database.cfg", 131);
  EXPECT_EQ(file.recordCount(), 1u);
  Bytes buffer(131);
  file.get(1, asBytes(buffer));
  EXPECT_EQ(buffer, contents);
  file.open("dbgroup.cfg", 128);
  file.close();
  EXPECT_TRUE(fs::exists(host / "dbgroup.cfg"));
}

// A name is found whatever its case, as DOS found it: the file a DOS
// program made as DATABASE.CFG is the one entry of the folder's listing
// that answers to database.cfg, is opened and written in place, and no
// second file appears, in either mode of opening.
TEST_F(WindowsRecordFile, TheFileIsFoundWhateverTheCaseOfItsName) {
  test::writeFile(dir / "DATABASE.CFG", counting(262));
  test::writeFile(dir / "Dbgroup.Cfg", counting(128));
  // Several names from one listing, each with its own entries.
  const std::string asked[] = {"database.cfg", "dbgroup.cfg", "other.cfg"};
  const std::vector<platform::NameMatches> matches = files.entriesNamed(asked);
  ASSERT_EQ(matches.size(), 3u);
  for (const auto& match : matches) EXPECT_TRUE(match.searched);
  EXPECT_EQ(matches[0].entries, std::vector<std::string>{"DATABASE.CFG"});
  EXPECT_EQ(matches[1].entries, std::vector<std::string>{"Dbgroup.Cfg"});
  EXPECT_TRUE(matches[2].entries.empty());
  RecordFile groups(files);
  groups.openForReading("dbgroup.cfg", 128);
  EXPECT_EQ(groups.recordCount(), 1u);
  groups.close();
  RecordFile file(files);
  file.open("database.cfg", 131);
  EXPECT_EQ(file.recordCount(), 2u);
  Bytes field = {0x2A, 0x00};
  file.putField(2, 0, asBytes(field));
  EXPECT_EQ(errorOf([&] { file.close(); }), 0) << "the name still leads to the file written";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATABASE.CFG", "Dbgroup.Cfg"}));
  Bytes expected = counting(262);
  expected[131] = 0x2A;
  expected[132] = 0x00;
  EXPECT_EQ(test::readFile(dir / "DATABASE.CFG"), expected);
}

TEST(WindowsFileSystem, CreationNeverReplacesAFile) {
  test::TempDir dir;
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
  Bytes contents = counting(10);
  test::writeFile(dir / "database.cfg", contents);
  // A file that exists by now (another program created it meanwhile) is
  // left as it is, to be opened.
  EXPECT_EQ(files.createEmpty((dir / "database.cfg").string()), FileFailure::fileExists);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), contents);
  EXPECT_EQ(files.createEmpty((dir / "absent" / "database.cfg").string()),
            FileFailure::pathNotFound);
}

TEST(WindowsFileSystem, TheReasonsOfARefusedOpen) {
  test::TempDir dir;
  std::unique_ptr<platform::FileSystem> filesOwner = platform::makeHostFileSystem();
  platform::FileSystem& files = *filesOwner;
  test::writeFile(dir / "held.cfg", counting(10));
  Held held(dir / "held.cfg", GENERIC_READ, 0);
  ASSERT_TRUE(held.valid());
  struct Case {
    fs::path path;
    FileFailure failure;
  } cases[] = {
      {dir / "missing.cfg", FileFailure::fileNotFound},
      {dir / "absent" / "missing.cfg", FileFailure::pathNotFound},
      {dir / "held.cfg", FileFailure::sharingViolation},
      {dir.path(), FileFailure::accessDenied},
  };
  for (const auto& c : cases) {
    auto opened = files.openShared(c.path.string());
    EXPECT_EQ(opened.failure, c.failure) << c.path.string();
    if (opened.failure == FileFailure::none) files.close(opened.handle);
  }
}

TEST(WindowsPaths, DrivesRootsAndUncNamesAreAbsolute) {
  EXPECT_EQ(platform::pathSeparator(), '\\');
  struct Case {
    const char* name;
    bool absolute;
  } cases[] = {
      {"C:\\BBS\\database.cfg", true},
      {"c:/bbs/database.cfg", true},
      {"D:database.cfg", true},
      {"\\\\server\\share\\x.cfg", true},
      {"\\BBS\\x.cfg", true},
      {"/bbs/x.cfg", true},
      {"database.cfg", false},
      {".\\database.cfg", false},
      {"1:x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::isAbsolutePath(c.name), c.absolute) << c.name;
}

}  // namespace
}  // namespace qwk
