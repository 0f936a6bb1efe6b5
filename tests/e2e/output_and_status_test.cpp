// The built program's output when it stalls or fails, and its exit status
// to the end: a pipe left non-blocking whose reader pauses loses no byte, a
// log that cannot be written is said to be incomplete once the run has
// ended, a reader gone or a standard error past the file-size limit never
// turns the status into a signal's (the text of an option ends quietly
// with its own status when its reader has gone), and however little memory
// the program
// is given it ends with a status of its own, reporting error 7 where memory
// ran out. And a run with nothing to draw on loads no terminfo library.

#include <csignal>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "support/report_line.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::vector<test::Database> members(int count, std::int16_t number = 0) {
  std::vector<test::Database> databases;
  for (int d = 0; d < count; ++d) databases.push_back({"Database " + std::to_string(d), 1, number});
  return databases;
}

void writeHost(const fs::path& directory, const Bytes& databases) {
  test::writeFile(directory / "dbgroup.cfg", test::groupFile({{'M', 1}, {'M', 255}}));
  test::writeFile(directory / "database.cfg", databases);
}

// ---- a stalled reader -------------------------------------------------------------

// Far more output than a pipe holds, and a reader that stops for longer than
// any wait for room would last: every byte arrives, as in a file.
TEST(StalledOutput, APipeLeftNonBlockingLosesNoByte) {
  const Bytes databases = test::databaseFile(members(5000));
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"/N"}, std::vector<std::string>{"--list"}}) {
    SCOPED_TRACE(arguments.front());
    test::TempDir inFile;
    writeHost(inFile.path(), databases);
    auto expected = test::runProgram(inFile.path(), arguments);

    test::TempDir inPipe;
    writeHost(inPipe.path(), databases);
    test::BlockedRun run(inPipe.path(), arguments, /*nonBlocking=*/true);
    ASSERT_TRUE(run.waitUntilBlocked());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto ended = run.finish();

    EXPECT_EQ(ended.exitStatus, expected.exitStatus) << ended.errors;
    EXPECT_EQ(ended.errors, expected.errors);
    EXPECT_GT(ended.output.size(), 128u * 1024);
    EXPECT_TRUE(test::maskDateAndTime(ended.output) == test::maskDateAndTime(expected.output))
        << ended.output.size() << " bytes arrived of " << expected.output.size();
    EXPECT_EQ(test::readFile(inPipe / "database.cfg"), test::readFile(inFile / "database.cfg"));
  }
}

// ---- a log that cannot be written -------------------------------------------------

// The numbering goes on and its status stands; standard error says, after
// the run's own lines, that the log is incomplete and why.
TEST(FailingOutput, ALogThatCannotBeWrittenIsSaidToBeIncompleteAtTheEnd) {
  const Bytes databases = test::databaseFile(members(300));
  const std::string incomplete =
      "qwkassign: the log on standard output is incomplete: writing it failed: ";
  {
    test::TempDir dir;
    writeHost(dir.path(), databases);
    auto run = test::runInShell(dir.path(), "exec \"$QWK_PROGRAM\" /N >/dev/full");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, incomplete + "No space left on device\n");
    EXPECT_EQ(test::numberOf(test::readFile(dir / "database.cfg"), 300), 300);
  }
  {
    test::TempDir dir;
    writeHost(dir.path(), databases);
    fs::permissions(dir / "database.cfg", fs::perms::owner_read);
    auto run = test::runInShell(dir.path(), "exec \"$QWK_PROGRAM\" >/dev/full");
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_TRUE(run.errors.starts_with("qwkassign: database.cfg: ")) << run.errors;
    EXPECT_TRUE(run.errors.ends_with("[error 75]\n" + incomplete + "No space left on device\n"))
        << run.errors;
  }
}

// ---- the last writes -----------------------------------------------------------------

// The reader of the log goes away in the middle of the run: the run goes on
// to its end, writes every number, and ends with its own status, the
// preview's last line included.
TEST(LastWrites, AReaderThatGoesAwayLeavesTheStatusTheRuns) {
  const Bytes databases = test::databaseFile(members(5000));
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"/N"}, std::vector<std::string>{"--dry-run", "/N"}}) {
    SCOPED_TRACE(arguments.front());
    test::TempDir dir;
    writeHost(dir.path(), databases);
    test::BlockedRun run(dir.path(), arguments);
    ASSERT_TRUE(run.waitUntilBlocked());
    run.closeOutput();
    auto ended = run.finish();
    EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
    EXPECT_EQ(ended.errors,
              "qwkassign: the log on standard output is incomplete: writing it failed: Broken "
              "pipe\n");
    Bytes now = test::readFile(dir / "database.cfg");
    EXPECT_EQ(test::numberOf(now, 5000), arguments.size() == 1 ? 5000 : 0);
  }
}

// Standard error appended to a file already past the file-size limit: the
// failure's line cannot be written, and the status is still the failure's.
TEST(LastWrites, AStandardErrorPastTheFileSizeLimitLeavesTheStatusTheRuns) {
  test::TempDir dir;
  writeHost(dir.path(), test::databaseFile(members(3)));
  fs::permissions(dir / "database.cfg", fs::perms::owner_read);
  test::writeFile(dir / "errors.log", Bytes(30000, 'e'));
  auto run = test::runInShell(dir.path(), "ulimit -f 20; exec \"$QWK_PROGRAM\" 2>>errors.log");
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_TRUE(
      run.output.ends_with("\r\n" + test::reportLine("Path/File access error", "0071") + "\r\n"))
      << run.output;
  EXPECT_EQ(fs::file_size(dir / "errors.log"), 30000u);
}

// ---- the text of an option ---------------------------------------------------------

// A reader that has gone before the first byte (the pipe's read end closed
// first), and one that goes in the middle of a listing longer than a pipe
// holds: the text ends there, quietly, with the status it would have had
// into a file; the listing's findings are known whatever was shown.
TEST(OptionText, AReaderThatHasGoneEndsItQuietlyWithTheStatusItWouldHaveHad) {
  struct Case {
    std::vector<std::string> arguments;
    std::int16_t number;  // every member's
    int status;
  } cases[] = {
      {{"--help"}, 0, 0}, {{"/?"}, 0, 0}, {{"--version"}, 0, 0},
      {{"--list"}, 0, 0},  // numbers to hand out, nothing that needs attention
      {{"--list"}, 7, 1},  // one number held by every member
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " on members numbered " + std::to_string(c.number));
    test::TempDir dir;
    const Bytes databases = test::databaseFile(members(5000, c.number));
    writeHost(dir.path(), databases);
    ASSERT_EQ(test::runProgram(dir.path(), c.arguments).exitStatus, c.status);

    auto gone = test::runIntoClosedPipe(dir.path(), c.arguments);
    EXPECT_EQ(gone.exitStatus, c.status);
    EXPECT_EQ(gone.errors, "");
    if (c.arguments.front() == "--list") {
      test::BlockedRun run(dir.path(), c.arguments);
      ASSERT_TRUE(run.waitUntilBlocked());
      run.closeOutput();
      auto ended = run.finish();
      EXPECT_EQ(ended.exitStatus, c.status);
      EXPECT_EQ(ended.errors, "");
    }
    EXPECT_EQ(test::readFile(dir / "database.cfg"), databases);
  }
}

// ---- too little memory -----------------------------------------------------------------

// Address-space limits from below the least the system needs to load the
// program up to well past what the run needs: below that least the system's
// loader refuses, and from there up every run ends with a status of its own,
// 0 or error 7 with its report, never by a signal; the host files are left
// as the run leaves them.
TEST(OutOfMemory, EveryLimitEndsInTheRunsStatusAndMemoryRunningOutIsReported) {
  test::TempDir dir;
  // Already numbered as /N numbers it: the file never changes.
  std::vector<test::Database> numbered;
  for (int d = 1; d <= 40; ++d)
    numbered.push_back({"Database " + std::to_string(d), 1, static_cast<std::int16_t>(d)});
  const Bytes databases = test::databaseFile(numbered);
  writeHost(dir.path(), databases);

  int loaderRefused = 0;
  int outOfMemory = 0;
  int completed = 0;
  for (int kilobytes = 2048; kilobytes <= 16384; kilobytes += 16) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    auto run = test::runInShell(
        dir.path(), "ulimit -v " + std::to_string(kilobytes) + " && exec \"$QWK_PROGRAM\" /N");
    // Below what loading takes, the system's loader refuses the program
    // (127), or at the very edge crashes itself when its last mapping is
    // refused (SIGSEGV with nothing written): either way none of the
    // program ran.
    const bool loaderCrashed = run.exitStatus == 128 + SIGSEGV && run.output.empty() &&
                               run.errors.find("qwkassign") == std::string::npos;
    if ((run.exitStatus == 127 || loaderCrashed) && completed == 0 && outOfMemory == 0) {
      ++loaderRefused;
      continue;
    }
    if (run.exitStatus == 7) {
      ++outOfMemory;
      EXPECT_TRUE(run.output.find("\r\n" + test::reportLine("Out of memory", "")) != std::string::npos)
          << run.output;
    } else {
      ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
      EXPECT_TRUE(run.output.ends_with(".... All Done.\r\n")) << run.output;
      ++completed;
    }
    EXPECT_EQ(test::readFile(dir / "database.cfg"), databases);
  }
  EXPECT_GT(loaderRefused, 0) << "the lowest limit was not low enough";
  EXPECT_GT(outOfMemory, 0) << "no limit made memory run out";
  EXPECT_GT(completed, 0);
}

// Limits on the address space and on data far below what a run needs, down
// to where the system can only just map the program: the loader refuses to
// load it (127, the program's own output empty), or it starts and reports
// error 7, and the system never has to kill it while loading it (SIGSEGV)
// for want of room for memory the program's image itself asks for.
TEST(OutOfMemory, TightLimitsLeaveTheLoadersRefusalOrTheReportNeverASignal) {
  test::TempDir dir;
  // Already numbered as /N numbers it: the file never changes.
  std::vector<test::Database> numbered;
  for (std::int16_t d = 1; d <= 40; ++d)
    numbered.push_back({"Database " + std::to_string(d), 1, d});
  const Bytes databases = test::databaseFile(numbered);
  writeHost(dir.path(), databases);
  for (const std::string limit : {"-v 1088", "-v 1216", "-d 64", "-d 100", "-d 200", "-d 300"}) {
    SCOPED_TRACE("ulimit " + limit);
    auto run = test::runInShell(dir.path(), "ulimit " + limit + " && exec \"$QWK_PROGRAM\" /N");
    if (run.exitStatus == 7)
      EXPECT_NE(run.output.find("\r\n" + test::reportLine("Out of memory", "")), std::string::npos)
          << run.output;
    else if (run.exitStatus == 127) EXPECT_EQ(run.output, "");
    else EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(test::readFile(dir / "database.cfg"), databases);
  }
}

// The peak resident memory of one run in `dir`, in kilobytes; -1 when it
// did not end with status 0.
long peakKilobytes(const fs::path& dir, const std::string& arguments) {
  auto run = test::runInShell(dir, "exec \"" QWK_PEAK_MEMORY "\" \"$QWK_PROGRAM\" " + arguments);
  return run.exitStatus == 0 ? std::stol(run.output) : -1;
}

// A preview keeps what the run would write in memory: on a host where every
// member is written (the zero group's), it takes at most twice the memory of
// the real run.
TEST(Memory, APreviewTakesAtMostTwiceTheRealRunsMemory) {
  test::TempDir real;
  test::TempDir preview;
  const Bytes groups = test::groupFile({{'M', 255}});
  const Bytes databases =
      test::databaseFile(std::vector<test::Database>(100'000, test::Database{"ZERO", 255, 5}));
  for (const fs::path& dir : {real.path(), preview.path()}) {
    test::writeFile(dir / "dbgroup.cfg", groups);
    test::writeFile(dir / "database.cfg", databases);
  }
  const long realPeak = peakKilobytes(real.path(), "");
  const long previewPeak = peakKilobytes(preview.path(), "--dry-run");
  ASSERT_GT(realPeak, 0);
  ASSERT_GT(previewPeak, 0);
  EXPECT_LE(previewPeak, 2 * realPeak) << "the real run took " << realPeak << " KiB";
}

// A preview that runs out of memory shows its report once, then says what
// failed on standard error and gives its closing line, as any failed
// preview does.
TEST(OutOfMemory, APreviewThatRunsOutReportsOnceWithItsLines) {
  test::TempDir dir;
  writeHost(dir.path(),
            test::databaseFile(std::vector<test::Database>(20'000, test::Database{"ZERO", 255, 5})));
  int outOfMemory = 0;
  for (int kilobytes = 2048; kilobytes <= 10240; kilobytes += 32) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    auto run = test::runInShell(dir.path(), "ulimit -v " + std::to_string(kilobytes) +
                                                " && exec \"$QWK_PROGRAM\" --dry-run");
    int reports = 0;
    for (auto at = run.output.find("Out of memory in module"); at != std::string::npos;
         at = run.output.find("Out of memory in module", at + 1))
      ++reports;
    if (run.exitStatus != 7) continue;
    EXPECT_LE(reports, 1) << run.output;
    // Once the run is under way (past the start-up, at 1B3E:0000).
    if (run.output.find(test::reportLine("Out of memory", "0000")) != std::string::npos) continue;
    ++outOfMemory;
    EXPECT_EQ(reports, 1) << run.output;
    EXPECT_NE(run.output.find("\r\nPreview only, nothing was written: "), std::string::npos)
        << run.output;
    EXPECT_TRUE(run.errors.ends_with("[error 7]\n")) << run.errors;
  }
  EXPECT_GT(outOfMemory, 0) << "no limit made the preview run out on its way";
}

// ---- what a run loads ------------------------------------------------------------------

// With nothing to draw on (standard output a file, no terminal) the run does
// not load the terminfo library, as the loader's own account of every
// library it loads tells.
TEST(Loading, ARunWithNothingToDrawOnDoesNotLoadTheTerminfoLibrary) {
  test::TempDir dir;
  writeHost(dir.path(), test::databaseFile(members(3)));
  auto run = test::runInShell(dir.path(), "LD_DEBUG=files exec \"$QWK_PROGRAM\"");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  ASSERT_NE(run.errors.find("file=libc.so"), std::string::npos) << "no account from the loader";
  EXPECT_EQ(run.errors.find(QWK_TERMINFO_LIBRARY), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace qwk
