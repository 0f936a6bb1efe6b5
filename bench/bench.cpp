// qwk_bench: measures qwkassign against three floors on a series of generated
// host directories and prints the figures as tables.
//
//   qwk_bench [--work DIR] [--rounds N] [--budget SECONDS] [--profile GxD]
//             [--floor-budget SECONDS] [--no-perf] [--program PATH] [CASE...]
//   qwk_bench --before PATH [--work DIR] [--rounds N] [--budget SECONDS] [CASE...]
//   CASE is GROUPSxDATABASES
//
// With --before, it measures nothing else: the program against PATH, the
// same program built before a change, paired in rounds as the program and
// the chunked floor are, redirected and on the terminal, so that what a
// change costs a run is seen apart from the spread between two benches.
// The program's journals (the undo's) go to WORK/state, not the user's.
//
// The floors are the least a run has to ask of the operating system: the
// per-record floor (qwk_floor) makes the requests the DOS walk makes, one
// read per record visited; the chunked floor (qwk_chunked_floor) reads
// database.cfg in chunks of whole records per walk and each record to be
// written once more just before its write. Both make the program's
// decisions and writes. The terminal set-up floor (qwk_setup_floor) is the
// chunked floor after the set-up that a run drawing on a terminal cannot do
// without (the locale's character set, terminfo loaded and the terminal's
// description read, the signal actions), nothing drawn: on the terminal it
// shows how much of the program's time over the chunked floor's that set-up
// alone takes.
//
// For every case and both modes (default and /N) it runs, in rounds, two
// pairs: the program and the chunked floor with standard output redirected
// to a file (each in a session of its own, so without a terminal), and the
// program and the chunked floor in a real terminal (a tmux server started
// for the run, 80 x 25, LANG=C.UTF-8; the program draws its progress, the
// floor draws nothing), since a fresh terminal server beside a run costs
// any process time; beside them, the terminal set-up floor, on the terminal
// only, in a tmux server of its own started the same way. The order is
// program, chunked floor, program on the terminal, chunked floor on the
// terminal, terminal set-up floor, and turns round every other round, so within a pair each goes first as often and drift hits both
// alike. The per-record floor runs redirected, in the first rounds only (at
// the end of a round or at its start): at the largest sizes one run of it
// takes seconds, and the rounds of the others must not pay for it.
// Each run starts from a fresh copy of the same host files. The first round
// compares the database.cfg left by the program and by every floor and stops
// the bench when they differ; every later run must leave the same bytes.
// The tables give medians: of the times, and of the ratios of the program
// to a floor under the same output within a round. The number of rounds
// follows from the time one round of the pairs takes and --budget, at least
// 11 on the large boards and 41 on the small ones, at most --rounds; the
// per-record floor's runs from the time of its first and --floor-budget,
// at least one, at most the rounds.
//
// System calls: one more untimed run of each counts them with perf (every
// system call, counted in the kernel), or with `strace -c -f` where perf
// cannot. `strace -f` on a small profile host shows which calls a run makes
// before its first record transfer and after its last. Peak memory is the child's ru_maxrss.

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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long long kDatabaseLength = 131;
constexpr long long kNumberAt = 93;
constexpr long kHighestNumber = 32767;
constexpr long long kMemoryTargetKib = 4096;
// The targets against the chunked floor: on the large boards and on the
// small ones.
constexpr double kLargeTarget = 1.2;
constexpr double kSmallTarget = 1.3;
constexpr long long kLargeBoardRecords = 1'000'000;
// Rounds of the pairs at the least, so that their medians hold.
constexpr int kLargeBoardRounds = 11;
constexpr int kSmallBoardRounds = 41;

struct Paths {
  std::string program = QWK_BENCH_PROGRAM;
  std::string floor = QWK_BENCH_FLOOR;
  std::string chunked = QWK_BENCH_CHUNKED;
  std::string setup = QWK_BENCH_SETUP_FLOOR;
  std::string host = QWK_BENCH_HOST;
  std::string measure = QWK_BENCH_MEASURE;
  std::string before;  // the program before a change, for --before
  fs::path work = "build/bench";
};

struct Case {
  long groups = 0;
  long databases = 0;
  std::string name() const { return std::to_string(groups) + "x" + std::to_string(databases); }
};

using Figures = std::map<std::string, long long>;

// What is run: the program or the chunked floor on either output, the
// per-record floor (redirected only) or the terminal set-up floor (on the
// terminal only). On the terminal a floor's standard streams are the
// terminal, like the program's; it draws nothing.
enum class Run { program, terminal, floor, chunked, chunkedTerminal, setupTerminal };
constexpr Run kRuns[] = {Run::program, Run::terminal,        Run::floor,
                         Run::chunked, Run::chunkedTerminal, Run::setupTerminal};

const char* runName(Run run) {
  switch (run) {
    case Run::program: return "program, redirected";
    case Run::terminal: return "program, terminal";
    case Run::floor: return "per-record floor, redirected";
    case Run::chunked: return "chunked floor, redirected";
    case Run::chunkedTerminal: return "chunked floor, terminal";
    case Run::setupTerminal: return "terminal set-up floor, terminal";
  }
  return "";
}

// For file names.
const char* runSlug(Run run) {
  switch (run) {
    case Run::program: return "program-redirected";
    case Run::terminal: return "program-terminal";
    case Run::floor: return "floor";
    case Run::chunked: return "chunked-floor";
    case Run::chunkedTerminal: return "chunked-floor-terminal";
    case Run::setupTerminal: return "setup-floor-terminal";
  }
  return "";
}

bool isProgram(Run run) { return run == Run::program || run == Run::terminal; }
bool onTerminal(Run run) {
  return run == Run::terminal || run == Run::chunkedTerminal || run == Run::setupTerminal;
}

const std::string& executableOf(Run run, const Paths& paths) {
  switch (run) {
    case Run::program:
    case Run::terminal: return paths.program;
    case Run::floor: return paths.floor;
    case Run::chunked:
    case Run::chunkedTerminal: return paths.chunked;
    case Run::setupTerminal: return paths.setup;
  }
  return paths.program;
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

// The host files copied afresh into the directory, which stays from run to
// run, as a board's does: a run keeps its journal where the runs before it
// on the board kept theirs.
void freshCopy(const fs::path& master, const fs::path& directory) {
  fs::create_directories(directory);
  for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
  for (const char* name : {"dbgroup.cfg", "database.cfg"})
    fs::copy_file(master / name, directory / name);
}

// ---- hosts ---------------------------------------------------------------------

// The host of make_host: group g has the identifier g mod 254 + 1, and the
// m-th member database belongs to group m mod GROUPS. A renumbering run
// hands out one number per member visited, and a member is visited once for
// every group that shares its identifier.
long long renumberVisits(const Case& shape, long long members) {
  std::vector<long long> sharing(254, 0);
  for (long g = 0; g < shape.groups; ++g) ++sharing[static_cast<std::size_t>(g % 254)];
  long long visits = 0;
  for (long long m = 0; m < members; ++m)
    visits += sharing[static_cast<std::size_t>((m % shape.groups) % 254)];
  return visits;
}

// All databases, or as many as a renumbering run can number.
long long membersFor(const Case& shape, bool renumber) {
  if (!renumber || renumberVisits(shape, shape.databases) <= kHighestNumber) return shape.databases;
  long long low = 0, high = shape.databases;
  while (low < high) {
    long long middle = (low + high + 1) / 2;
    if (renumberVisits(shape, middle) <= kHighestNumber) low = middle;
    else high = middle - 1;
  }
  return low;
}

struct Layout {
  fs::path master;     // the generated host, never run on
  fs::path directory;  // where each run works on its fresh copy
  fs::path scratch;    // reports, logs, screens
};

Layout hostFor(const Paths& paths, const Case& shape, long long members, const std::string& label) {
  std::string name = shape.name();
  if (members != shape.databases) name.append("-").append(std::to_string(members));
  std::string results = shape.name();
  results.append("-").append(label);
  Layout layout{paths.work / "hosts" / name, paths.work / "run" / name,
                paths.work / "results" / results};
  fs::create_directories(layout.scratch);
  if (!fs::exists(layout.master / "database.cfg") &&
      !succeeds({paths.host, layout.master.string(), std::to_string(shape.groups),
                 std::to_string(shape.databases), std::to_string(members)}))
    die("cannot generate the host ", name);
  return layout;
}

// ---- one measured run ----------------------------------------------------------

// A command prefix that counts or traces the run, writing to `output`.
struct Counter {
  enum class Kind { none, perf, strace, trace } kind = Kind::none;
  fs::path output;

  std::vector<std::string> prefix() const {
    switch (kind) {
      case Kind::none: return {};
      case Kind::perf:
        return {"perf",
                "stat",
                "-x,",
                "-o",
                output.string(),
                "-e",
                "raw_syscalls:sys_enter,syscalls:sys_enter_pread64,syscalls:sys_enter_pwrite64",
                "--"};
      case Kind::strace: return {"strace", "-c", "-f", "-o", output.string(), "--"};
      // Every call, with the file behind each descriptor.
      case Kind::trace: return {"strace", "-f", "-y", "-o", output.string(), "--"};
    }
    return {};
  }
};

struct Measured {
  Figures figures;       // from qwk_measure
  std::string log;       // standard output (not of the terminal run)
  std::string screen;    // the terminal's last screen
  std::string database;  // database.cfg as the run left it
};

std::vector<std::string> commandFor(Run what, bool renumber, const Paths& paths,
                                    const fs::path& report, const Counter& counter) {
  std::vector<std::string> command = {paths.measure};
  if (onTerminal(what)) command.push_back("--hold");
  command.push_back(report.string());
  command.push_back("--");
  for (auto& part : counter.prefix()) command.push_back(part);
  command.push_back(executableOf(what, paths));
  if (renumber) command.push_back("/N");
  return command;
}

void waitForFile(const fs::path& path, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) die("no report in ", path.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Measured runInTerminal(const std::vector<std::string>& command, const Layout& layout) {
  static int serial = 0;
  std::string socket = "qwkbench-";
  socket += std::to_string(::getpid()) + "-" + std::to_string(++serial);
  fs::path report = layout.scratch / "report";
  std::string shell = "exec";
  for (const auto& part : command) shell.append(" ").append(quoted(part));
  Spawn start;
  start.argv = {"tmux",        "-L", socket, "-f",    "/dev/null",
                "new-session", "-d", "-s",   "bench", "-x",
                "80",          "-y", "25",   "-c",    layout.directory.string(),
                shell};
  start.environment = {{"LANG", "C.UTF-8"}};
  start.errors = (layout.scratch / "tmux.err").string();
  if (run(start) != 0) die("tmux would not start: ", slurp(layout.scratch / "tmux.err"));
  waitForFile(report, std::chrono::seconds(900));
  Measured measured;
  measured.figures = readFigures(report);
  Spawn capture;
  capture.argv = {"tmux", "-L", socket, "capture-pane", "-p", "-t", "bench"};
  capture.output = (layout.scratch / "screen.txt").string();
  run(capture);
  measured.screen = slurp(layout.scratch / "screen.txt");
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
  return measured;
}

Measured measure(Run what, bool renumber, const Paths& paths, const Layout& layout,
                 const Counter& counter = {}) {
  freshCopy(layout.master, layout.directory);
  fs::path report = layout.scratch / "report";
  fs::remove(report);
  auto command = commandFor(what, renumber, paths, report, counter);
  Measured measured;
  if (onTerminal(what)) {
    measured = runInTerminal(command, layout);
  } else {
    Spawn spawn;
    spawn.argv = command;
    spawn.directory = layout.directory;
    spawn.output = (layout.scratch / "stdout").string();
    spawn.errors = (layout.scratch / "stderr").string();
    spawn.ownSession = true;
    if (run(spawn) != 0) die(std::string(runName(what)) + " failed: " + slurp(spawn.errors));
    measured.figures = readFigures(report);
    measured.log = slurp(spawn.output);
  }
  measured.database = slurp(layout.directory / "database.cfg");
  if (measured.figures.count("exit") == 0 || measured.figures.at("exit") != 0)
    die(std::string(runName(what)) + " did not end normally in ", layout.directory.string());
  if (what == Run::terminal && measured.screen.find("All Done") == std::string::npos)
    die("the terminal run's last screen shows no closing message:\n", measured.screen);
  return measured;
}

// Where two database.cfg differ, in words; empty when they are the same.
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  if (a.size() != b.size())
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::size_t at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  auto record = static_cast<long long>(at) / kDatabaseLength;
  auto offset = static_cast<long long>(at) % kDatabaseLength;
  return "byte " + std::to_string(at) + " (record " + std::to_string(record + 1) + ", offset " +
         std::to_string(offset) +
         (offset == kNumberAt || offset == kNumberAt + 1 ? ", the number" : "") + ")";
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
    if (first == std::string::npos || first == 0 ||
        !std::isdigit(static_cast<unsigned char>(line[0])))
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

// The calls of an `strace -f -y` trace, by name: those before its first
// record transfer (a read or write on dbgroup.cfg or database.cfg), those
// after its last, and all of them.
struct Trace {
  std::map<std::string, long long> before;
  std::map<std::string, long long> after;
  long long beforeTotal = 0;
  long long afterTotal = 0;
  long long total = 0;
};

Trace readTrace(const fs::path& path) {
  std::vector<std::pair<std::string, bool>> calls;  // name, whether a record transfer
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // "PID name(arguments) = result"; a call another thread interrupts is
    // split into "<unfinished ...>" and "<... name resumed>": counted once.
    std::size_t start = line.find_first_not_of(' ', line.find(' '));
    if (start == std::string::npos) continue;
    if (line.compare(start, 3, "<..") == 0 || line.compare(start, 3, "---") == 0 ||
        line.compare(start, 3, "+++") == 0)
      continue;
    std::size_t open = line.find('(', start);
    if (open == std::string::npos) continue;
    std::string name = line.substr(start, open - start);
    bool transfer =
        name.find("read") != std::string::npos || name.find("write") != std::string::npos;
    std::size_t close = line.find('>', open);
    std::string file = close == std::string::npos ? "" : line.substr(open, close - open);
    transfer = transfer && (file.ends_with("/database.cfg") || file.ends_with("/dbgroup.cfg"));
    calls.push_back({name, transfer});
  }
  Trace trace;
  trace.total = static_cast<long long>(calls.size());
  auto first = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.second; });
  auto last =
      std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) { return c.second; }).base();
  for (auto at = calls.begin(); at != first; ++at) ++trace.before[at->first], ++trace.beforeTotal;
  if (first != calls.end())
    for (auto at = last; at != calls.end(); ++at) ++trace.after[at->first], ++trace.afterTotal;
  return trace;
}

// ---- one case and mode ---------------------------------------------------------------

struct Sample {
  double wall = 0;  // seconds
  double user = 0;
  double system = 0;
  long long rssKib = 0;
  long long readCalls = 0;
  long long writeCalls = 0;
};

Sample sampleOf(const Figures& figures) {
  Sample sample;
  sample.wall = static_cast<double>(figures.at("wall_ns")) / 1e9;
  sample.user = static_cast<double>(figures.at("user_us")) / 1e6;
  sample.system = static_cast<double>(figures.at("system_us")) / 1e6;
  sample.rssKib = figures.at("maxrss_kib");
  sample.readCalls = figures.at("read_calls");
  sample.writeCalls = figures.at("write_calls");
  return sample;
}

struct FloorCounts {
  long long reads = 0;
  long long writes = 0;
  long long members = 0;
};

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

struct Result {
  Case shape;
  bool renumber = false;
  long long members = 0;  // databases in a numbered group
  FloorCounts floor;      // the per-record floor's requests
  FloorCounts chunked;    // the chunked floor's
  std::map<Run, std::vector<Sample>> samples;
  // Within each round: the program's time over a floor's, both redirected
  // or both on the terminal; on the terminal also the set-up floor's over
  // the chunked floor's and the program's over the set-up floor's.
  std::map<std::pair<Run, Run>, std::vector<double>> ratios;
  std::map<Run, long long> calls;  // untimed counting runs; absent when not counted
};

struct Settings {
  int rounds = 41;         // at most
  double budget = 12;      // seconds of rounds of the pairs per case and mode
  double floorBudget = 3;  // seconds of per-record floor runs per case and mode
  bool usePerf = true;
  long long straceLimit = 3'000'000;  // requests a traced run may make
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

Result measureMode(const Paths& paths, const Case& shape, bool renumber, const Settings& settings) {
  Result result;
  result.shape = shape;
  result.renumber = renumber;
  result.members = membersFor(shape, renumber);
  Layout layout = hostFor(paths, shape, result.members, renumber ? "N" : "default");

  std::string expected;
  auto check = [&](Run what, const Measured& measured, Run first) {
    if (std::string how = difference(expected, measured.database); !how.empty())
      die("database.cfg differs between the " + std::string(runName(first)) + " and the " +
              runName(what) + " on " + shape.name() + (renumber ? " /N" : "") + ": ",
          how + "; both are in " + layout.scratch.string());
  };
  int rounds = settings.rounds;
  int floorRuns = settings.rounds;
  for (int round = 0; round < rounds; ++round) {
    // Each pair side by side, its members in turn first.
    std::vector<Run> order = {Run::program, Run::chunked, Run::terminal, Run::chunkedTerminal,
                              Run::setupTerminal};
    if (round < floorRuns) order.push_back(Run::floor);
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    std::map<Run, double> wall;
    double pairsTook = 0, floorTook = 0;
    for (Run what : order) {
      auto start = std::chrono::steady_clock::now();
      Measured measured = measure(what, renumber, paths, layout);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (what == Run::floor ? floorTook : pairsTook) += took;
      if (round == 0) {
        if (what == Run::floor) result.floor = parseFloorCounts(measured.log);
        if (what == Run::chunked) result.chunked = parseFloorCounts(measured.log);
        std::ofstream(layout.scratch / (std::string("database.cfg.") + runSlug(what)),
                      std::ios::binary)
            << measured.database;
        if (expected.empty()) expected = measured.database;
      }
      check(what, measured, order.front());
      if (what == Run::terminal)
        std::ofstream(layout.scratch / "last-screen.txt") << measured.screen;
      Sample sample = sampleOf(measured.figures);
      wall[what] = sample.wall;
      result.samples[what].push_back(sample);
    }
    result.ratios[{Run::program, Run::chunked}].push_back(wall[Run::program] / wall[Run::chunked]);
    result.ratios[{Run::terminal, Run::chunkedTerminal}].push_back(wall[Run::terminal] /
                                                                   wall[Run::chunkedTerminal]);
    result.ratios[{Run::setupTerminal, Run::chunkedTerminal}].push_back(wall[Run::setupTerminal] /
                                                                        wall[Run::chunkedTerminal]);
    result.ratios[{Run::terminal, Run::setupTerminal}].push_back(wall[Run::terminal] /
                                                                 wall[Run::setupTerminal]);
    if (wall.count(Run::floor) != 0)
      result.ratios[{Run::program, Run::floor}].push_back(wall[Run::program] / wall[Run::floor]);
    if (round == 0) {
      // As many rounds as the budgets hold, from the length of the first.
      bool large = result.floor.reads + result.floor.writes >= kLargeBoardRecords;
      int least = std::min(large ? kLargeBoardRounds : kSmallBoardRounds, settings.rounds);
      rounds = std::clamp(static_cast<int>(settings.budget / pairsTook), least, settings.rounds);
      floorRuns = std::clamp(static_cast<int>(settings.floorBudget / floorTook), 1, rounds);
    }
  }

  bool straceable = result.floor.reads + result.floor.writes <= settings.straceLimit;
  for (Run what : kRuns) {
    bool chunkedFloor =
        what == Run::chunked || what == Run::chunkedTerminal || what == Run::setupTerminal;
    if (!settings.usePerf && !straceable && !chunkedFloor) continue;
    Counter counter{settings.usePerf ? Counter::Kind::perf : Counter::Kind::strace,
                    fs::absolute(layout.scratch / "calls.txt")};
    fs::remove(counter.output);
    Measured measured = measure(what, renumber, paths, layout, counter);
    if (std::string how = difference(expected, measured.database); !how.empty())
      die(std::string("a counted run of the ") + runName(what) + " left another database.cfg: ",
          how);
    if (settings.usePerf)
      result.calls[what] = readPerfCounts(counter.output)["raw_syscalls:sys_enter"];
    else result.calls[what] = readStraceCounts(counter.output)["total"];
  }
  return result;
}

// The program against the program before a change (--before), each round
// both of them redirected and both on the terminal, in turn first.
struct Comparison {
  Case shape;
  bool renumber = false;
  std::map<Run, std::vector<double>> program;  // wall seconds: Run::program, Run::terminal
  std::map<Run, std::vector<double>> before;
  std::map<Run, std::vector<double>> ratios;
};

Comparison compareMode(const Paths& paths, const Case& shape, bool renumber,
                       const Settings& settings) {
  Comparison comparison;
  comparison.shape = shape;
  comparison.renumber = renumber;
  const long long members = membersFor(shape, renumber);
  Layout layout = hostFor(paths, shape, members, renumber ? "N-before" : "default-before");
  Paths earlier = paths;
  earlier.program = paths.before;
  std::string expected;
  int rounds = settings.rounds;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (Run output : {Run::program, Run::terminal}) {
      double wall[2] = {0, 0};
      for (int turn = 0; turn < 2; ++turn) {
        const bool mine = (turn + round) % 2 == 0;
        Measured measured = measure(output, renumber, mine ? paths : earlier, layout);
        if (expected.empty()) expected = measured.database;
        if (std::string how = difference(expected, measured.database); !how.empty())
          die("database.cfg differs between the program and the one before on " + shape.name() +
                  (renumber ? " /N" : "") + ": ",
              how);
        wall[mine ? 0 : 1] = sampleOf(measured.figures).wall;
      }
      comparison.program[output].push_back(wall[0]);
      comparison.before[output].push_back(wall[1]);
      comparison.ratios[output].push_back(wall[0] / wall[1]);
    }
    if (round == 0) {
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const bool large = shape.groups * shape.databases >= kLargeBoardRecords;
      const int least = std::min(large ? kLargeBoardRounds : kSmallBoardRounds, settings.rounds);
      rounds = std::clamp(static_cast<int>(settings.budget / took), least, settings.rounds);
    }
  }
  return comparison;
}

struct Profile {
  Case shape;
  std::map<Run, Trace> traces;  // default mode
};

Profile profileStart(const Paths& paths, const Case& shape) {
  Profile profile;
  profile.shape = shape;
  Layout layout = hostFor(paths, shape, shape.databases, "profile");
  for (Run what : kRuns) {
    Counter counter{Counter::Kind::trace, fs::absolute(layout.scratch / "trace.txt")};
    fs::remove(counter.output);
    measure(what, false, paths, layout, counter);
    profile.traces[what] = readTrace(counter.output);
    fs::copy_file(counter.output, layout.scratch / (std::string("trace.") + runSlug(what)),
                  fs::copy_options::overwrite_existing);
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
  return grouped(shape.groups) + " × " + grouped(shape.databases);
}

std::string modeLabel(const Result& result) { return result.renumber ? "/N" : "default"; }

// Seconds, or milliseconds below one.
std::string seconds(double value) {
  return value < 1 ? fixed(value * 1000, value < 0.01 ? 2 : 1) + " ms" : fixed(value, 2) + " s";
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

double targetFor(const Result& result) {
  return result.floor.reads + result.floor.writes >= kLargeBoardRecords ? kLargeTarget
                                                                        : kSmallTarget;
}

void printHosts(const std::vector<Result>& results) {
  std::cout << "\nThe hosts (make_host): every group numbered; the per-record floor's "
               "requests and the chunked floor's:\n\n";
  printHeader({"groups × databases", "mode", "member databases", "member visits", "records written",
               "per-record floor: reads + writes", "chunked floor: reads + writes"});
  for (const auto& result : results)
    printRow({caseLabel(result.shape), modeLabel(result), grouped(result.members),
              grouped(result.floor.members), grouped(result.floor.writes),
              grouped(result.floor.reads) + " + " + grouped(result.floor.writes),
              grouped(result.chunked.reads) + " + " + grouped(result.chunked.writes)});
}

// A table's header: the groups, the mode, then one column per run.
std::vector<std::string> runsHeader(std::vector<std::string> first) {
  for (Run what : kRuns) first.push_back(runName(what));
  return first;
}

void printTimes(const std::vector<Result>& results) {
  std::cout << "\nWall time, medians of the rounds; the ratios are medians of the program's time "
               "over a floor's within each round, both on the same output (target: the program "
               "over the chunked floor). On the terminal both run in a tmux server started for the "
               "run; the per-record floor runs redirected only, in the first rounds; the terminal "
               "set-up floor (the chunked floor after the terminal's set-up) on the terminal only, "
               "with the medians of its time over the chunked floor's and of the program's over "
               "its:\n\n";
  printHeader({"groups × databases", "mode", "output", "rounds", "program", "chunked floor",
               "÷ chunked", "target", "met", "per-record floor", "its runs", "÷ per-record",
               "terminal set-up floor", "set-up floor ÷ chunked", "program ÷ set-up floor"});
  auto wall = [](const Sample& s) { return s.wall; };
  for (const auto& result : results) {
    for (Run program : {Run::program, Run::terminal}) {
      bool redirected = program == Run::program;
      Run chunked = redirected ? Run::chunked : Run::chunkedTerminal;
      double toChunked = median(result.ratios.at({program, chunked}));
      double target = targetFor(result);
      const auto& floorSamples = result.samples.at(Run::floor);
      printRow(
          {caseLabel(result.shape), modeLabel(result), redirected ? "redirected" : "terminal",
           std::to_string(result.samples.at(program).size()),
           seconds(medianOf(result.samples.at(program), wall)),
           seconds(medianOf(result.samples.at(chunked), wall)) +
               (redirected ? " redirected" : " on the terminal"),
           fixed(toChunked, 2), "≤ " + fixed(target, 1), toChunked <= target ? "yes" : "no",
           redirected ? seconds(medianOf(floorSamples, wall)) + " redirected" : "—",
           redirected ? std::to_string(floorSamples.size()) : "",
           redirected ? fixed(median(result.ratios.at({program, Run::floor})), 2) : "—",
           redirected ? "—" : seconds(medianOf(result.samples.at(Run::setupTerminal), wall)),
           redirected
               ? "—"
               : fixed(median(result.ratios.at({Run::setupTerminal, Run::chunkedTerminal})), 2),
           redirected ? "—"
                      : fixed(median(result.ratios.at({Run::terminal, Run::setupTerminal})), 2)});
    }
  }
  std::cout << "\nCPU seconds, medians, user + system:\n\n";
  printHeader(runsHeader({"groups × databases", "mode"}));
  for (const auto& result : results) {
    std::vector<std::string> row = {caseLabel(result.shape), modeLabel(result)};
    for (Run what : kRuns) {
      const auto& samples = result.samples.at(what);
      int decimals = result.floor.reads < kLargeBoardRecords / 10 ? 4 : 2;
      row.push_back(fixed(medianOf(samples, [](const Sample& s) { return s.user; }), decimals) +
                    " + " +
                    fixed(medianOf(samples, [](const Sample& s) { return s.system; }), decimals));
    }
    printRow(row);
  }
}

void printSystemCalls(const std::vector<Result>& results, bool perf) {
  std::cout << "\nSystem calls per run ("
            << (perf ? "perf stat, every call counted in the kernel" : "strace -c -f")
            << ", one untimed run each):\n\n";
  auto header = runsHeader({"groups × databases", "mode"});
  header.push_back("program ÷ chunked floor, redirected");
  header.push_back("program ÷ chunked floor, terminal");
  printHeader(header);
  for (const auto& result : results) {
    auto count = [&](Run what) -> std::optional<long long> {
      auto found = result.calls.find(what);
      if (found == result.calls.end()) return std::nullopt;
      return found->second;
    };
    std::vector<std::string> row = {caseLabel(result.shape), modeLabel(result)};
    for (Run what : kRuns) row.push_back(count(what) ? grouped(*count(what)) : "not counted");
    for (auto [program, chunked] :
         {std::pair{Run::program, Run::chunked}, std::pair{Run::terminal, Run::chunkedTerminal}}) {
      auto mine = count(program), floor = count(chunked);
      row.push_back(mine && floor && *floor > 0
                        ? fixed(static_cast<double>(*mine) / static_cast<double>(*floor), 1)
                        : "");
    }
    printRow(row);
  }
}

void printMemory(const std::vector<Result>& results) {
  std::cout << "\nPeak resident memory in KiB (getrusage of the child, ru_maxrss), largest of the "
               "timed runs; target for the program: at most "
            << grouped(kMemoryTargetKib) << " KiB:\n\n";
  auto header = runsHeader({"groups × databases", "mode", "database.cfg bytes"});
  header.push_back("met");
  printHeader(header);
  for (const auto& result : results) {
    std::vector<std::string> row = {caseLabel(result.shape), modeLabel(result),
                                    grouped(result.shape.databases * kDatabaseLength)};
    bool met = true;
    for (Run what : kRuns) {
      long long most = 0;
      for (const auto& s : result.samples.at(what)) most = std::max(most, s.rssKib);
      if (isProgram(what) && most > kMemoryTargetKib) met = false;
      row.push_back(grouped(most));
    }
    row.push_back(met ? "yes" : "no");
    printRow(row);
  }
}

std::string byCall(const std::map<std::string, long long>& counts) {
  std::vector<std::pair<long long, std::string>> calls;
  for (const auto& [name, number] : counts) calls.push_back({number, name});
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::string list;
  for (const auto& [number, name] : calls) {
    if (!list.empty()) list += ", ";
    list += name + " " + grouped(number);
  }
  return list;
}

// What the change costs a run: the targets are a time at most 1.1 times the
// one before on the large boards, and at most 0.5 ms more on the small ones.
void printComparisons(const std::vector<Comparison>& comparisons) {
  std::cout << "\nWall time, medians of the rounds; the ratio is the median of the program's "
               "time over the one before's within each round, both on the same output:\n\n";
  printHeader({"groups × databases", "mode", "output", "rounds", "program", "before", "÷ before",
               "more than before", "target", "met"});
  for (const auto& c : comparisons) {
    const bool large = c.shape.groups * c.shape.databases >= kLargeBoardRecords;
    for (Run output : {Run::program, Run::terminal}) {
      const double ratio = median(c.ratios.at(output));
      const double added = median(c.program.at(output)) - median(c.before.at(output));
      const bool met = large ? ratio <= 1.1 : added <= 0.0005;
      printRow({caseLabel(c.shape), c.renumber ? "/N" : "default",
                output == Run::program ? "redirected" : "terminal",
                std::to_string(c.ratios.at(output).size()), seconds(median(c.program.at(output))),
                seconds(median(c.before.at(output))), fixed(ratio, 3),
                fixed(added * 1000, 2) + " ms", large ? "≤ 1.1" : "≤ +0.5 ms", met ? "yes" : "no"});
    }
  }
}

void printProfile(const Profile& profile) {
  std::cout << "\nSystem calls before the first record transfer, by call, most first (strace -f, "
               "default mode, "
            << caseLabel(profile.shape) << "):\n\n";
  printHeader({"run", "all calls of the run", "before the first record transfer", "which"});
  for (Run what : kRuns) {
    const Trace& trace = profile.traces.at(what);
    printRow(
        {runName(what), grouped(trace.total), grouped(trace.beforeTotal), byCall(trace.before)});
  }
  std::cout << "\nAnd after the last record transfer:\n\n";
  printHeader({"run", "after the last record transfer", "which"});
  for (Run what : kRuns) {
    const Trace& trace = profile.traces.at(what);
    printRow({runName(what), grouped(trace.afterTotal), byCall(trace.after)});
  }
}

std::string loadAverage() {
  std::string text = slurp("/proc/loadavg");
  std::istringstream fields(text);
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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
  Settings settings;
  Case profileShape{3, 20};
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--work") paths.work = value();
    else if (argument == "--rounds") settings.rounds = std::max(1, std::stoi(value()));
    else if (argument == "--budget") settings.budget = std::stod(value());
    else if (argument == "--floor-budget") settings.floorBudget = std::stod(value());
    else if (argument == "--profile") profileShape = parseCase(value());
    else if (argument == "--no-perf") settings.usePerf = false;
    else if (argument == "--program") paths.program = fs::absolute(value()).string();
    else if (argument == "--before") paths.before = fs::absolute(value()).string();
    else if (!argument.empty() && argument[0] == '-') die("unknown option ", argument);
    else cases.push_back(parseCase(argument));
  }
  if (cases.empty()) cases = {{3, 20}, {20, 300}, {64, 20000}, {256, 80000}};
  paths.work = fs::absolute(paths.work);
  fs::create_directories(paths.work);
  // Hosts of an earlier bench may come from another make_host.
  fs::remove_all(paths.work / "hosts");
  ::signal(SIGPIPE, SIG_IGN);
  // Every run that writes keeps its journal, here rather than in the user's
  // own state directory.
  ::setenv("XDG_STATE_HOME", (paths.work / "state").c_str(), 1);

  if (!paths.before.empty()) {
    auto started = std::chrono::steady_clock::now();
    std::string loadBefore = loadAverage();
    std::vector<Comparison> comparisons;
    for (const auto& shape : cases)
      for (bool renumber : {false, true}) {
        std::cerr << "qwk_bench: comparing " << caseLabel(shape) << (renumber ? " /N" : "") << "\n";
        comparisons.push_back(compareMode(paths, shape, renumber, settings));
      }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "Machine: " << machine() << "; load average " << loadBefore << " before, "
              << loadAverage() << " after; the comparison took " << fixed(took, 0) << " s.\n"
              << "qwkassign " << paths.program << " against " << paths.before
              << ", every run from a fresh copy of the host files, both leaving the same "
                 "database.cfg.\n";
    printComparisons(comparisons);
    return 0;
  }

  for (const char* tool : {"tmux", "strace"})
    if (!succeeds({"sh", "-c", std::string("command -v ") + tool}))
      die(std::string(tool) + " is missing");
  if (settings.usePerf && !perfCanCount()) {
    std::cerr << "qwk_bench: perf cannot count system calls here; strace -c -f counts them, "
                 "on the smaller cases only\n";
    settings.usePerf = false;
  }

  auto started = std::chrono::steady_clock::now();
  std::string loadBefore = loadAverage();
  std::vector<Result> results;
  for (const auto& shape : cases) {
    for (bool renumber : {false, true}) {
      std::cerr << "qwk_bench: measuring " << caseLabel(shape) << (renumber ? " /N" : "") << "\n";
      results.push_back(measureMode(paths, shape, renumber, settings));
    }
  }
  std::cerr << "qwk_bench: tracing the start on " << caseLabel(profileShape) << "\n";
  Profile profile = profileStart(paths, profileShape);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::cout
      << "Machine: " << machine() << "; load average " << loadBefore << " before, " << loadAverage()
      << " after; the bench took " << fixed(took, 0) << " s.\n"
      << "qwkassign " << paths.program << ". Every run from a fresh copy of the host files; "
      << "the program and every floor left the same database.cfg in every run. Redirected: "
      << "standard output to a file, no terminal. Terminal: a tmux server started for the run, "
      << "80 × 25, LANG=C.UTF-8. The floors draw nothing; the chunked floor runs both ways, "
      << "the per-record floor redirected only, the terminal set-up floor on the terminal only.\n";
  printHosts(results);
  printTimes(results);
  printSystemCalls(results, settings.usePerf);
  printMemory(results);
  printProfile(profile);
  return 0;
}
