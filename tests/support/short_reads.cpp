// Loaded with LD_PRELOAD: every positioned read of more than
// QWK_SHORT_READ_ABOVE bytes (4096 unless given) returns at most half of what
// was asked, as a system may that is allowed to cut a read short anywhere
// (a network file system, a signal, a FUSE file system). Nothing is lost:
// the bytes not returned are there for the next read.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::size_t threshold() {
  static const std::size_t above = [] {
    const char* given = std::getenv("QWK_SHORT_READ_ABOVE");
    return given != nullptr ? static_cast<std::size_t>(std::strtoull(given, nullptr, 10))
                            : std::size_t{4096};
  }();
  return above;
}

ssize_t halved(int fd, void* buffer, std::size_t count, off_t offset) {
  if (count > threshold() && count > 1) count /= 2;
  return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return halved(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
  return halved(fd, buffer, count, offset);
}

}  // extern "C"
