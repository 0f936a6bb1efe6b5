// The built .exe run end to end in temporary host directories, without a
// console: the bytes it leaves in the host files, its exit status and its
// report, beside other programs that hold the same files open.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

#include "support/host_files.h"
#include "support/sample_host.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "windows/held_handle.h"

namespace qwk {
namespace {

using test::Held;

namespace fs = std::filesystem;
using test::Bytes;

TEST(WindowsRun, WritesTheNumbersByteForByte) {
  test::TempDir dir;
  const test::SampleHost host = test::sampleHost();
  test::writeHost(dir.path(), host);

  auto run = test::runProgram(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(test::readFile(dir / "database.cfg"), test::sampleAssigned(host));
  EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), host.groups);

  ASSERT_EQ(test::runProgram(dir.path(), {"/n"}).exitStatus, 0);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), test::sampleRenumbered(host));
}

// A host program that holds a file in a mode forbidding others to write it
// makes the open fail with "Permission denied"; nothing is written.
TEST(WindowsRun, AFileHeldExclusivelyEndsTheRunWithPermissionDenied) {
  struct Case {
    const char* name;
    DWORD shareMode;
  } cases[] = {
      {"dbgroup.cfg", 0},
      {"database.cfg", 0},
      {"database.cfg", FILE_SHARE_READ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " share mode " + std::to_string(c.shareMode));
    test::TempDir dir;
    const test::SampleHost host = test::sampleHost();
    test::writeHost(dir.path(), host);
    test::ProgramRun run;
    {
      Held held(dir / c.name, GENERIC_READ, c.shareMode);
      ASSERT_TRUE(held.valid());
      run = test::runProgram(dir.path());
    }
    EXPECT_EQ(run.exitStatus, 70);
    EXPECT_NE(run.output.find("\r\nPermission denied in module FORM1    at address "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Assigning"), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "database.cfg"), host.databases);
  }
}

// The board keeps both files open for reading and writing, shared
// deny-none: the run goes ahead, and the board's own handle reads the new
// numbers.
TEST(WindowsRun, RunsBesideAHostHoldingTheFilesSharedDenyNone) {
  test::TempDir dir;
  const test::SampleHost host = test::sampleHost();
  test::writeHost(dir.path(), host);
  const DWORD both = GENERIC_READ | GENERIC_WRITE;
  const DWORD denyNone = FILE_SHARE_READ | FILE_SHARE_WRITE;
  Held groups(dir / "dbgroup.cfg", both, denyNone);
  Held databases(dir / "database.cfg", both, denyNone);
  ASSERT_TRUE(groups.valid() && databases.valid());
  auto run = test::runProgram(dir.path(), {"/N"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  Bytes seen = databases.readAll();
  ASSERT_EQ(seen.size(), host.databases.size());
  EXPECT_EQ(test::numberOf(seen, 2), 1);
  EXPECT_EQ(test::numberOf(seen, 5), 2);
  EXPECT_EQ(test::numberOf(seen, 1), 3);
  EXPECT_EQ(test::numberOf(seen, 6), 4);
  EXPECT_EQ(test::numberOf(seen, 4), 0);
}

// The names in a folder, in byte order.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The host's own name of a path under wine; empty elsewhere.
std::string unixName(const fs::path& path) {
  using Convert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  char* name = convert(path.c_str());
  if (name == nullptr) return {};
  std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

// A file beside another whose name differs only in case, as a
// case-sensitive folder holds it: a folder made case-sensitive on Windows,
// or wine's folders on a Linux file system, where wine's own lookups find
// names whatever their case and the host's mv makes it. False where the
// folder cannot hold it.
bool makeBeside(const fs::path& path, const Bytes& bytes) {
  const fs::path made = path.parent_path() / "beside.tmp";
  test::writeFile(made, bytes);
  const std::string from = unixName(made);
  const std::string dir = unixName(path.parent_path());
  if (from.empty() || dir.empty()) return ::MoveFileExW(made.c_str(), path.c_str(), 0) != 0;
  std::string line = "mv \"" + from + "\" \"" + dir + "/" + path.filename().string() + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA("Z:\\bin\\mv", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Wine does not wait for a host program: it is done once the file is moved.
  for (int wait = 0; wait < 1000 && fs::exists(made); ++wait) ::Sleep(10);
  return !fs::exists(made);
}

// Two files of one name in a case-sensitive folder are no one file: the
// run refuses with 75 in every mode, naming both, and touches neither,
// rather than take the one the system finds first.
TEST(WindowsRun, TwoFilesOfOneNameInACaseSensitiveFolderAreRefused) {
  const test::SampleHost host = test::sampleHost();
  struct Case {
    const char* first;
    const char* beside;
    const char* location;  // of the report: whose opening fails
  } cases[] = {
      {"DATABASE.CFG", "database.cfg", "0071"},
      {"database.cfg", "DATABASE.CFG", "0071"},
      {"DBGROUP.CFG", "dbgroup.cfg", "0052"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"/N"}, {"--dry-run"}, {"--list"}}) {
      SCOPED_TRACE(::testing::Message() << c.first << " and " << c.beside << ", "
                                        << (mode.empty() ? "default" : mode.front()));
      test::TempDir dir;
      const bool groups = std::string_view(c.first) == "DBGROUP.CFG";
      const Bytes& bytes = groups ? host.groups : host.databases;
      test::writeFile(dir / (groups ? "database.cfg" : "dbgroup.cfg"),
                      groups ? host.databases : host.groups);
      test::writeFile(dir / c.first, bytes);
      if (!makeBeside(dir / c.beside, bytes) || namesIn(dir.path()).size() != 3)
        GTEST_SKIP() << "this folder cannot hold two names that differ only in case";
      const auto before = namesIn(dir.path());

      auto run = test::runProgram(dir.path(), mode);
      EXPECT_EQ(run.exitStatus, 75) << run.errors;
      if (mode != std::vector<std::string>{"--list"}) {
        EXPECT_NE(run.output.find("Path/File access error in module FORM1    at address 1B3E:" +
                                  std::string(c.location)),
                  std::string::npos)
            << run.output;
      }
      EXPECT_NE(run.errors.find("several files answer to this name"), std::string::npos)
          << run.errors;
      EXPECT_NE(run.errors.find(c.first), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(c.beside), std::string::npos) << run.errors;
      EXPECT_EQ(namesIn(dir.path()), before);
      EXPECT_EQ(test::readFile(dir / c.first), bytes);
    }
  }
}

// A missing file is made in the case of the one found beside it, as DOS
// names its files.
TEST(WindowsRun, AMissingFileIsMadeInTheCaseOfTheOneFound) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir dir;
  test::writeFile(dir / "DATABASE.CFG", host.databases);
  auto run = test::runProgram(dir.path(), {"/N"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"DATABASE.CFG", "DBGROUP.CFG"}));
  EXPECT_NE(run.errors.find("DBGROUP.CFG was not found here, so an empty one was made"),
            std::string::npos)
      << run.errors;
}

// The options of the .exe: /? and --version touch nothing, a preview shows
// the real run's log and writes nothing, and --list reports without
// writing.
TEST(WindowsRun, TheOptionsTouchNothingThatTheyShouldNot) {
  test::TempDir empty;
  for (const char* argument : {"/?", "--help", "--version"}) {
    auto run = test::runProgram(empty.path(), {argument});
    EXPECT_EQ(run.exitStatus, 0) << argument;
    EXPECT_FALSE(run.output.empty()) << argument;
  }
  // The manual of the zip is MANUAL.txt: there is no man on Windows.
  EXPECT_TRUE(test::runProgram(empty.path(), {"--help"})
                  .output.ends_with("The manual: MANUAL.txt, beside qwkassign.exe.\r\n"));
  EXPECT_EQ(test::runProgram(empty.path(), {"--dryrun"}).exitStatus, 2);
  // Near misses, the dashes pasted from a web page among them, whatever
  // code page the arguments pass through.
  for (const char* argument :
       {"-list", "\u2014dry-run", "\u2013LIST", "\u2212help", "\u2010version"}) {
    auto run = test::runProgram(empty.path(), {argument});
    EXPECT_EQ(run.exitStatus, 2) << argument;
    EXPECT_NE(run.errors.find("; did you mean --"), std::string::npos) << run.errors;
  }
  EXPECT_TRUE(fs::is_empty(empty.path())) << "a file was created";

  for (const char* mode : {"", "/N"}) {
    SCOPED_TRACE(mode);
    test::TempDir real;
    test::TempDir preview;
    const test::SampleHost host = test::sampleHost();
    test::writeHost(real.path(), host);
    test::writeHost(preview.path(), host);
    auto realRun = test::runProgram(real.path(), {mode});
    auto previewRun = test::runProgram(preview.path(), {"--dry-run", mode});
    EXPECT_EQ(previewRun.exitStatus, realRun.exitStatus);
    std::string realLog = test::maskDateAndTime(realRun.output);
    std::string previewLog = test::maskDateAndTime(previewRun.output);
    ASSERT_TRUE(previewLog.starts_with(realLog)) << previewLog;
    EXPECT_TRUE(previewLog.substr(realLog.size()).starts_with("Preview only, nothing was written"));
    EXPECT_EQ(test::readFile(preview / "database.cfg"), host.databases);
    EXPECT_EQ(test::readFile(preview / "dbgroup.cfg"), host.groups);
  }

  // The arguments as typed, whatever the ANSI code page: a dash it has no
  // character for (U+2015, U+2012) is still a dash, and a fullwidth slash
  // and N, which it would turn into "/N", stay what they are, as on Linux.
  struct Typed {
    std::vector<std::string> arguments;
    int status;
    const char* meant;  // the option a refusal names
  } typed[] = {
      {{"\u2015dry-run", "/N"}, 2, "--dry-run"}, {{"\u2012list", "/N"}, 2, "--list"},
      {{"\uFE63help", "/N"}, 2, "--help"},       {{"\uFF0F\uFF2E"}, 0, ""},
      {{"\uFF0Fn", "x\uFF0FN"}, 0, ""},
  };
  for (const Typed& c : typed) {
    SCOPED_TRACE(c.arguments.front());
    test::TempDir dir;
    const test::SampleHost host = test::sampleHost();
    test::writeHost(dir.path(), host);
    auto run = test::runProgram(dir.path(), c.arguments);
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    if (c.status == 2) {
      EXPECT_EQ(run.errors, "qwkassign: unknown option '" + c.arguments.front() +
                                "'; did you mean " + c.meant +
                                "? qwkassign --help lists the options\r\n");
    }
    EXPECT_EQ(test::readFile(dir / "database.cfg"),
              c.status == 0 ? test::sampleAssigned(host) : host.databases);
  }

  test::TempDir listed;
  const test::SampleHost host = test::sampleHost();
  test::writeHost(listed.path(), host);
  auto run = test::runProgram(listed.path(), {"--list"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;  // the zero group member holding 3, the partial record
  EXPECT_NE(run.output.find("zero group: record 4"), std::string::npos) << run.output;
  EXPECT_EQ(test::readFile(listed / "database.cfg"), host.databases);
}

// Every line the .exe writes ends in CR LF, as Windows text does: the texts
// of the options, as the log, and the lines on standard error.
TEST(WindowsRun, EveryLineOfTextEndsInCrLf) {
  auto endsLinesInCrLf = [](const std::string& text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      if (at == 0 || text[at - 1] != '\r') return false;
    return !text.empty() && text.ends_with("\r\n");
  };
  test::TempDir dir;
  test::writeHost(dir.path(), test::sampleHost());
  for (const char* option : {"--help", "--version", "--list", "--dry-run"}) {
    auto run = test::runProgram(dir.path(), {option});
    EXPECT_TRUE(endsLinesInCrLf(run.output)) << option << ":\n" << run.output;
  }
  for (const char* refused : {"--lsit", "--frobnicate"})
    EXPECT_TRUE(endsLinesInCrLf(test::runProgram(dir.path(), {refused}).errors)) << refused;
  ::SetFileAttributesW((dir / "database.cfg").c_str(), FILE_ATTRIBUTE_READONLY);
  auto failed = test::runProgram(dir.path());
  EXPECT_EQ(failed.exitStatus, 75);
  EXPECT_TRUE(endsLinesInCrLf(failed.errors)) << failed.errors;
}

// Standard error names a host file as it is on disk, whatever the case of
// the name the program looks for.
TEST(WindowsRun, StandardErrorNamesTheFileAsItIsOnDisk) {
  test::TempDir dir;
  const test::SampleHost host = test::sampleHost();
  test::writeFile(dir / "DBGROUP.CFG", host.groups);
  test::writeFile(dir / "DATABASE.CFG", host.databases);
  ASSERT_TRUE(::SetFileAttributesW((dir / "DATABASE.CFG").c_str(), FILE_ATTRIBUTE_READONLY));
  auto run = test::runProgram(dir.path());
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_TRUE(run.errors.starts_with("qwkassign: DATABASE.CFG: cannot open for writing: "))
      << run.errors;
  ::SetFileAttributesW((dir / "DATABASE.CFG").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Started without a window (CREATE_NO_WINDOW, as a scheduled task or a
// board's event may start it), the program is alone on a console that
// nobody can see: a normal run and a failure alike end by themselves.
TEST(WindowsRun, AStartWithoutAWindowEndsByItself) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a failure" : "a normal run");
    test::TempDir dir;
    const test::SampleHost host = test::sampleHost();
    test::writeHost(dir.path(), host);
    if (fails) ::SetFileAttributesW((dir / "database.cfg").c_str(), FILE_ATTRIBUTE_READONLY);
    const fs::path program = fs::path(std::u8string(u8"" QWK_PROGRAM));
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW, nullptr, dir.path().c_str(), &startup, &process));
    // Only a run waiting for a key that never comes takes this long.
    const bool ended = ::WaitForSingleObject(process.hProcess, 30'000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(process.hProcess, 255);
    DWORD status = 255;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_TRUE(ended) << "still waiting for a key";
    EXPECT_EQ(status, fails ? 75u : 0u);
    EXPECT_EQ(test::readFile(dir / "database.cfg"),
              fails ? host.databases : test::sampleAssigned(host));
    ::SetFileAttributesW((dir / "database.cfg").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Standard output into a pipe whose reader has gone: the text ends quietly
// with the status it would have had into a file (the sample host's listing
// has findings), and the host is left as it was.
TEST(WindowsRun, TheTextOfAnOptionForAReaderThatHasGoneEndsWithItsOwnStatus) {
  const test::SampleHost host = test::sampleHost();
  for (const char* option : {"--help", "--version", "--list"}) {
    SCOPED_TRACE(option);
    test::TempDir dir;
    test::writeHost(dir.path(), host);
    const int status = test::runProgram(dir.path(), {option}).exitStatus;
    auto run = test::runIntoClosedPipe(dir.path(), {option});
    EXPECT_EQ(run.exitStatus, status);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(test::readFile(dir / "database.cfg"), host.databases);
  }
}

// Another run holding the board, as a run takes it (the platform's guard,
// taken here in a process of its own): a run, a preview and a listing are
// refused with 70 and write nothing; a preview's hold lets previews and
// listings read, but no run. The board's own lock of its records is granted
// all the while, and once the hold is let go a run numbers the board.
TEST(WindowsRun, AnotherRunHoldingTheBoardIsRefused) {
  using platform::BoardUse;
  struct Case {
    BoardUse held;
    std::vector<std::string> arguments;
    const char* refusal;  // nullptr: it goes on
  };
  const char* byRun = "another run of qwkassign is numbering this board";
  const char* byPreview = "a preview or a listing of this board is under way";
  const Case cases[] = {
      {BoardUse::alone, {}, byRun},
      {BoardUse::alone, {"/N"}, byRun},
      {BoardUse::alone, {"--dry-run"}, byRun},
      {BoardUse::alone, {"--list"}, byRun},
      {BoardUse::shared, {}, byPreview},
      {BoardUse::shared, {"--dry-run"}, nullptr},
      {BoardUse::shared, {"--list"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.held == BoardUse::alone ? "a run" : "a preview") << " holds it, then '"
                 << (c.arguments.empty() ? "" : c.arguments.front()) << "'");
    test::TempDir dir;
    const test::SampleHost host = test::sampleHost();
    test::writeHost(dir.path(), host);
    auto files = platform::makeHostFileSystem();
    const std::string path = (dir / "database.cfg").string();
    auto opened = files->openShared(path);
    ASSERT_EQ(opened.failure, platform::FileFailure::none);
    ASSERT_EQ(files->guardBoard(opened.handle, c.held), platform::BoardGuard::taken);
    {
      Held board(dir / "database.cfg", GENERIC_READ | GENERIC_WRITE,
                 FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_TRUE(board.valid());
      OVERLAPPED records{};
      EXPECT_TRUE(::LockFileEx(board.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                               MAXDWORD, 0, &records));
    }
    auto run = test::runProgram(dir.path(), c.arguments);
    if (c.refusal != nullptr) {
      EXPECT_EQ(run.exitStatus, 70) << run.errors;
      EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
    } else {
      EXPECT_NE(run.exitStatus, 70) << run.errors;
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(test::readFile(dir / "database.cfg"), host.databases);
    files->close(opened.handle);
    EXPECT_EQ(test::runProgram(dir.path()).exitStatus, 0);
    EXPECT_EQ(test::readFile(dir / "database.cfg"), test::sampleAssigned(host));
  }
}

// Standard output or error appended to a host file, as a command shell's
// >> does: the run, the preview and the listing refuse with 75 and write
// nothing, into either file.
TEST(WindowsRun, AStandardStreamIntoAHostFileIsRefused) {
  struct Case {
    const char* output;
    const char* error;
  };
  for (const Case& c : {Case{"database.cfg", "errors.txt"}, Case{"log.txt", "dbgroup.cfg"},
                        Case{"DATABASE.CFG", "errors.txt"}}) {
    for (const char* argument : {"/N", "--dry-run", "--list"}) {
      SCOPED_TRACE(::testing::Message() << c.output << ", " << c.error << ", " << argument);
      test::TempDir dir;
      const test::SampleHost host = test::sampleHost();
      test::writeHost(dir.path(), host);
      auto run = test::runProgramAppending(dir.path(), {argument}, dir / c.output, dir / c.error);
      EXPECT_EQ(run.exitStatus, 75);
      EXPECT_EQ(test::readFile(dir / "database.cfg"), host.databases);
      EXPECT_EQ(test::readFile(dir / "dbgroup.cfg"), host.groups);
      const Bytes said =
          test::readFile(dir / (c.output == std::string("log.txt") ? c.output : c.error));
      EXPECT_NE(std::string(said.begin(), said.end()).find("is one of the board's files"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qwk
