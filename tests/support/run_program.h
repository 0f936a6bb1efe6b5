#pragma once
// Runs the built qwkassign in a directory, with standard input from
// /dev/null and standard output into a file, and gives back what it wrote.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qwk::test {

// How the program's lines of text end on standard error: in CR LF on
// Windows, as all its text there.
#ifdef _WIN32
inline constexpr std::string_view kErrorLineEnd = "\r\n";
#else
inline constexpr std::string_view kErrorLineEnd = "\n";
#endif

struct ProgramRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string output;   // everything written to standard output
  std::string errors;   // everything written to standard error
};

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments = {});

// The same with standard output into a pipe whose reader has gone before
// the program starts: every write to it meets a closed pipe (on POSIX with
// SIGPIPE's default action, as a shell leaves it). Nothing of standard
// output is kept.
ProgramRun runIntoClosedPipe(const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments);
#ifdef _WIN32
// The same with standard output and error appended to the files named, as
// `>>` appends: nothing of them is given back.
ProgramRun runProgramAppending(const std::filesystem::path& directory,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& output,
                               const std::filesystem::path& error);
#endif

#ifndef _WIN32
// Runs `script` with /bin/sh in `directory`, in a session of its own, with
// standard input from /dev/null and standard output and error into files
// unless the script redirects them; "$QWK_PROGRAM" names the built program.
// A run ended by a signal gives 128 plus the signal's number.
ProgramRun runInShell(const std::filesystem::path& directory, const std::string& script);

// The same with standard output and error on a terminal of 80 by 25 (a
// pseudo-terminal that is the run's controlling terminal), standard input
// still from /dev/null: `output` is every byte the terminal was sent.
ProgramRun runInShellOnTerminal(const std::filesystem::path& directory, const std::string& script);

// The program with its standard output into a pipe that nobody reads until
// finish(): once the pipe is full the run waits in the middle of its work,
// for as long as the test likes, with a record of the host just read.
class BlockedRun {
 public:
  // With `nonBlocking`, the pipe is left non-blocking for the program, as
  // another program sharing it may leave it: a write meets EAGAIN when the
  // pipe is full.
  BlockedRun(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
             bool nonBlocking = false);
  ~BlockedRun();  // a run not finished is killed
  BlockedRun(const BlockedRun&) = delete;
  BlockedRun& operator=(const BlockedRun&) = delete;

  // Whether the run is held up by the full pipe within the timeout.
  bool waitUntilBlocked();
  // The reader goes away: every write to the pipe fails from now on.
  void closeOutput();
  // Reads the rest of the output and waits for the end of the run.
  ProgramRun finish();

 private:
  int pid_ = -1;
  int pipe_ = -1;
  std::string output_;
  std::filesystem::path errors_;
};
#endif

// The redirected log with the banner's date and time replaced by
// "MM-DD-YYYY" and "HH:MM:SS", so it can be compared byte for byte.
std::string maskDateAndTime(std::string log);

}  // namespace qwk::test
