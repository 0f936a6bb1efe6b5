#include "support/run_program.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace qwk::test {

namespace {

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
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring result = L"\"";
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
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

HANDLE inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments) {
  TempDir capture;
  auto outPath = capture / "stdout";
  auto errPath = capture / "stderr";
  std::filesystem::path program = fromUtf8(QWK_PROGRAM);
  std::wstring commandLine = quoted(program.wstring());
  for (const auto& argument : arguments)
    commandLine += L" " + quoted(fromUtf8(argument).wstring());

  HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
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
                                  DETACHED_PROCESS, nullptr, directory.c_str(), &startup,
                                  &process);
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
  run.output = slurp(outPath);
  run.errors = slurp(errPath);
  return run;
}

#else

ProgramRun runProgram(const std::filesystem::path& directory,
                      const std::vector<std::string>& arguments) {
  TempDir capture;
  auto outPath = capture / "stdout";
  auto errPath = capture / "stderr";
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // No controlling terminal: the run must not draw on the test's terminal.
    ::setsid();
    std::vector<char*> argv;
    std::string program = QWK_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ProgramRun run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = slurp(outPath);
  run.errors = slurp(errPath);
  return run;
}

#endif

std::string maskDateAndTime(std::string log) {
  static const std::regex date("\\d\\d-\\d\\d-\\d\\d\\d\\d");
  static const std::regex time("\\d\\d:\\d\\d:\\d\\d");
  log = std::regex_replace(log, date, "MM-DD-YYYY", std::regex_constants::format_first_only);
  return std::regex_replace(log, time, "HH:MM:SS", std::regex_constants::format_first_only);
}

}  // namespace qwk::test
