#include "support/dos_emulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace qwk::test {

namespace fs = std::filesystem;

namespace {

// Everything that could reach for a device or write a file of its own is
// off: no sound card, MIDI, joystick, serial or network; the mapper file
// and captures go to the temporary directory. The fastest CPU, so that the
// commands take no longer than the start.
std::string settings(const fs::path& scratch) {
  return "[sdl]\nfullscreen=false\noutput=surface\nmapperfile=" + (scratch / "mapper.map").string() +
         "\n[dosbox]\nmachine=svga_s3\nmemsize=4\ncaptures=" + (scratch / "capture").string() +
         "\n[cpu]\ncore=normal\ncycles=max\n"
         "[mixer]\nnosound=true\n"
         "[midi]\nmpu401=none\nmididevice=none\n"
         "[sblaster]\nsbtype=none\noplmode=none\n"
         "[gus]\ngus=false\n"
         "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         "[joystick]\njoysticktype=none\n"
         "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
         "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
         "[ipx]\nipx=false\n"
         "[autoexec]\n";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string mountCommand(char letter, const fs::path& folder) {
  return std::string("mount ") + letter + " \"" + folder.string() + "\"";
}

}  // namespace

DosRun runDos(const std::vector<DosDrive>& drives, const std::vector<std::string>& commands,
              std::chrono::seconds timeout, const std::function<void()>& meanwhile) {
  TempDir scratch;
  const fs::path home = scratch / "home";
  const fs::path marks = scratch / "marks";
  const fs::path config = scratch / "dosbox.conf";
  const fs::path output = scratch / "output.txt";
  fs::create_directory(home);
  fs::create_directory(marks);
  {
    std::ofstream out(config, std::ios::binary);
    out << settings(scratch.path());
  }

  // The emulator's exit status says nothing (0 even when it cannot open a
  // video device), so DOS itself marks that it began and that it got to the
  // end, on a drive of its own.
  std::vector<std::string> arguments = {"dosbox", "-conf", config.string()};
  std::vector<std::string> lines = {mountCommand('Y', marks), "echo started>Y:\\STARTED.TXT"};
  for (const auto& drive : drives) lines.push_back(mountCommand(drive.letter, drive.folder));
  if (!drives.empty()) lines.push_back(std::string(1, drives.front().letter) + ":");
  lines.insert(lines.end(), commands.begin(), commands.end());
  lines.push_back("echo ended>Y:\\ENDED.TXT");
  lines.push_back("exit");
  for (const auto& line : lines) {
    arguments.push_back("-c");
    arguments.push_back(line);
  }

  const auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || ::chdir(scratch.path().c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // A process group of its own, so that a timeout ends all of it; no
    // display to reach and no sound device to open; any configuration it
    // would keep for the user goes to the temporary home.
    ::setsid();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp("dosbox", argv.data());
    const std::string why = std::string("cannot run dosbox: ") + std::strerror(errno) + "\n";
    (void)!::write(2, why.data(), why.size());
    ::_exit(127);
  }

  int status = 0;
  bool exited = false;
  try {
    if (meanwhile) meanwhile();
  } catch (...) {
    // An emulator left running would wait for ever on what the host was to do.
    ::kill(-child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    throw;
  }
  while (std::chrono::steady_clock::now() - start < timeout) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }

  DosRun run;
  run.started = fs::exists(marks / "STARTED.TXT");
  const bool ended = fs::exists(marks / "ENDED.TXT");
  run.finished = run.started && ended && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.finished) {
    std::ostringstream report;
    if (!exited) report << "DOSBox did not leave within " << timeout.count() << " s";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      report << "dosbox is not on the PATH (scripts/install-deps installs it)";
    else if (!run.started) report << "DOSBox left before DOS ran a command";
    else if (!ended) report << "DOS did not get to the end of the commands";
    else report << "DOSBox ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    report << "; its output:\n" << slurp(output);
    run.report = report.str();
  }
  return run;
}

std::vector<std::string> dirNames(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

}  // namespace qwk::test
