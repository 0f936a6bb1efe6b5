// qwk_bench: measures qwkassign against the floor of the record transfers it
// has to make, on a series of generated host directories, and prints the
// figures as tables.
//
//   qwk_bench [--work DIR] [--rounds N] [--budget SECONDS] [--profile GxD]
//             [--no-perf] [--program PATH] [CASE...]   CASE is GROUPSxDATABASES
//
// For every case: the floor, the program with standard output redirected to
// a file (in a session of its own, so without a terminal to draw on), and
// the program in a real terminal (tmux, 80 x 25, LANG=C.UTF-8) drawing its
// progress. Each run starts from a fresh copy of the same host files and
// must leave exactly the database.cfg the floor leaves. The runs of a case
// go in rounds (floor, redirected, terminal) so that drift hits all three
// alike; the tables give the median.
//
// System calls: every timed run is counted by the kernel's I/O accounting
// (read and write requests, no tracing). When perf can count tracepoints,
// one more untimed run of each program mode counts every system call; and
// `strace -c -f` on a small profile host shows which calls they are.

#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long long kDatabaseLength = 131;
// A record write, of the floor and of the program, is the two bytes of the
// QWK number alone.
constexpr long long kNumberLength = 2;

struct Paths {
  std::string program = QWK_BENCH_PROGRAM;
  std::string floor = QWK_BENCH_FLOOR;
  std::string host = QWK_BENCH_HOST;
  std::string measure = QWK_BENCH_MEASURE;
  fs::path work = "build/bench";
};

struct Case {
  long groups = 0;
  long databases = 0;
  std::string name() const { return std::to_string(groups) + "x" + std::to_string(databases); }
};

using Figures = std::map<std::string, long long>;

enum class Mode { floor, redirected, terminal };

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::floor: return "floor";
    case Mode::redirected: return "redirected";
    case Mode::terminal: return "terminal";
  }
  return "";
}

[[noreturn]] void die(const std::string& message, const std::string& detail = {}) {
  std::cerr << "qwk_bench: " << message << detail << "\n";
  std::exit(1);
}

// ---- processes ---------------------------------------------------------------

struct Spawn {
  std::vector<std::string> argv;
  fs::path directory;
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  std::string errors = "/dev/null";
  bool ownSession = false;  // no controlling terminal
  std::vector<std::pair<std::string, std::string>> environment;
};

void redirect(int target, const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) _exit(126);
  ::close(fd);
}

int run(const Spawn& spawn) {
  std::vector<char*> argv;
  for (const auto& argument : spawn.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    if (spawn.ownSession) ::setsid();
    if (!spawn.directory.empty() && ::chdir(spawn.directory.c_str()) != 0) _exit(126);
    redirect(0, spawn.input, O_RDONLY);
    redirect(1, spawn.output, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, spawn.errors, O_WRONLY | O_CREAT | O_TRUNC);
    for (const auto& [name, value] : spawn.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("LC_ALL");
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) die("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool succeeds(std::vector<std::string> argv) {
  Spawn spawn;
  spawn.argv = std::move(argv);
  return run(spawn) == 0;
}

std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') result.append("'\\''");
    else result.push_back(c);
  }
  result.push_back('\'');
  return result;
}

// ---- files -------------------------------------------------------------------

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Figures readFigures(const fs::path& path) {
  Figures figures;
  std::ifstream in(path);
  std::string key;
  long long value = 0;
  while (in >> key >> value) figures[key] = value;
  return figures;
}

void freshCopy(const fs::path& master, const fs::path& directory) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  for (const char* name : {"dbgroup.cfg", "database.cfg"})
    fs::copy_file(master / name, directory / name);
}

// ---- one measured run ----------------------------------------------------------

struct Layout {
  fs::path master;     // the generated host, never run on
  fs::path directory;  // where each run works on its fresh copy
  fs::path scratch;    // reports, logs, screens
};

// A command prefix that counts or traces the run, writing to `output`.
struct Counter {
  enum class Kind { none, perf, strace } kind = Kind::none;
  fs::path output;

  std::vector<std::string> prefix() const {
    switch (kind) {
      case Kind::none: return {};
      case Kind::perf:
        return {"perf", "stat", "-x,", "-o", output.string(), "-e",
                "raw_syscalls:sys_enter,syscalls:sys_enter_pread64,"
                "syscalls:sys_enter_pwrite64,syscalls:sys_enter_write",
                "--"};
      case Kind::strace: return {"strace", "-c", "-f", "-o", output.string(), "--"};
    }
    return {};
  }
};

std::vector<std::string> commandFor(Mode mode, const Paths& paths, const fs::path& report,
                                    const Counter& counter, bool hold) {
  std::vector<std::string> command = {paths.measure};
  if (hold) command.push_back("--hold");
  command.push_back(report.string());
  command.push_back("--");
  for (auto& part : counter.prefix()) command.push_back(part);
  command.push_back(mode == Mode::floor ? paths.floor : paths.program);
  return command;
}

struct Outcome {
  Figures figures;   // from qwk_measure
  std::string log;   // standard output of the run (not for the terminal run)
  std::string screen;
};

void waitForFile(const fs::path& path, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) die("no report in ", path.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Outcome runInTerminal(const Paths& paths, const Layout& layout, const Counter& counter) {
  static int serial = 0;
  std::string socket = "qwkbench-";
  socket += std::to_string(::getpid()) + "-" + std::to_string(++serial);
  fs::path report = layout.scratch / "report";
  std::string shell = "exec";
  for (const auto& part : commandFor(Mode::terminal, paths, report, counter, true))
    shell.append(" ").append(quoted(part));
  Spawn start;
  start.argv = {"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s", "bench",
                "-x", "80", "-y", "25", "-c", layout.directory.string(), shell};
  start.environment = {{"LANG", "C.UTF-8"}};
  start.errors = (layout.scratch / "tmux.err").string();
  if (run(start) != 0) die("tmux would not start: ", slurp(layout.scratch / "tmux.err"));
  waitForFile(report, std::chrono::seconds(900));
  Outcome outcome;
  outcome.figures = readFigures(report);
  Spawn capture;
  capture.argv = {"tmux", "-L", socket, "capture-pane", "-p", "-t", "bench"};
  capture.output = (layout.scratch / "screen.txt").string();
  run(capture);
  outcome.screen = slurp(layout.scratch / "screen.txt");
  Spawn where;
  where.argv = {"tmux", "-L", socket, "display-message", "-p", "#{socket_path}"};
  where.output = (layout.scratch / "socket.txt").string();
  run(where);
  Spawn stop;
  stop.argv = {"tmux", "-L", socket, "kill-server"};
  run(stop);
  // The server leaves its socket behind.
  std::string path = slurp(layout.scratch / "socket.txt");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  if (!path.empty()) fs::remove(path);
  return outcome;
}

Outcome runOnce(Mode mode, const Paths& paths, const Layout& layout, const Counter& counter = {}) {
  freshCopy(layout.master, layout.directory);
  fs::path report = layout.scratch / "report";
  fs::remove(report);
  if (mode == Mode::terminal) return runInTerminal(paths, layout, counter);
  Spawn spawn;
  spawn.argv = commandFor(mode, paths, report, counter, false);
  spawn.directory = layout.directory;
  spawn.output = (layout.scratch / "stdout").string();
  spawn.errors = (layout.scratch / "stderr").string();
  spawn.ownSession = true;
  if (run(spawn) != 0) die(std::string(modeName(mode)) + " run failed: " + slurp(spawn.errors));
  Outcome outcome;
  outcome.figures = readFigures(report);
  outcome.log = slurp(spawn.output);
  return outcome;
}

// ---- counting system calls -------------------------------------------------------

// `strace -c` summary rows: calls per system call, and "total".
std::map<std::string, long long> readStraceCounts(const fs::path& path) {
  std::map<std::string, long long> counts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[3][0]))) continue;
    counts[words.back()] = std::stoll(words[3]);
  }
  return counts;
}

// `perf stat -x,` lines: count,unit,event,...
std::map<std::string, long long> readPerfCounts(const fs::path& path) {
  std::map<std::string, long long> counts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto first = line.find(',');
    if (first == std::string::npos || first == 0 || !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    auto second = line.find(',', first + 1);
    auto third = line.find(',', second + 1);
    if (second == std::string::npos) continue;
    counts[line.substr(second + 1, third - second - 1)] = std::stoll(line.substr(0, first));
  }
  return counts;
}

bool perfCanCount() {
  Spawn probe;
  probe.argv = {"perf", "stat", "-e", "raw_syscalls:sys_enter", "--", "true"};
  return run(probe) == 0;
}

// ---- one case ------------------------------------------------------------------------

struct Sample {
  double wall = 0;  // seconds
  double user = 0;
  double system = 0;
  long long rssKib = 0;
  long long readCalls = 0;
  long long writeCalls = 0;
  long long writeBytes = 0;
};

Sample sampleOf(const Figures& figures) {
  Sample sample;
  sample.wall = static_cast<double>(figures.at("wall_ns")) / 1e9;
  sample.user = static_cast<double>(figures.at("user_us")) / 1e6;
  sample.system = static_cast<double>(figures.at("system_us")) / 1e6;
  sample.rssKib = figures.at("maxrss_kib");
  sample.readCalls = figures.at("read_calls");
  sample.writeCalls = figures.at("write_calls");
  sample.writeBytes = figures.at("write_bytes");
  return sample;
}

struct FloorCounts {
  long long reads = 0;
  long long writes = 0;
  long long members = 0;
  long long records() const { return reads + writes; }
};

struct CaseResult {
  Case shape;
  FloorCounts counts;
  std::map<Mode, std::vector<Sample>> samples;
  long long logBytes = 0;
  long long logLines = 0;
  std::map<Mode, std::map<std::string, long long>> perf;  // untimed counting runs
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double medianOf(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(static_cast<double>(field(sample)));
  return median(values);
}

Layout layoutFor(const Paths& paths, const std::string& name) {
  Layout layout{paths.work / "hosts" / name, paths.work / "run" / name, paths.work / "results" / name};
  fs::create_directories(layout.scratch);
  return layout;
}

void generate(const Paths& paths, const Case& shape, const Layout& layout) {
  if (!succeeds({paths.host, layout.master.string(), std::to_string(shape.groups),
                 std::to_string(shape.databases)}))
    die("cannot generate the host ", shape.name());
}

FloorCounts parseFloorCounts(const std::string& log) {
  FloorCounts counts;
  std::istringstream in(log);
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "reads") counts.reads = value;
    else if (key == "writes") counts.writes = value;
    else if (key == "members") counts.members = value;
  }
  return counts;
}

// Every run of the program must leave the bytes the floor leaves.
void checkResult(const Layout& layout, const std::string& expected, Mode mode, const Outcome& outcome) {
  if (outcome.figures.count("exit") == 0 || outcome.figures.at("exit") != 0)
    die(std::string(modeName(mode)) + " run did not end normally");
  if (slurp(layout.directory / "database.cfg") != expected)
    die(std::string(modeName(mode)) + " run left another database.cfg than the floor");
  if (mode == Mode::terminal && outcome.screen.find("All Done") == std::string::npos)
    die("the terminal run's last screen shows no closing message:\n", outcome.screen);
}

CaseResult measureCase(const Paths& paths, const Case& shape, int rounds, double budget,
                       bool usePerf) {
  CaseResult result;
  result.shape = shape;
  Layout layout = layoutFor(paths, shape.name());
  generate(paths, shape, layout);

  // The first floor run gives the counts and the result every later run
  // must leave.
  std::string expected;
  auto started = std::chrono::steady_clock::now();
  for (int round = 1; round <= rounds; ++round) {
    auto roundStart = std::chrono::steady_clock::now();
    for (Mode mode : {Mode::floor, Mode::redirected, Mode::terminal}) {
      Outcome outcome = runOnce(mode, paths, layout);
      if (expected.empty()) {
        result.counts = parseFloorCounts(outcome.log);
        expected = slurp(layout.directory / "database.cfg");
      }
      checkResult(layout, expected, mode, outcome);
      result.samples[mode].push_back(sampleOf(outcome.figures));
      if (mode == Mode::redirected) {
        result.logBytes = static_cast<long long>(outcome.log.size());
        result.logLines = std::count(outcome.log.begin(), outcome.log.end(), '\n');
      }
      if (mode == Mode::terminal) {
        std::ofstream(layout.scratch / "last-screen.txt") << outcome.screen;
      }
    }
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - started).count();
    double last = std::chrono::duration<double>(now - roundStart).count();
    if (elapsed + last > budget) break;
  }

  if (usePerf) {
    for (Mode mode : {Mode::redirected, Mode::terminal}) {
      Counter counter{Counter::Kind::perf, fs::absolute(layout.scratch / "perf.csv")};
      Outcome outcome = runOnce(mode, paths, layout, counter);
      checkResult(layout, expected, mode, outcome);
      result.perf[mode] = readPerfCounts(counter.output);
    }
  }
  return result;
}

struct Profile {
  Case shape;
  FloorCounts counts;
  std::map<Mode, std::map<std::string, long long>> calls;
};

Profile profileCalls(const Paths& paths, const Case& shape) {
  Profile profile;
  profile.shape = shape;
  Layout layout = layoutFor(paths, "profile-" + shape.name());
  generate(paths, shape, layout);
  Outcome reference = runOnce(Mode::floor, paths, layout);
  profile.counts = parseFloorCounts(reference.log);
  std::string expected = slurp(layout.directory / "database.cfg");
  for (Mode mode : {Mode::floor, Mode::redirected, Mode::terminal}) {
    Counter counter{Counter::Kind::strace, fs::absolute(layout.scratch / "strace.txt")};
    Outcome outcome = runOnce(mode, paths, layout, counter);
    checkResult(layout, expected, mode, outcome);
    profile.calls[mode] = readStraceCounts(counter.output);
  }
  return profile;
}

// ---- tables ------------------------------------------------------------------------

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  return value < 0 ? "-" + result : result;
}

std::string caseLabel(const Case& shape) {
  return grouped(shape.groups) + " x " + grouped(shape.databases);
}

void printRow(const std::vector<std::string>& cells) {
  std::cout << "|";
  for (const auto& cell : cells) std::cout << " " << cell << " |";
  std::cout << "\n";
}

void printHeader(const std::vector<std::string>& cells) {
  printRow(cells);
  std::cout << "|";
  for (std::size_t i = 0; i < cells.size(); ++i) std::cout << "---|";
  std::cout << "\n";
}

std::string range(const std::vector<Sample>& samples) {
  if (samples.size() < 2) return "";
  auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                         [](const Sample& a, const Sample& b) { return a.wall < b.wall; });
  return " (" + fixed(low->wall, 2) + "-" + fixed(high->wall, 2) + ")";
}

// The run whose wall time is the median (the lower one of an even count).
const Sample& medianRun(const std::vector<Sample>& samples) {
  std::vector<const Sample*> order;
  for (const auto& sample : samples) order.push_back(&sample);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->wall < b->wall; });
  return *order[(order.size() - 1) / 2];
}

void printTimes(const std::vector<CaseResult>& results) {
  std::cout << "\nWall time in seconds, median of the runs (fastest-slowest in brackets):\n\n";
  printHeader({"groups x databases", "records read + written", "runs", "floor", "redirected",
               "terminal", "redirected / floor", "terminal / redirected"});
  for (const auto& result : results) {
    auto wall = [](const Sample& s) { return s.wall; };
    const auto& floor = result.samples.at(Mode::floor);
    const auto& redirected = result.samples.at(Mode::redirected);
    const auto& terminal = result.samples.at(Mode::terminal);
    double f = medianOf(floor, wall), r = medianOf(redirected, wall), t = medianOf(terminal, wall);
    printRow({caseLabel(result.shape), grouped(result.counts.records()),
              std::to_string(floor.size()), fixed(f, 2) + range(floor),
              fixed(r, 2) + range(redirected), fixed(t, 2) + range(terminal), fixed(r / f, 3),
              fixed(t / r, 3)});
  }
  std::cout << "\nCPU seconds of the median run, user + system:\n\n";
  printHeader({"groups x databases", "floor", "redirected", "terminal"});
  for (const auto& result : results) {
    auto cpu = [&](Mode mode) {
      const Sample& s = medianRun(result.samples.at(mode));
      return fixed(s.user, 2) + " + " + fixed(s.system, 2);
    };
    printRow({caseLabel(result.shape), cpu(Mode::floor), cpu(Mode::redirected), cpu(Mode::terminal)});
  }
}

void printRequests(const std::vector<CaseResult>& results) {
  std::cout << "\nRead and write requests (kernel I/O accounting of the timed runs) per record\n"
               "read or written, and what went to standard output and to the terminal:\n\n";
  printHeader({"groups x databases", "members shown", "requests / record: floor", "redirected",
               "terminal", "log: writes, bytes, lines", "terminal: writes, bytes, writes/s"});
  for (const auto& result : results) {
    const auto records = static_cast<double>(result.counts.records());
    auto perRecord = [&](Mode mode) {
      const auto& s = result.samples.at(mode).front();
      return fixed(static_cast<double>(s.readCalls + s.writeCalls) / records, 4);
    };
    // What is not a record write went to standard output or the terminal.
    auto output = [&](Mode mode) {
      const auto& s = result.samples.at(mode).front();
      return std::pair{s.writeCalls - result.counts.writes,
                       s.writeBytes - result.counts.writes * kNumberLength};
    };
    auto [logWrites, logBytes] = output(Mode::redirected);
    auto [termWrites, termBytes] = output(Mode::terminal);
    double termWall = result.samples.at(Mode::terminal).front().wall;
    printRow({caseLabel(result.shape), grouped(result.counts.members), perRecord(Mode::floor),
              perRecord(Mode::redirected), perRecord(Mode::terminal),
              grouped(logWrites) + ", " + grouped(logBytes) + ", " + grouped(result.logLines),
              grouped(termWrites) + ", " + grouped(termBytes) + ", " +
                  fixed(static_cast<double>(termWrites) / termWall, 0)});
  }
}

void printSystemCalls(const std::vector<CaseResult>& results) {
  bool any = std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.perf.empty(); });
  if (!any) return;
  std::cout << "\nEvery system call (perf stat, one untimed run each), per record read or written:\n\n";
  printHeader({"groups x databases", "redirected: calls", "per record", "beyond pread/pwrite",
               "terminal: calls", "per record", "beyond pread/pwrite"});
  for (const auto& result : results) {
    const auto records = static_cast<double>(result.counts.records());
    std::vector<std::string> row = {caseLabel(result.shape)};
    for (Mode mode : {Mode::redirected, Mode::terminal}) {
      const auto& counts = result.perf.at(mode);
      auto count = [&](const char* name) {
        auto found = counts.find(name);
        return found == counts.end() ? 0LL : found->second;
      };
      long long total = count("raw_syscalls:sys_enter");
      long long beyond = total - count("syscalls:sys_enter_pread64") - count("syscalls:sys_enter_pwrite64");
      row.push_back(grouped(total));
      row.push_back(fixed(static_cast<double>(total) / records, 4));
      row.push_back(grouped(beyond));
    }
    printRow(row);
  }
}

void printProfile(const Profile& profile) {
  std::cout << "\nWhich system calls (strace -c -f) on the host " << caseLabel(profile.shape)
            << ": " << grouped(profile.counts.reads) << " records read, "
            << grouped(profile.counts.writes) << " written, " << grouped(profile.counts.members)
            << " members shown:\n\n";
  printHeader({"run", "all calls", "per record", "pread64", "pwrite64", "the others"});
  const auto records = static_cast<double>(profile.counts.records());
  for (Mode mode : {Mode::floor, Mode::redirected, Mode::terminal}) {
    const auto& calls = profile.calls.at(mode);
    auto count = [&](const std::string& name) {
      auto found = calls.find(name);
      return found == calls.end() ? 0LL : found->second;
    };
    std::vector<std::pair<long long, std::string>> others;
    for (const auto& [name, number] : calls)
      if (name != "total" && name != "pread64" && name != "pwrite64") others.push_back({number, name});
    std::sort(others.rbegin(), others.rend());
    std::string list;
    for (const auto& [number, name] : others) {
      if (!list.empty()) list += ", ";
      list += name + " " + grouped(number);
    }
    printRow({modeName(mode), grouped(count("total")),
              fixed(static_cast<double>(count("total")) / records, 4), grouped(count("pread64")),
              grouped(count("pwrite64")), list});
  }
}

void printMemory(const std::vector<CaseResult>& results) {
  std::cout << "\nPeak resident memory (getrusage of the child, ru_maxrss), largest of the runs:\n\n";
  printHeader({"groups x databases", "database.cfg bytes", "floor KiB", "redirected KiB", "terminal KiB"});
  for (const auto& result : results) {
    auto peak = [&](Mode mode) {
      long long most = 0;
      for (const auto& s : result.samples.at(mode)) most = std::max(most, s.rssKib);
      return grouped(most);
    };
    printRow({caseLabel(result.shape), grouped(result.shape.databases * kDatabaseLength),
              peak(Mode::floor), peak(Mode::redirected), peak(Mode::terminal)});
  }
}

std::string machine() {
  std::string model;
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname system{};
  ::uname(&system);
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs, " +
         system.sysname + " " + system.release;
}

// ---- command line --------------------------------------------------------------------

Case parseCase(const std::string& text) {
  auto x = text.find('x');
  if (x == std::string::npos) die("a case is GROUPSxDATABASES, not ", text);
  Case shape{std::stol(text.substr(0, x)), std::stol(text.substr(x + 1))};
  if (shape.groups < 1 || shape.databases < 1) die("a case needs groups and databases: ", text);
  return shape;
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths;
  int rounds = 5;
  double budget = 90;
  Case profileShape{16, 5000};
  bool usePerf = true;
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--work") paths.work = value();
    else if (argument == "--rounds") rounds = std::max(1, std::stoi(value()));
    else if (argument == "--budget") budget = std::stod(value());
    else if (argument == "--profile") profileShape = parseCase(value());
    else if (argument == "--no-perf") usePerf = false;
    else if (argument == "--program") paths.program = value();
    else if (!argument.empty() && argument[0] == '-') die("unknown option ", argument);
    else cases.push_back(parseCase(argument));
  }
  if (cases.empty()) cases = {{64, 20000}, {128, 40000}, {256, 80000}};
  paths.work = fs::absolute(paths.work);
  fs::create_directories(paths.work);
  ::signal(SIGPIPE, SIG_IGN);

  for (const char* tool : {"tmux", "strace"})
    if (!succeeds({"sh", "-c", std::string("command -v ") + tool})) die(std::string(tool) + " is missing");
  if (usePerf && !perfCanCount()) {
    std::cerr << "qwk_bench: perf cannot count system calls here; counting read and write "
                 "requests only\n";
    usePerf = false;
  }

  std::vector<CaseResult> results;
  for (const auto& shape : cases) {
    std::cerr << "qwk_bench: measuring " << caseLabel(shape) << "\n";
    results.push_back(measureCase(paths, shape, rounds, budget, usePerf));
  }
  std::cerr << "qwk_bench: tracing the calls on " << caseLabel(profileShape) << "\n";
  Profile profile = profileCalls(paths, profileShape);

  std::cout << "Machine: " << machine() << ".\n"
            << "qwkassign " << paths.program << ", default mode; every run from a fresh copy of "
            << "the host files, each leaving the same database.cfg as the floor. Redirected: "
            << "standard output to a file, no terminal. Terminal: tmux, 80 x 25, LANG=C.UTF-8.\n";
  printTimes(results);
  printRequests(results);
  printSystemCalls(results);
  printProfile(profile);
  printMemory(results);
  return 0;
}
