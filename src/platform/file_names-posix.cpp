// Host file names found as DOS finds them, on POSIX systems, whose file
// systems tell names apart by case: a board kept by a DOS emulator has its
// files under the names the emulator gave them (DATABASE.CFG), and DOS opens
// them whatever case the program spells them in. The directory held is read
// whole, once per name, through a descriptor of its own, never by its path.
// A reading that fails at any point (no right to read the directory, no
// descriptor or memory left, an I/O error part way) says so, since a
// partial reading could have missed the very entry looked for.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

namespace {

// Closes the directory stream (and with it its descriptor) on every path.
struct DirectoryStream {
  DIR* dir;
  ~DirectoryStream() { ::closedir(dir); }
};

NameMatches unreadable(int error) {
  NameMatches matches;
  matches.unreadable = FileError(error == EIO ? FileFailure::ioError : FileFailure::accessDenied,
                                 std::strerror(error));
  return matches;
}

}  // namespace

NameMatches HostFileSystem::entriesNamed(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  // A descriptor of its own for reading the entries: the one held may be
  // for looking names up only, and a stream owns the descriptor it reads.
  const int at = directory_ >= 0 ? static_cast<int>(directory_) : AT_FDCWD;
  int fd =
      retryOnInterrupt([&] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return unreadable(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return unreadable(error);
  }
  DirectoryStream stream{dir};
  NameMatches matches;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.dir);
    if (entry == nullptr) {
      if (errno != 0) return unreadable(errno);
      break;
    }
    if (sameNameButForCase(entry->d_name, name)) matches.entries.emplace_back(entry->d_name);
  }
  matches.searched = true;
  std::sort(matches.entries.begin(), matches.entries.end());
  return matches;
}

}  // namespace qwk::platform
