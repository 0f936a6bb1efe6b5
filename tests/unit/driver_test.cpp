// The whole run inside the test process, on a platform whose terminal and
// file failures the test chooses.

#include "driver/run.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/fake_platform.h"
#include "support/host_files.h"
#include "support/report_line.h"
#include "support/sample_host.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

using platform::FileFailure;
using test::Bytes;

// The tail is the arguments joined by single spaces, with leading spaces dropped, ASCII letters
// made capitals and everything from the first carriage return cut off. So "  " and "x/ny" give
// "X/NY", while a leading tab, trailing spaces and the two bytes of é stay as they are.
TEST(CommandTail, IsTheArgumentsAsTheSystemGivesThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
    // True when "/N" stands anywhere in the finished tail, even inside a word as in "X/NY". The
    // arguments "/" and "n" do not count, because the joining space parts them into "/ N".
    bool renumbers;
  } cases[] = {
      {{}, "", false},
      {{"/n"}, "/N", true},
      {{"  ", "x/ny"}, "X/NY", true},
      {{"\t/n"}, "\t/N", true},
      {{"/", "n"}, "/ N", false},
      {{"-n", "é/"}, "-N \xc3\xa9/", false},
      {{"a\rb /n"}, "A", false},
      {{"trailing  "}, "TRAILING  ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::commandTail(c.arguments), c.tail);
    // The question is put to the finished tail and not to the arguments, so the "/n" behind the
    // carriage return in "a\rb /n" has no effect.
    EXPECT_EQ(driver::wantsRenumberAll(driver::commandTail(c.arguments)), c.renumbers) << c.tail;
  }
}

class WholeRun : public ::testing::Test {
 protected:
  // The order of these members matters: the directory must exist before the test changes into it,
  // and as members are destroyed in reverse, `here` goes before the directory it points at. The
  // driver opens its files by bare name, so they resolve here.
  test::TempDir dir;
  test::ChangeDirectory here{dir.path()};
  // For tests that need one run. Tests that loop over cases build a platform for each, so that
  // output, events and request counts start afresh.
  test::FakePlatform fake;
};

TEST_F(WholeRun, EachDriverStepHasItsOwnLocation) {
  struct Case {
    test::Request request;
    std::size_t nth;  // of that kind
    const char* location;
  } cases[] = {
      {test::Request::openShared, 1, "1B3E:0052"},
      {test::Request::openShared, 2, "1B3E:0071"},
      {test::Request::readAt, 1, "1B3E:00B2"},
      {test::Request::flush, 1, "1B3E:00C3"},  // part of the closing, before its message
      {test::Request::close, 1, "1B3E:00C3"},
      {test::Request::close, 2, "1B3E:00CF"},
  };
  for (const auto& c : cases) {
    test::FakePlatform platform;
    platform.fileSystem.setRule(
        test::failNth(c.request, c.nth, {FileFailure::ioError, std::nullopt}));
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
    EXPECT_EQ(driver::run(platform, {}), 57);
    EXPECT_TRUE(platform.term.stdoutBytes.ends_with(
        std::string("\r\nDevice I/O error in module FORM1    at address ") + c.location + "\r\n"))
        << c.location << "\n"
        << platform.term.stdoutBytes;
  }
}

// A rule that injects no fault serves as a probe here: it sees each request as it is made, and so
// can compare the order of requests with what the output holds at that moment.
TEST_F(WholeRun, WhatWasWrittenIsFlushedOnceBeforeTheClosingMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // A 0 is replaced by a new number, while 5 is kept. With 0 in both records there is still one
    // flush for the whole file, not one for each record.
    std::int16_t number;  // of both databases
    std::size_t flushes;
  } cases[] = {
      {"numbers written", {}, 0, 1},
      {"every number kept, nothing written", {}, 5, 0},
      {"a preview writes nothing", {"--dry-run"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg",
                    test::databaseFile({{"ONE", 1, c.number}, {"TWO", 1, c.number}}));
    test::FakePlatform platform;
    std::vector<test::Request> after;  // the requests after the flush
    std::size_t flushes = 0;
    platform.fileSystem.setRule(
        [&](test::Request request, std::size_t) -> std::optional<test::FaultyFileSystem::Fault> {
          // Tested before the count goes up, so the flush itself stays out of `after` and only
          // later requests are listed.
          if (flushes > 0) after.push_back(request);
          if (request == test::Request::flush) {
            ++flushes;
            // The flush is still pending at this point, so the message must not be out yet: it
            // would announce success for data that may not reach the disk.
            EXPECT_EQ(platform.term.stdoutBytes.find(".... All Done."), std::string::npos);
          }
          return std::nullopt;
        });
    EXPECT_EQ(driver::run(platform, c.arguments), 0);
    EXPECT_EQ(flushes, c.flushes);
    if (flushes > 0) {  // after the last write: only the closings follow
      EXPECT_EQ(after, (std::vector<test::Request>{test::Request::close, test::Request::close}));
    }
  }
  // A flush that fails ends the run before the closing message.
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  // Failing each flush checks the same order from the other side: the run must stop with status 57
  // and leave the closing message unprinted.
  fake.fileSystem.setRule(test::failEvery(test::Request::flush, FileFailure::ioError));
  EXPECT_EQ(driver::run(fake, {}), 57);
  EXPECT_EQ(fake.term.stdoutBytes.find(".... All Done."), std::string::npos);
}

TEST_F(WholeRun, AFailureWhileClosingGivesASecondReportAndOneWait) {
  // The wait for a key needs all three: output on a console, input from a console, and a display
  // to draw on. The tests below take them away in turn.
  fake.term.stdoutConsole = true;
  fake.term.stdinConsole = true;
  fake.term.hasDisplay = true;
  // Every close fails: the database file at the driver's close, then the
  // group file when the end of the run closes what is left.
  fake.fileSystem.setRule(test::failEvery(test::Request::close, FileFailure::ioError));
  EXPECT_EQ(driver::run(fake, {}), 57);
  // These four events make up one wait. Two closes fail, so a wait for each report would list them
  // twice.
  EXPECT_EQ(fake.term.events, (std::vector<std::string>{"discard", "pause", "discard", "key"}));
  // The settings are put back once even though the end of the run fails as well.
  EXPECT_EQ(fake.runSettings.putBackCount, 1);
}

TEST_F(WholeRun, NoKeyWaitWhenEitherStreamIsRedirected) {
  // The three pairs with at least one stream redirected. With both on the console the run does
  // wait, as the closing test above shows.
  for (auto [in, out] : {std::pair{true, false}, {false, true}, {false, false}}) {
    test::FakePlatform platform;
    platform.term.stdinConsole = in;
    platform.term.stdoutConsole = out;
    platform.term.hasDisplay = true;
    platform.fileSystem.setRule(test::failEvery(test::Request::readAt, FileFailure::ioError));
    // The record gives the run something to read, without which the failing read would not come
    // about.
    test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
    EXPECT_EQ(driver::run(platform, {}), 57);
    EXPECT_TRUE(platform.term.events.empty());
  }
}

TEST_F(WholeRun, ATerminalThatCannotBeDrawnOnGetsThePlainLog) {
  fake.term.stdoutConsole = true;
  fake.term.stdinConsole = true;
  // Both streams are consoles, so the missing display alone must be what turns off the drawing and
  // the key wait.
  fake.term.hasDisplay = false;
  fake.fileSystem.setRule(test::failEvery(test::Request::readAt, FileFailure::ioError));
  test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
  EXPECT_EQ(driver::run(fake, {}), 57);
  // Matching the very start of the output proves that no control sequence or screen setup comes
  // before the title.
  EXPECT_TRUE(fake.term.stdoutBytes.starts_with("Norv QWK Assignment Utility 1.00d2\r\n"));
  EXPECT_TRUE(fake.term.stdoutBytes.ends_with(" at address 1B3E:00B2\r\n"));
  EXPECT_TRUE(fake.term.events.empty()) << "no key wait without a screen to show it on";
}

TEST_F(WholeRun, AConsoleWindowOfItsOwnWaitsForAKeyAfterANormalRunToo) {
  fake.term.stdoutConsole = true;
  fake.term.stdinConsole = true;
  fake.term.hasDisplay = true;
  // Stands for a window that no other process shares. It would vanish with the program, which is
  // why even a successful run has to wait there.
  fake.term.ownedAlone = true;
  // The directory is empty, which is no error: the run creates the files it needs and ends with 0.
  EXPECT_EQ(driver::run(fake, {}), 0);
  EXPECT_EQ(fake.term.events, (std::vector<std::string>{"discard", "pause", "discard", "key"}));
  // Shared with a shell, or redirected: no wait.
  for (auto [shared, in] : {std::pair{true, true}, {false, false}}) {
    test::FakePlatform platform;
    platform.term.stdoutConsole = true;
    platform.term.stdinConsole = in;
    platform.term.hasDisplay = true;
    platform.term.ownedAlone = !shared;
    EXPECT_EQ(driver::run(platform, {}), 0);
    EXPECT_TRUE(platform.term.events.empty());
  }
}

// A console nobody can see (no window, or a hidden one) is not waited on,
// after a failure or in a window of the program's own: the run ends.
TEST_F(WholeRun, NoKeyWaitOnAConsoleNobodyCanSee) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a failure" : "a normal run");
    test::FakePlatform platform;
    platform.term.stdoutConsole = true;
    platform.term.stdinConsole = true;
    platform.term.hasDisplay = true;
    platform.term.ownedAlone = true;
    platform.term.seen = false;
    if (fails)
      platform.fileSystem.setRule(test::failEvery(test::Request::readAt, FileFailure::ioError));
    test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
    EXPECT_EQ(driver::run(platform, {}), fails ? 57 : 0);
    EXPECT_TRUE(platform.term.events.empty());
  }
}

// In a console window of the program's own, which closes as the program
// ends, what the lines on standard error will say comes before the key
// wait: below the screen where the window has rows to spare, on the screen
// under the report where it has not. The lines still go to standard error.
TEST_F(WholeRun, AWindowOfItsOwnShowsTheLinesForStandardErrorBeforeTheWait) {
  for (bool rowsBelow : {true, false}) {
    SCOPED_TRACE(rowsBelow ? "rows to spare" : "no rows to spare");
    test::TempDir host;
    test::ChangeDirectory there(host.path());
    test::FakePlatform platform;
    platform.term.stdoutConsole = true;
    platform.term.stdinConsole = true;
    platform.term.hasDisplay = true;
    platform.term.ownedAlone = true;
    platform.term.screen.rowsBelow = rowsBelow;
    platform.fileSystem.setRule(test::failEvery(test::Request::readAt, FileFailure::ioError));
    // dbgroup.cfg is missing, and made: that line too.
    test::writeFile(host / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
    EXPECT_EQ(driver::run(platform, {}), 57);
    const std::string failure = platform.errors.substr(0, platform.errors.find('\n') + 1);
    ASSERT_TRUE(failure.ends_with("[error 57]\n")) << platform.errors;
    ASSERT_NE(platform.errors.find("dbgroup.cfg was not found here"), std::string::npos);
    if (rowsBelow) {
      EXPECT_EQ(platform.term.belowAtKey, platform.errors);
      continue;
    }
    const auto& rows = platform.term.rowsAtKey;
    auto rowOf = [&](std::string_view text) {
      for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].starts_with(text)) return static_cast<int>(row) + 1;
      return 0;
    };
    const int report = rowOf("Device I/O error in module FORM1");
    const int line = rowOf(failure.substr(0, 40));
    const int created = rowOf("qwkassign: dbgroup.cfg was not found here");
    const int prompt = rowOf("Hit any key to return to system");
    EXPECT_TRUE(report > 0 && report < line && line < created && created < prompt)
        << report << " " << line << " " << created << " " << prompt;
  }
}

TEST_F(WholeRun, ANormalRunPutsBackWhatItChanged) {
  EXPECT_EQ(driver::run(fake, {"/N"}), 0);
  EXPECT_EQ(fake.runSettings.takenOver, 1);
  EXPECT_EQ(fake.runSettings.putBackCount, 1);
  EXPECT_TRUE(fake.term.events.empty());
}

// The failure strikes before any driver step has begun, so the report carries the address 0000,
// and the status is 7, the number for running out of memory.
TEST_F(WholeRun, MemoryRunningOutOutsideTheStepsEndsInTheReport) {
  fake.term.outOfMemoryAtConsoleCheck = true;
  EXPECT_EQ(driver::run(fake, {}), 7);
  EXPECT_EQ(fake.term.stdoutBytes, "\r\n" + test::reportLine("Out of memory", "0000") + "\r\n");
  EXPECT_EQ(fake.runSettings.putBackCount, 1);
  // A run without host files creates them, so the missing file shows that the run ended before its
  // first open.
  EXPECT_FALSE(std::filesystem::exists(dir / "dbgroup.cfg"));
}

// The database file is deleted while the run holds it: the report, and on
// standard error after the run what became of the writes.
TEST_F(WholeRun, AReplacedFileIsReportedWithWhatBecameOfTheWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to delete a file the run holds open";
#endif
  struct Case {
    std::vector<std::string> arguments;
    test::Request deletedBefore;  // each request of this kind
    std::string goesOn;           // what standard output shows after the report, if anything
    std::string error;
  } cases[] = {
      // Just before the run writes it.
      {{},
       test::Request::writeAt,
       "",
       "qwkassign: database.cfg: replaced or deleted during the run, so what the run wrote "
       "went to a file that is no longer there; run the program again [error 53]\n"},
      // While both files are open: the preview ends as the real run would,
      // but its writes were never made.
      {{"--dry-run"},
       test::Request::readAt,
       "Preview only",
       "qwkassign: database.cfg: replaced or deleted during the preview, so a real run would "
       "have written to a file that is no longer there; run the program again [error 53]\n"},
  };
  const std::string report = "\r\n" + test::reportLine("File not found", "00C3") + "\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    test::FakePlatform platform;
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}}));
    platform.fileSystem.setRule([&](test::Request request, std::size_t) {
      if (request == c.deletedBefore) std::filesystem::remove(dir / "database.cfg");
      return std::optional<test::FaultyFileSystem::Fault>{};
    });
    EXPECT_EQ(driver::run(platform, c.arguments), 53);
    const std::string& shown = platform.term.stdoutBytes;
    auto at = shown.find(report);
    ASSERT_NE(at, std::string::npos) << shown;
    std::string rest = shown.substr(at + report.size());
    EXPECT_TRUE(c.goesOn.empty() ? rest.empty() : rest.starts_with(c.goesOn)) << shown;
    EXPECT_EQ(platform.errors, c.error);
  }
}

// A creation is asked of the system with those the real run would have made
// before it; one a full disk may stop is not promised.
// What is written through the preview's view reads back through it, over
// the file's own bytes and past its end, however the writes overlap, touch
// or cross the view's blocks; the file itself is never written.
TEST(PreviewView, ReadsBackWhatWasWrittenAndLeavesTheFileAsItWas) {
  test::TempDir dir;
  test::ChangeDirectory here{dir.path()};
  Bytes file(40000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  test::writeFile(dir / "database.cfg", file);
  auto system = platform::makeHostFileSystem();
  ASSERT_TRUE(system->holdCurrentDirectory());
  auto view = driver::previewView(*system);
  auto opened = view->openShared("database.cfg");
  ASSERT_EQ(opened.failure, FileFailure::none);

  Bytes model = file;
  std::uint32_t seed = 1;
  auto next = [&](std::uint32_t below) {
    return (seed = seed * 1103515245 + 12345) / 65536 % below;
  };
  for (int w = 0; w < 3000; ++w) {
    // Mostly the two bytes of a number, and runs of every length around the
    // shortest that is not short, some long ones, some across 16 KiB
    // boundaries, some beyond the end of the file, and some touching.
    const std::size_t lengths[] = {1, 2, 2, 2, 3, 4, 5, 6, 1 + next(3000)};
    const std::size_t length = lengths[next(9)];
    const std::size_t offset = next(4) == 0 ? 16384 * (1 + next(3)) - next(8) : next(45000);
    std::vector<std::byte> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::byte>(next(256));
    ASSERT_EQ(view->writeAt(opened.handle, offset, bytes).count, length);
    if (model.size() < offset + length) model.resize(offset + length, 0);
    for (std::size_t i = 0; i < length; ++i)
      model[offset + i] = std::to_integer<std::uint8_t>(bytes[i]);
  }
  EXPECT_EQ(view->length(opened.handle).length, model.size());
  std::vector<std::byte> read(model.size() + 10);
  const auto got = view->readAt(opened.handle, 0, read);
  ASSERT_EQ(got.count, model.size());
  for (std::size_t i = 0; i < model.size(); ++i)
    ASSERT_EQ(std::to_integer<std::uint8_t>(read[i]), model[i]) << "byte " << i;
  EXPECT_EQ(view->close(opened.handle), FileFailure::none);
  EXPECT_EQ(test::readFile(dir / "database.cfg"), file);
}

TEST_F(WholeRun, APreviewSaysWhichCreationsAFullDiskMayStop) {
  std::vector<std::vector<std::string>> asked;
  fake.fileSystem.roomUncertain = [&](std::span<const std::string> before) {
    asked.emplace_back(before.begin(), before.end());
    return !before.empty();  // room for one new name at most
  };
  EXPECT_EQ(driver::run(fake, {"--dry-run"}), 0);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{}, {"dbgroup.cfg"}}));
  EXPECT_TRUE(fake.term.stdoutBytes.ends_with(
      "Preview only, nothing was written: a real run would number 0 databases, keep 0 and give 0 "
      "to 0, and would create dbgroup.cfg empty and try to create database.cfg empty, which a "
      "full disk may stop.\r\n"))
      << fake.term.stdoutBytes;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WholeRun, EachFailureNamesItsFileWhatWasDoneAndWhy) {
  struct Case {
    test::Request request;
    std::size_t nth;  // of that kind
    FileFailure failure;
    // With FileFailure::none and a count of 1, the system reports success but stores one of the
    // two bytes. The run must treat that as a full disk, error 61.
    std::optional<std::size_t> shortCount;
    const char* line;
  } cases[] = {
      {test::Request::openShared, 1, FileFailure::accessDenied, std::nullopt,
       "dbgroup.cfg: cannot open for writing: access refused [error 75]"},
      {test::Request::openShared, 2, FileFailure::sharingViolation, std::nullopt,
       "database.cfg: cannot open for writing: another program holds it exclusively [error 70]"},
      {test::Request::length, 1, FileFailure::ioError, std::nullopt,
       "database.cfg: cannot find its length: an input/output error [error 57]"},
      // The scan for the highest number reads both records in one request.
      {test::Request::readAt, 1, FileFailure::notReady, std::nullopt,
       "database.cfg: records 1 to 2: cannot read: the drive or medium is not ready [error 71]"},
      {test::Request::writeAt, 1, FileFailure::diskFull, std::nullopt,
       "database.cfg: record 1: cannot write: the disk is full [error 61]"},
      {test::Request::writeAt, 1, FileFailure::none, 1,
       "database.cfg: record 1: cannot write: the system stored 1 of its 2 bytes (no room left "
       "on the disk) [error 61]"},
      {test::Request::writeAt, 1, FileFailure::writeProtected, std::nullopt,
       "database.cfg: record 1: cannot write: the disk is write-protected (read-only) [error 70]"},
      {test::Request::flush, 1, FileFailure::ioError, std::nullopt,
       "database.cfg: what was written cannot be put on the disk: an input/output error "
       "[error 57]"},
      {test::Request::flush, 1, FileFailure::diskFull, std::nullopt,
       "database.cfg: what was written cannot be put on the disk: the disk is full [error 61]"},
      {test::Request::close, 2, FileFailure::ioError, std::nullopt,
       "dbgroup.cfg: cannot close: an input/output error [error 57]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::FakePlatform platform;
    platform.fileSystem.setRule(test::failNth(c.request, c.nth, {c.failure, c.shortCount}));
    test::writeFile(dir / "dbgroup.cfg", test::groupFile({{'M', 1}}));
    // Both records hold 0, so the first write is for record 1, and the single scan covers records
    // 1 to 2, as the expected lines say.
    test::writeFile(dir / "database.cfg", test::databaseFile({{"ONE", 1, 0}, {"TWO", 1, 0}}));
    driver::run(platform, {});
    // The whole of the error output is compared, so a second line, from the closing after the
    // failure for instance, would fail the test.
    EXPECT_EQ(platform.errors, "qwkassign: " + std::string(c.line) + "\n");
  }
  // A failure that names no file says what was under way.
  test::FakePlatform platform;
  // The clock is asked while the banner is drawn, before a file is involved, so the line names the
  // activity in place of a file.
  platform.fixedClock.outOfMemory = true;
  EXPECT_EQ(driver::run(platform, {}), 7);
  EXPECT_EQ(platform.errors, "qwkassign: Out of memory while drawing the banner [error 7]\n");
}

// ---- the options ---------------------------------------------------------------

TEST_F(WholeRun, NearMissesOfTheOptionsAreRefusedBeforeAnyFileIsOpened) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // the argument as the line shows it
    std::string meant;  // the option it names, if any
  } cases[] = {
      {{"-list"}, "-list", "--list"},
      {{"-DRY-RUN"}, "-DRY-RUN", "--dry-run"},
      {{"/N", "-Help"}, "-Help", "--help"},
      {{"-version", "-list"}, "-version", "--version"},
      {{"\u2014dry-run"}, "\u2014dry-run", "--dry-run"},        // em dash
      {{"\u2013list"}, "\u2013list", "--list"},                 // en dash
      {{"\u2212\u2212help"}, "\u2212\u2212help", "--help"},     // two minus signs
      {{"\u2010VERSION"}, "\u2010VERSION", "--version"},        // hyphen
      {{"\u2015\u2011list"}, "\u2015\u2011list", "--list"},     // bar, non-breaking hyphen
      {{"\u2012Dry-Run", "/N"}, "\u2012Dry-Run", "--dry-run"},  // figure dash
      {{"--LIST"}, "--LIST", "--list"},
      // The name alone, and behind any run of dashes.
      {{"list"}, "list", "--list"},
      {{"-\u2014list"}, "-\u2014list", "--list"},
      {{"\u2014-list"}, "\u2014-list", "--list"},
      {{"\u2014\u2014\u2014list"}, "\u2014\u2014\u2014list", "--list"},
      {{"--dryrun"}, "--dryrun", "--dry-run"},
      {{"--bogus"}, "--bogus", ""},
      // No byte of the echo acts on the terminal: C0, DEL, and C1 raw or in
      // UTF-8; any other character stays.
      {{"--\x1b[2J\x7f"}, "--?[2J?", ""},
      {{"--\x9b"
        "31m"},
       "--?31m",
       ""},
      {{"--\xc2\x9b"
        "31m\xc2\x85"},
       "--?31m?",
       ""},
      {{"--\xc2\xa0\u2014\xe0\x82\x9b"}, "--\xc2\xa0\u2014\xe0??", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    test::FakePlatform platform;
    test::writeHost(dir.path(), test::sampleHost());
    const Bytes before = test::readFile(dir / "database.cfg");
    std::filesystem::remove(dir / "dbgroup.cfg");
    EXPECT_EQ(driver::run(platform, c.arguments), 2);
    std::string hint = c.meant.empty() ? "" : "did you mean " + c.meant + "? ";
    EXPECT_EQ(platform.errors, "qwkassign: unknown option '" + c.shown + "'; " + hint +
                                   "qwkassign --help lists the options\n");
    EXPECT_EQ(platform.term.stdoutBytes, "");
    EXPECT_EQ(platform.runSettings.takenOver, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "dbgroup.cfg")) << "a file was created";
    EXPECT_EQ(test::readFile(dir / "database.cfg"), before);
  }
}

// What a run with `arguments` leaves: its status, its log, database.cfg.
struct RunResult {
  int status = -1;
  std::string log;
  Bytes databases;
  // Equality covers the log too, so two runs count as alike only if they also print the same text.
  friend bool operator==(const RunResult&, const RunResult&) = default;
};

// Works in a temporary directory of its own, so calls cannot affect each other. database.cfg has
// to be read before the return, when the directory object is destroyed.
RunResult runOnSample(const std::vector<std::string>& arguments) {
  test::TempDir dir;
  test::ChangeDirectory here{dir.path()};
  test::writeHost(dir.path(), test::sampleHost());
  test::FakePlatform platform;
  RunResult result;
  result.status = driver::run(platform, arguments);
  result.log = platform.term.stdoutBytes;
  result.databases = test::readFile(dir / "database.cfg");
  return result;
}

TEST(Options, EveryOtherArgumentKeepsTheDosRuleAndDoubleDashEndsTheOptions) {
  const RunResult assigned = runOnSample({});
  const RunResult renumbered = runOnSample({"/N"});
  ASSERT_NE(assigned.databases, renumbered.databases);
  struct Case {
    std::vector<std::string> arguments;
    bool renumbers;
  } cases[] = {
      {{"-N"}, false},
      {{"-n"}, false},
      {{"-x", "/N"}, true},
      {{"-listing"}, false},
      {{"\u2014N"}, false},
      {{"--"}, false},
      {{"--", "/N"}, true},
      {{"--", "--help"}, false},
      {{"--", "-list", "--dry-run"}, false},
      {{"/N", "--", "--list"}, true},
      {{"--", "--"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(runOnSample(c.arguments), c.renumbers ? renumbered : assigned);
  }
}

TEST_F(WholeRun, TextOfAnOptionThatCannotBeWrittenEndsWithStatus57) {
  test::writeHost(dir.path(), test::sampleHost());
  struct Case {
    const char* argument;
    const char* what;
  } cases[] = {
      {"--help", "the usage text"},
      {"/?", "the usage text"},
      {"--version", "the version"},
      {"--list", "the listing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    test::FakePlatform platform;
    platform.term.textWritesFail = true;
    EXPECT_EQ(driver::run(platform, {c.argument}), 57);
    EXPECT_EQ(platform.errors,
              std::string("qwkassign: standard output: cannot write ") + c.what + " [error 57]\n");
  }
}

}  // namespace
}  // namespace qwk
