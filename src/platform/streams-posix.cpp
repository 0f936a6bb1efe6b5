// The standard streams on POSIX systems. A descriptor from 0 to 2 that the
// program was started without would be handed out by the next open(), so a
// host file would become standard output and the log would be written into
// it: such a descriptor is first opened on /dev/null.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/streams.h"
#include "system-posix.h"

namespace qwk::platform {

bool protectStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one that is missing.
    int opened = retryOnInterrupt(
        [&] { return ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
    if (opened < 0) return false;
    if (opened != fd) {
      bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) {
  struct stat info {};
  if (::fstat(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO, &info) != 0 ||
      !S_ISREG(info.st_mode))
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Each waits as long as the reader takes (writeAll).
void writeStandardOutput(std::string_view text) {
  writeAll(STDOUT_FILENO, text.data(), text.size());
}
void writeStandardError(std::string_view text) {
  writeAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace qwk::platform
