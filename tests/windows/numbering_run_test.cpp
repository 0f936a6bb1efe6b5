// The built .exe run end to end in temporary host directories, without a
// console: the bytes it leaves in the host files, its exit status and its
// report, beside other programs that hold the same files open.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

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
  for (const char* argument : {"-list", "\u2014dry-run", "\u2013LIST", "\u2212help", "\u2010version"}) {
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
      {{"\u2015dry-run", "/N"}, 2, "--dry-run"},
      {{"\u2012list", "/N"}, 2, "--list"},
      {{"\uFE63help", "/N"}, 2, "--help"},
      {{"\uFF0F\uFF2E"}, 0, ""},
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

}  // namespace
}  // namespace qwk
