/*
 * Starts the built program, or a shell script that may call it, as a child process and gives back
 * its exit status and what it wrote. The Windows half goes through runWithHandles(), the POSIX
 * half mostly through startChild(); both touch testStateHome() before the start, so that the child
 * inherits the test's state directory. Output goes to files read after the child has ended, or
 * through a pipe or pseudo-terminal. A BlockedRun holds its child and pipe between calls, until
 * finish() or the destructor ends it.
 */
#include "support/run_program.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/state_home.h"
#include "support/temp_dir.h"

namespace qwk::test {

namespace {

// Binary mode keeps each CR LF as it was written. A file that cannot be opened gives an empty
// string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

#ifdef _WIN32

namespace {

// One argument as the C runtime's command-line parser will read it back.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument is quoted too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring result = L"\"";
  // Backslashes are held back until the next character is known: the parser takes them literally
  // unless a quote follows. One backslash before a quote becomes three, two for itself and one for
  // the quote.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') result.append(backslashes * 2 + 1, L'\\');
    else result.append(backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  // Doubled so that the closing quote still closes: `a b\` becomes `"a b\\"`.
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// Going through u8string has the bytes decoded as UTF-8, not in the process's code page.
std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The program run with `arguments` in `directory`, standard output and
// error on `out` and `err` (which are closed here), waited for.
ProgramRun runWithHandles(const std::filesystem::path& directory,
                          const std::vector<std::string>& arguments, HANDLE out, HANDLE err) {
  (void)testStateHome();  // the program's journals go there
  std::filesystem::path program = fromUtf8(QWK_PROGRAM);
  std::wstring commandLine = quoted(program.wstring());
  for (const auto& argument : arguments) commandLine += L" " + quoted(fromUtf8(argument).wstring());

  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    for (HANDLE handle : {in, out, err})
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    throw std::runtime_error("cannot set up the program's standard handles");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // No console: the run must not draw on the test's console.
  BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  DETACHED_PROCESS, nullptr, directory.c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + program.string());
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ProgramRun run;
  if (::GetExitCodeProcess(process.hProcess, &status)) run.exitStatus = static_cast<int>(status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return run;
}

// A file for a standard stream: made anew, or opened for write access alone
// at its end, as a command shell's >> opens it.
HANDLE streamFile(const std::filesystem::path& path, bool append) {
  HANDLE handle = inheritable(path, GENERIC_WRITE, append ? OPEN_ALWAYS : CREATE_ALWAYS);
  // The child's inherited handle shares this file position, so its first write lands at the end.
  if (append && handle != INVALID_HANDLE_VALUE) ::SetFilePointerEx(handle, {}, nullptr, FILE_END);
  return handle;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments) {
  TempDir capture;
  auto outPath = capture / "stdout";
  auto errPath = capture / "stderr";
  ProgramRun run =
      runWithHandles(directory, arguments, streamFile(outPath, false), streamFile(errPath, false));
  run.output = slurp(outPath);
  run.errors = slurp(errPath);
  return run;
}

ProgramRun runIntoClosedPipe(const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  // Both ends are inheritable, so the reader is closed before the start: a copy in the child would
  // keep the pipe open.
  if (!::CreatePipe(&reader, &writer, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
  ::CloseHandle(reader);
  TempDir capture;
  auto errPath = capture / "stderr";
  ProgramRun run = runWithHandles(directory, arguments, writer, streamFile(errPath, false));
  run.errors = slurp(errPath);
  return run;
}

ProgramRun runProgramAppending(const std::filesystem::path& directory,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& output,
                               const std::filesystem::path& error) {
  return runWithHandles(directory, arguments, streamFile(output, true), streamFile(error, true));
}

#else

namespace {

// The exit status, or 128 plus the signal that ended the process (-1 for
// that when `signalled` is -1).
int statusOf(int status, int signalled = 128) {
  // Exit status 3 gives 3; an end by signal 13 gives 141 with `signalled` at 128, and -1 with it
  // at -1.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return signalled < 0 ? -1 : signalled + WTERMSIG(status);
  return -1;
}

int waitFor(pid_t child, int signalled = 128) {
  int status = 0;
  // Repeats when a signal interrupts the wait. It leaves only once waitpid succeeds, so `child`
  // must not have been reaped before.
  while (::waitpid(child, &status, 0) < 0) {}
  return statusOf(status, signalled);
}

// Starts `exec` in a child in `directory`, in a session of its own (no
// controlling terminal: the run must not draw on the test's terminal), with
// standard input from /dev/null and standard output and error on `out` and
// `err`.
template <typename Exec>
pid_t startChild(const std::filesystem::path& directory, int out, int err, Exec exec) {
  (void)testStateHome();  // the program's journals go there
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    // A stream the caller could not open arrives as -1 and ends here. _exit skips the static
    // destructors and buffered output copied from the test process.
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setsid();
    exec();
    ::_exit(127);
  }
  return child;
}

// Replaces the child with the built program and `arguments`.
void execProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = QWK_PROGRAM;
  argv.push_back(program.data());
  // execv takes pointers to writable characters, hence the copies. They and `program` own the text
  // behind `argv` and must stay unchanged until the call.
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

// A run with standard output and error into files, waited for.
template <typename Exec>
ProgramRun runCaptured(const std::filesystem::path& directory, int signalled, Exec exec) {
  TempDir capture;
  auto outPath = capture / "stdout";
  auto errPath = capture / "stderr";
  // O_CLOEXEC closes these descriptors at exec; the dup2 copies on 1 and 2 do not carry the flag
  // and stay open.
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t child = startChild(directory, out, err, exec);
  ::close(out);
  ::close(err);
  ProgramRun run;
  run.exitStatus = waitFor(child, signalled);
  run.output = slurp(outPath);
  run.errors = slurp(errPath);
  return run;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments) {
  return runCaptured(directory, -1, [&] { execProgram(arguments); });
}

ProgramRun runIntoClosedPipe(const std::filesystem::path& directory,
                             const std::vector<std::string>& arguments) {
  // The reading end is closed before the fork, since a copy of it in the child would let writes
  // succeed.
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  ::close(ends[0]);
  TempDir capture;
  auto errPath = capture / "stderr";
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // An ignored SIGPIPE would stay ignored across exec, so the child sets it back. A run it ends
  // gives 128 + 13 = 141.
  pid_t child = startChild(directory, ends[1], err, [&] {
    ::signal(SIGPIPE, SIG_DFL);
    execProgram(arguments);
  });
  ::close(ends[1]);
  ::close(err);
  ProgramRun run;
  run.exitStatus = waitFor(child);
  run.errors = slurp(errPath);
  return run;
}

ProgramRun runInShell(const std::filesystem::path& directory, const std::string& script) {
  return runCaptured(directory, 128, [&] {
    ::setenv("QWK_PROGRAM", QWK_PROGRAM, 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
  });
}

ProgramRun runInShellOnTerminal(const std::filesystem::path& directory, const std::string& script) {
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
    throw std::runtime_error("no pseudo-terminal");
  // Opened here, so that the terminal has a holder from the start.
  int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0) throw std::runtime_error("no pseudo-terminal");
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(screen, TIOCSWINSZ, &size);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // A session of its own, whose controlling terminal is the new one.
    int in = ::open("/dev/null", O_RDONLY);
    // setsid has to come before TIOCSCTTY: only a session leader can take a controlling terminal.
    if (in < 0 || ::setsid() < 0 || ::ioctl(screen, TIOCSCTTY, 0) != 0 ||
        ::chdir(directory.c_str()) != 0)
      ::_exit(126);
    ::dup2(in, 0);
    ::dup2(screen, 1);
    ::dup2(screen, 2);
    ::setenv("QWK_PROGRAM", QWK_PROGRAM, 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(screen);
  // Read until the last holder of the terminal has closed it (EIO).
  ProgramRun run;
  char buffer[4096];
  // The terminal is drained before the wait, as a run with more output than it buffers would
  // otherwise never end.
  for (;;) {
    ssize_t count = ::read(terminal, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(terminal);
  run.exitStatus = waitFor(child);
  return run;
}

// Process id and object address name the error file, so runs alive together do not share one.
BlockedRun::BlockedRun(const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, bool nonBlocking)
    : errors_(std::filesystem::temp_directory_path() /
              ("qwk-blocked-" + std::to_string(::getpid()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  // The flag belongs to the open pipe, not the descriptor, so the child's copy on standard output
  // has it too.
  if (nonBlocking) ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  pid_t child = startChild(directory, ends[1], err, [&] { execProgram(arguments); });
  ::close(err);
  ::close(ends[1]);
  pid_ = child;
  pipe_ = ends[0];
}

// The killed child is also reaped, so no zombie stays. A pid_ of -1 means it was waited for
// already and its number may since belong to another process.
BlockedRun::~BlockedRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitFor(pid_);
  }
  if (pipe_ >= 0) ::close(pipe_);
  std::error_code ignored;
  std::filesystem::remove(errors_, ignored);
}

bool BlockedRun::waitUntilBlocked() {
  // Filled, and no longer filling: the run waits in a write. (A pipe holds
  // as many writes as it has pages, so it is full well before 64 KiB.)
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int last = -1;
  int steady = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int held = 0;
    if (::ioctl(pipe_, FIONREAD, &held) != 0) return false;
    // Ten repeats about 20 ms apart mean some 200 ms without progress: 20480 seen eleven times
    // running takes `steady` from 0 to 10, and the answer is true.
    steady = held == last ? steady + 1 : 0;
    last = held;
    if (held >= 16 * 1024 && steady >= 10) return true;
    int status = 0;
    // The run ended instead of blocking. It is reaped here, so pid_ is cleared to keep finish()
    // and the destructor from waiting again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// With pipe_ at -1 finish() skips its reading loop and the destructor does not close the
// descriptor twice.
void BlockedRun::closeOutput() {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

// Empties the pipe before the wait, because a program blocked in a write cannot end. If
// waitUntilBlocked() has already seen the end, exitStatus stays -1.
ProgramRun BlockedRun::finish() {
  char buffer[65536];
  while (pipe_ >= 0) {
    ssize_t count = ::read(pipe_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(count));
  }
  ProgramRun run;
  if (pid_ > 0) run.exitStatus = waitFor(pid_);
  pid_ = -1;
  run.output = output_;
  run.errors = slurp(errors_);
  return run;
}

#endif

// Just the first date and first time are masked; later ones stay. The replacements keep the
// lengths of 10 and 8 characters, so nothing after them moves.
std::string maskDateAndTime(std::string log) {
  static const std::regex date("\\d\\d-\\d\\d-\\d\\d\\d\\d");
  static const std::regex time("\\d\\d:\\d\\d:\\d\\d");
  log = std::regex_replace(log, date, "MM-DD-YYYY", std::regex_constants::format_first_only);
  return std::regex_replace(log, time, "HH:MM:SS", std::regex_constants::format_first_only);
}

}  // namespace qwk::test
