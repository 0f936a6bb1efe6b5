// Host file names found as DOS finds them, on POSIX systems, whose file
// systems tell names apart by case: a board kept by a DOS emulator has its
// files under the names the emulator gave them (DATABASE.CFG), and DOS opens
// them whatever case the program spells them in. The directory held is read
// whole, once for the names asked together, through a descriptor of its
// own, never by its path.
// A reading that fails at any point (no right to read the directory, no
// descriptor or memory left, an I/O error part way) says so, since a
// partial reading could have missed the very entry looked for.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

namespace {

// Closes the directory stream (and with it its descriptor) on every path.
struct DirectoryStream {
  DIR* dir;
  ~DirectoryStream() { ::closedir(dir); }
};

// A name searched for in the listing: one with no directory part.
bool searchable(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos;
}

// Every name searched for, when the directory could not be read whole.
std::vector<NameMatches> unreadable(std::span<const std::string> names, int error) {
  std::vector<NameMatches> matches(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (searchable(names[i]))
      matches[i].unreadable = FileError(
          error == EIO ? FileFailure::ioError : FileFailure::accessDenied, std::strerror(error));
  return matches;
}

}  // namespace

std::vector<NameMatches> HostFileSystem::entriesNamed(std::span<const std::string> names) {
  std::vector<NameMatches> matches(names.size());
  if (std::none_of(names.begin(), names.end(), searchable)) return matches;
  // A descriptor of its own for reading the entries: the one held may be
  // for looking names up only, and a stream owns the descriptor it reads.
  const int at = directory_ >= 0 ? static_cast<int>(directory_) : AT_FDCWD;
  int fd = retryOnInterrupt([&] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return unreadable(names, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return unreadable(names, error);
  }
  DirectoryStream stream{dir};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.dir);
    if (entry == nullptr) {
      if (errno != 0) return unreadable(names, errno);
      break;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
      if (searchable(names[i]) && sameNameButForCase(entry->d_name, names[i]))
        matches[i].entries.emplace_back(entry->d_name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    matches[i].searched = searchable(names[i]);
    std::sort(matches[i].entries.begin(), matches[i].entries.end());
  }
  return matches;
}

}  // namespace qwk::platform
