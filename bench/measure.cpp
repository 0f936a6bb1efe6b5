// qwk_measure [--hold] REPORT -- COMMAND [ARGUMENT...]: runs COMMAND with
// this process's standard streams and writes what the run cost to REPORT,
// as "key value" lines: wall time, CPU times, peak resident memory, and the
// read and write requests the run made with their bytes.
//
// It is the same small parent for every measured run, so the floor, the
// redirected run and the run inside a terminal are measured alike. The
// request counts come from the kernel's I/O accounting (/proc/self/io),
// which adds a child's counts to its parent's when the child is reaped; they
// cost the run nothing, unlike tracing.
//
// With --hold it stays after writing REPORT until it is sent SIGHUP or
// SIGTERM (ten minutes at most), so the terminal it ran in keeps the
// program's last screen.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct IoCounts {
  long long rchar = 0;
  long long wchar = 0;
  long long syscr = 0;
  long long syscw = 0;
};

IoCounts readIo() {
  IoCounts counts;
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return counts;
  char text[512];
  ssize_t size = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (size <= 0) return counts;
  text[size] = '\0';
  for (char* line = text; line != nullptr && *line != '\0';) {
    long long value = 0;
    if (std::sscanf(line, "rchar: %lld", &value) == 1) counts.rchar = value;
    else if (std::sscanf(line, "wchar: %lld", &value) == 1) counts.wchar = value;
    else if (std::sscanf(line, "syscr: %lld", &value) == 1) counts.syscr = value;
    else if (std::sscanf(line, "syscw: %lld", &value) == 1) counts.syscw = value;
    char* newline = std::strchr(line, '\n');
    line = newline != nullptr ? newline + 1 : nullptr;
  }
  return counts;
}

IoCounts operator-(const IoCounts& a, const IoCounts& b) {
  return {a.rchar - b.rchar, a.wchar - b.wchar, a.syscr - b.syscr, a.syscw - b.syscw};
}

std::int64_t nanoseconds() {
  timespec stamp{};
  ::clock_gettime(CLOCK_MONOTONIC, &stamp);
  return static_cast<std::int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
}

long long microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec;
}

[[noreturn]] void usage() {
  std::fputs("usage: qwk_measure [--hold] REPORT -- COMMAND [ARGUMENT...]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  bool hold = false;
  if (at < argc && std::strcmp(argv[at], "--hold") == 0) {
    hold = true;
    ++at;
  }
  if (at + 2 >= argc || std::strcmp(argv[at + 1], "--") != 0) usage();
  std::string report = argv[at];
  char** command = argv + at + 2;

  // Reading the counters is itself a read: what two readings in a row
  // differ by is taken off the run's figures.
  IoCounts first = readIo();
  IoCounts second = readIo();
  IoCounts ownReading = second - first;

  IoCounts before = readIo();
  std::int64_t start = nanoseconds();
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  std::int64_t end = nanoseconds();
  IoCounts run = readIo() - before - ownReading;

  std::string temporary = report + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    std::perror(temporary.c_str());
    return 2;
  }
  std::fprintf(out, "exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::fprintf(out, "wall_ns %lld\n", static_cast<long long>(end - start));
  std::fprintf(out, "user_us %lld\n", microseconds(usage.ru_utime));
  std::fprintf(out, "system_us %lld\n", microseconds(usage.ru_stime));
  std::fprintf(out, "maxrss_kib %ld\n", usage.ru_maxrss);
  std::fprintf(out, "voluntary_switches %ld\n", usage.ru_nvcsw);
  std::fprintf(out, "involuntary_switches %ld\n", usage.ru_nivcsw);
  std::fprintf(out, "read_calls %lld\n", run.syscr);
  std::fprintf(out, "read_bytes %lld\n", run.rchar);
  std::fprintf(out, "write_calls %lld\n", run.syscw);
  std::fprintf(out, "write_bytes %lld\n", run.wchar);
  std::fclose(out);
  // Whoever waits for the report sees it whole or not at all.
  if (std::rename(temporary.c_str(), report.c_str()) != 0) {
    std::perror(report.c_str());
    return 2;
  }

  if (hold) {
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGHUP);
    sigaddset(&endings, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &endings, nullptr);
    // Not for ever: a bench that died leaves nothing behind for long.
    timespec limit{600, 0};
    while (::sigtimedwait(&endings, nullptr, &limit) < 0 && errno == EINTR) {}
  }
  return 0;
}
