#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string maskDateAndTime(std::string log) {
  static const std::regex date("\\d\\d-\\d\\d-\\d\\d\\d\\d");
  static const std::regex time("\\d\\d:\\d\\d:\\d\\d");
  log = std::regex_replace(log, date, "MM-DD-YYYY", std::regex_constants::format_first_only);
  return std::regex_replace(log, time, "HH:MM:SS", std::regex_constants::format_first_only);
}

}  // namespace qwk::test
