// Host file names found as DOS finds them, on POSIX systems, whose file
// systems tell names apart by case: a board kept by a DOS emulator has its
// files under the names the emulator gave them (DATABASE.CFG), and DOS opens
// them whatever case the program spells them in. The directory held is read
// once per name through a descriptor of its own, never by its path.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

namespace {

// ASCII letters alone, by hand: no locale may fold other bytes (a Turkish
// dotless i, a long s) into the letters of a host file's name.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameButForCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Closes the directory stream (and with it its descriptor) on every path.
struct DirectoryStream {
  DIR* dir;
  ~DirectoryStream() { ::closedir(dir); }
};

}  // namespace

NameMatches HostFileSystem::entriesNamed(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  // A descriptor of its own for reading the entries: the one held may be
  // for looking names up only, and a stream owns the descriptor it reads.
  const int at = directory_ >= 0 ? static_cast<int>(directory_) : AT_FDCWD;
  int fd =
      retryOnInterrupt([&] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A directory that may be searched but not read (no read permission):
  // the name is used as given, as before.
  if (fd < 0) return {};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return {};
  }
  DirectoryStream stream{dir};
  NameMatches matches{true, {}};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.dir);
    if (entry == nullptr) {
      // A read that failed part way may have missed an entry.
      if (errno != 0) return {};
      break;
    }
    if (sameButForCase(entry->d_name, name)) matches.entries.emplace_back(entry->d_name);
  }
  std::sort(matches.entries.begin(), matches.entries.end());
  return matches;
}

}  // namespace qwk::platform
