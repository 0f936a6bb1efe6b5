// A board kept by a DOS emulator, with Debian's DOSBox itself: DOS writes
// the host files into the folder it mounts as its drive (they get upper-case
// names on the host), qwkassign runs natively in that folder, and DOS reads
// back what it wrote. Skipped, saying why, where the emulator cannot run.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dos_emulator.h"
#include "support/host_files.h"
#include "support/dir_snapshot.h"
#include "support/run_program.h"
#include "support/sample_host.h"
#include "support/state_home.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The names of a directory's entries, sorted.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> sortedDirNames(const fs::path& listing) {
  Bytes bytes = test::readFile(listing);
  auto found = test::dirNames(std::string(bytes.begin(), bytes.end()));
  std::sort(found.begin(), found.end());
  return found;
}

const std::vector<std::string> kBoardFiles = {"DATABASE.CFG", "DBGROUP.CFG"};

// The seed files under temporary names in `exchange` (drive D:), copied by
// DOS into `board` (drive C:) as the board's own files.
test::DosRun seedBoard(const fs::path& board, const fs::path& exchange,
                       const test::SampleHost& host) {
  test::writeFile(exchange / "groups.sed", host.groups);
  test::writeFile(exchange / "bases.sed", host.databases);
  return test::runDos({{'C', board}, {'D', exchange}},
                      {"copy D:GROUPS.SED DBGROUP.CFG", "copy D:BASES.SED DATABASE.CFG"});
}

// The same run on the board DOS wrote and on lower-case files of the same
// bytes: the same status, log and standard error.
void expectSameRun(const test::ProgramRun& onBoard, const test::ProgramRun& onLowerCase) {
  EXPECT_EQ(onBoard.exitStatus, onLowerCase.exitStatus);
  EXPECT_EQ(test::maskDateAndTime(onBoard.output), test::maskDateAndTime(onLowerCase.output));
  EXPECT_EQ(onBoard.errors, onLowerCase.errors);
}

TEST(DosEmulatorBoard, QwkassignNumbersTheFilesDosWroteAndDosReadsTheNumbersBack) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir board;
  test::TempDir exchange;
  test::DosRun seeded = seedBoard(board.path(), exchange.path(), host);
  if (!seeded.started) GTEST_SKIP() << "DOSBox cannot run on this machine: " << seeded.report;
  ASSERT_TRUE(seeded.finished) << seeded.report;
  // What the test is about: DOS picked upper-case names on the host.
  ASSERT_EQ(names(board.path()), kBoardFiles);
  ASSERT_EQ(test::readFile(board / "DBGROUP.CFG"), host.groups);
  ASSERT_EQ(test::readFile(board / "DATABASE.CFG"), host.databases);

  test::TempDir lowerCase;
  test::writeHost(lowerCase.path(), host);

  // The check and the preview see the board's databases and change nothing.
  for (std::vector<std::string> mode :
       {std::vector<std::string>{"--list"}, {"--dry-run"}, {"--dry-run", "/N"}}) {
    SCOPED_TRACE(mode.front() + (mode.size() > 1 ? " /N" : ""));
    auto before = test::snapshot(board.path());
    auto reference = test::runProgram(lowerCase.path(), mode);
    expectSameRun(test::runProgram(board.path(), mode), reference);
    EXPECT_NE(reference.output.find("EPSILON"), std::string::npos) << reference.output;
    EXPECT_EQ(test::snapshot(board.path()), before);
  }

  // The run, then renumbering, each followed by DOS reading the numbers back.
  struct Step {
    std::vector<std::string> arguments;
    std::string copy;  // the 8.3 name DOS copies DATABASE.CFG to
    Bytes expected;
  };
  for (const Step& step : {Step{{}, "ASSIGNED", test::sampleAssigned(host)},
                           Step{{"/N"}, "RENUMBER", test::sampleRenumbered(host)}}) {
    SCOPED_TRACE(step.copy);
    auto reference = test::runProgram(lowerCase.path(), step.arguments);
    ASSERT_EQ(reference.exitStatus, 0) << reference.output;
    ASSERT_EQ(test::readFile(lowerCase / "database.cfg"), step.expected);
    expectSameRun(test::runProgram(board.path(), step.arguments), reference);
    EXPECT_EQ(names(board.path()), kBoardFiles);
    test::DosRun readBack = test::runDos(
        {{'C', board.path()}, {'D', exchange.path()}},
        {"copy DATABASE.CFG D:" + step.copy + ".CFG", "dir /b > D:" + step.copy + ".TXT"});
    ASSERT_TRUE(readBack.finished) << readBack.report;
    EXPECT_EQ(test::readFile(exchange / (step.copy + ".CFG")), step.expected);
    EXPECT_EQ(sortedDirNames(exchange / (step.copy + ".TXT")), kBoardFiles);
  }
  EXPECT_EQ(test::readFile(board / "DBGROUP.CFG"), host.groups);
}

// On a board DOS wrote, --undo after a renumbering puts the old numbers back
// into the one DATABASE.CFG, which DOS then reads, and leaves nothing beside
// it: the journal is kept outside the board's folder.
TEST(DosEmulatorBoard, UndoPutsTheOldNumbersBackIntoTheFileDosReads) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir board;
  test::TempDir exchange;
  test::TempDir state;
  test::ScopedEnvironment stateHome(test::stateVariable(), state.path().string());
  test::DosRun seeded = seedBoard(board.path(), exchange.path(), host);
  if (!seeded.started) GTEST_SKIP() << "DOSBox cannot run on this machine: " << seeded.report;
  ASSERT_TRUE(seeded.finished) << seeded.report;
  ASSERT_EQ(names(board.path()), kBoardFiles);

  auto renumber = test::runProgram(board.path(), {"/N"});
  ASSERT_EQ(renumber.exitStatus, 0) << renumber.errors;
  ASSERT_EQ(test::readFile(board / "DATABASE.CFG"), test::sampleRenumbered(host));
  auto undo = test::runProgram(board.path(), {"--undo"});
  EXPECT_EQ(undo.exitStatus, 0) << undo.output << undo.errors;
  EXPECT_EQ(undo.errors, "");
  EXPECT_EQ(names(board.path()), kBoardFiles);

  test::DosRun readBack = test::runDos({{'C', board.path()}, {'D', exchange.path()}},
                                       {"copy DATABASE.CFG D:UNDONE.CFG", "dir /b > D:UNDONE.TXT"});
  ASSERT_TRUE(readBack.finished) << readBack.report;
  EXPECT_EQ(test::readFile(exchange / "UNDONE.CFG"), host.databases);
  EXPECT_EQ(sortedDirNames(exchange / "UNDONE.TXT"), kBoardFiles);
  EXPECT_EQ(test::readFile(board / "DBGROUP.CFG"), host.groups);
}

TEST(DosEmulatorBoard, ALowerCaseFileBesideTheOneDosWroteIsRefusedInEveryMode) {
  const test::SampleHost host = test::sampleHost();
  test::TempDir board;
  test::TempDir exchange;
  test::DosRun seeded = seedBoard(board.path(), exchange.path(), host);
  if (!seeded.started) GTEST_SKIP() << "DOSBox cannot run on this machine: " << seeded.report;
  ASSERT_TRUE(seeded.finished) << seeded.report;
  ASSERT_EQ(names(board.path()), kBoardFiles);
  // The empty file that an earlier run, blind to the case of names, left.
  test::writeFile(board / "database.cfg", {});
  const auto before = test::snapshot(board.path());

  for (std::vector<std::string> mode :
       {std::vector<std::string>{}, {"/N"}, {"--dry-run"}, {"--list"}}) {
    SCOPED_TRACE(mode.empty() ? "default" : mode.front());
    auto run = test::runProgram(board.path(), mode);
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_EQ(run.output.find(".... All Done."), std::string::npos) << run.output;
    EXPECT_EQ(test::snapshot(board.path()), before);
    // One line of standard error names both entries.
    bool named = false;
    std::size_t start = 0;
    while (start < run.errors.size()) {
      std::size_t end = run.errors.find('\n', start);
      if (end == std::string::npos) end = run.errors.size();
      std::string line = run.errors.substr(start, end - start);
      named = named || (line.find("database.cfg") != std::string::npos &&
                        line.find("DATABASE.CFG") != std::string::npos);
      start = end + 1;
    }
    EXPECT_TRUE(named) << run.errors;
  }
}

// Why the run must wait for the board's DOS programs to close the files: a
// DOS program that had DATABASE.CFG open across the run reads its first
// record again, after ".... All Done.", as it was before the run (the
// emulator answers from its own copy); opened afresh, it shows the new one.
TEST(DosEmulatorBoard, ADosProgramThatHeldTheFileOpenAcrossTheRunReadsTheOldNumberAfterIt) {
#ifndef QWK_DOS_REREAD
  GTEST_SKIP() << "no assembler for x86 DOS programs was found when building the tests";
#else
  const test::SampleHost host = test::sampleHost();
  test::TempDir board;
  test::TempDir exchange;
  test::DosRun seeded = seedBoard(board.path(), exchange.path(), host);
  if (!seeded.started) GTEST_SKIP() << "DOSBox cannot run on this machine: " << seeded.report;
  ASSERT_TRUE(seeded.finished) << seeded.report;
  const Bytes renumbered = test::sampleRenumbered(host);
  const auto firstRecord = [](const Bytes& file) { return Bytes(file.begin(), file.begin() + 131); };
  ASSERT_NE(firstRecord(renumbered), firstRecord(host.databases)) << "the run must change record 1";
  fs::copy_file(QWK_DOS_REREAD, exchange / "REREAD.COM");
  test::writeFile(exchange / "GATE.TXT", {'0'});

  test::ProgramRun run;
  test::DosRun dos = test::runDos(
      {{'C', board.path()}, {'D', exchange.path()}}, {"D:REREAD.COM"}, std::chrono::seconds(60),
      [&] {
        // The run once DOS has read the record, then the gate opened.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(exchange / "FIRST.BIN") && std::chrono::steady_clock::now() < giveUp)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fs::exists(exchange / "FIRST.BIN")) run = test::runProgram(board.path(), {"/N"});
        test::writeFile(exchange / "GATE.TXT", {'1'});
      });
  ASSERT_TRUE(dos.finished) << dos.report;
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  ASSERT_NE(run.output.find(".... All Done."), std::string::npos) << run.output;
  EXPECT_EQ(test::readFile(board / "DATABASE.CFG"), renumbered);
  EXPECT_EQ(test::readFile(exchange / "FIRST.BIN"), firstRecord(host.databases));
  EXPECT_EQ(test::readFile(exchange / "SEEN.BIN"), firstRecord(host.databases));
  EXPECT_EQ(test::readFile(exchange / "FRESH.BIN"), firstRecord(renumbered));
#endif
}

// The back-up and undo lines that `document` gives the sysop: its command
// lines that copy to or from database.cfg.before, in their order, each
// without its comment. The manual's are read out of its roff.
std::vector<std::string> backUpAndUndo(const fs::path& document) {
  Bytes bytes = test::readFile(document);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> commands;
  std::string line;
  while (std::getline(lines, line)) {
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    for (std::size_t at; (at = line.find("\\%")) != std::string::npos;) line.erase(at, 2);
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("cp ", 0) != 0 || line.find("database.cfg.before") == std::string::npos)
      continue;
    line.erase(std::min(line.find(" #"), line.size()));
    line.erase(line.find_last_not_of(' ') + 1);
    commands.push_back(line);
  }
  return commands;
}

// The sysop's back-up, a renumbering, and the sysop's undo, on a board DOS
// wrote and on one with lower-case names: the old bytes are back in the one
// file of the name, which DOS reads, and the next run takes it.
TEST(DosEmulatorBoard, TheBackUpAndUndoTheReadmeGivesPutTheOldBytesBackIntoTheFileDosOpens) {
  const fs::path readme = fs::path(QWK_DOCS_DIR).parent_path() / "README.md";
  const std::vector<std::string> commands = backUpAndUndo(readme);
  ASSERT_EQ(commands.size(), 2u) << "the back-up and undo lines of " << readme;
  ASSERT_EQ(commands.front().substr(commands.front().size() - 20), " database.cfg.before")
      << commands.front();
  EXPECT_EQ(backUpAndUndo(fs::path(QWK_DOCS_DIR) / "qwkassign.1"), commands);

  const test::SampleHost host = test::sampleHost();
  struct Board {
    bool writtenByDos;
    std::string database;  // the name of database.cfg on the host
    std::vector<std::string> files;
  };
  for (const Board& kind : {Board{true, "DATABASE.CFG", {"DATABASE.CFG", "DBGROUP.CFG"}},
                            Board{false, "database.cfg", {"database.cfg", "dbgroup.cfg"}}}) {
    SCOPED_TRACE(kind.database);
    test::TempDir board;
    test::TempDir exchange;
    if (kind.writtenByDos) {
      test::DosRun seeded = seedBoard(board.path(), exchange.path(), host);
      if (!seeded.started) GTEST_SKIP() << "DOSBox cannot run on this machine: " << seeded.report;
      ASSERT_TRUE(seeded.finished) << seeded.report;
    } else {
      test::writeHost(board.path(), host);
    }
    ASSERT_EQ(names(board.path()), kind.files);

    auto backUp = test::runInShell(board.path(), commands[0]);
    ASSERT_EQ(backUp.exitStatus, 0) << commands[0] << ": " << backUp.errors;
    EXPECT_EQ(test::readFile(board / "database.cfg.before"), host.databases);
    auto renumber = test::runProgram(board.path(), {"/N"});
    ASSERT_EQ(renumber.exitStatus, 0) << renumber.output << renumber.errors;
    ASSERT_EQ(test::readFile(board / kind.database), test::sampleRenumbered(host));
    auto undo = test::runInShell(board.path(), commands[1]);
    ASSERT_EQ(undo.exitStatus, 0) << commands[1] << ": " << undo.errors;

    std::vector<std::string> after = kind.files;
    after.push_back("database.cfg.before");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(names(board.path()), after);
    EXPECT_EQ(test::readFile(board / kind.database), host.databases);
    test::DosRun readBack =
        test::runDos({{'C', board.path()}, {'D', exchange.path()}},
                     {"copy DATABASE.CFG D:RESTORED.CFG", "dir /b > D:RESTORED.TXT"});
    ASSERT_TRUE(readBack.finished) << readBack.report;
    EXPECT_EQ(test::readFile(exchange / "RESTORED.CFG"), host.databases);
    const Bytes listing = test::readFile(exchange / "RESTORED.TXT");
    const auto listed = test::dirNames(std::string(listing.begin(), listing.end()));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "DATABASE.CFG"), 1)
        << std::string(listing.begin(), listing.end());
    auto next = test::runProgram(board.path(), {"--dry-run"});
    EXPECT_EQ(next.exitStatus, 0) << next.errors;
  }
}

}  // namespace
}  // namespace qwk
