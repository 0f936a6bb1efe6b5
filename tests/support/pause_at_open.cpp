// A preloaded library that stops the program at a chosen opening of a file
// while a shell command does what a board might do in that moment (rename
// the file, create it): the command runs to its end before the opening is
// made. Set in the environment:
//   QWK_PAUSE_NAME     the name given to openat, matched without regard to
//                      the case of ASCII letters (so every case of it);
//   QWK_PAUSE_CREATE   "1": only an opening that may create (O_CREAT),
//                      "0": only one that may not; unset: either;
//   QWK_PAUSE_AFTER    how many such openings to let through first (0
//                      unless given);
//   QWK_PAUSE_TIMES    how many such openings run the command (1 unless
//                      given; 0 for all of them);
//   QWK_PAUSE_RUN      the command, run by /bin/sh in the current directory.
// The settings and LD_PRELOAD are taken out of the environment at load, so
// that neither the command nor anything the program starts inherits them.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

struct Pause {
  std::string name;
  int create = -1;  // -1 either, 0 or 1
  long after = 0;
  long times = 1;
  std::string command;
  long seen = 0;
  long done = 0;
};

Pause& pause() {
  static Pause settings;
  return settings;
}

std::string taken(const char* variable) {
  const char* value = std::getenv(variable);
  std::string text = value != nullptr ? value : "";
  ::unsetenv(variable);
  return text;
}

__attribute__((constructor)) void readSettings() {
  Pause& p = pause();
  p.name = taken("QWK_PAUSE_NAME");
  std::string create = taken("QWK_PAUSE_CREATE");
  if (!create.empty()) p.create = create == "1" ? 1 : 0;
  std::string after = taken("QWK_PAUSE_AFTER");
  if (!after.empty()) p.after = std::strtol(after.c_str(), nullptr, 10);
  std::string times = taken("QWK_PAUSE_TIMES");
  if (!times.empty()) p.times = std::strtol(times.c_str(), nullptr, 10);
  p.command = taken("QWK_PAUSE_RUN");
  ::unsetenv("LD_PRELOAD");
}

void runCommand() {
  const char* argv[] = {"sh", "-c", pause().command.c_str(), nullptr};
  pid_t child = -1;
  if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
}

void beforeOpening(const char* path, int flags) {
  Pause& p = pause();
  if (p.name.empty() || path == nullptr || ::strcasecmp(path, p.name.c_str()) != 0) return;
  if (p.create >= 0 && ((flags & O_CREAT) != 0) != (p.create == 1)) return;
  if (++p.seen <= p.after || (p.times != 0 && p.done >= p.times)) return;
  ++p.done;
  const int saved = errno;
  runCommand();
  errno = saved;
}

using OpenAt = int (*)(int, const char*, int, ...);

int openThrough(OpenAt real, int dir, const char* path, int flags, mode_t mode) {
  beforeOpening(path, flags);
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(dir, path, flags, mode);
}

mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
  return openThrough(real, dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat64"));
  return openThrough(real, dir, path, flags, mode);
}
