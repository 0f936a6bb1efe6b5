// The program's state files on POSIX systems, in $XDG_STATE_HOME/qwkassign
// or ~/.local/state/qwkassign (the XDG base directories: a relative
// XDG_STATE_HOME is no location and is passed over). The directories made
// are the user's alone (0700), and so are the files (0600). Names in it are
// looked up from a descriptor of the directory, and a link in a file's
// place is not followed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/state_files.h"
#include "system-posix.h"

namespace qwk::platform {

namespace {

// Sorts an errno value into the failure kinds callers can tell apart, several codes sharing one
// kind: EDQUOT, a used-up quota, counts as a full disk just as ENOSPC does. A code not listed
// stays `other`, but the system's own message goes along in every case.
FileError errorOf(int error) {
  FileFailure kind = FileFailure::other;
  switch (error) {
    case ENOENT: kind = FileFailure::fileNotFound; break;
    case ENOTDIR: kind = FileFailure::pathNotFound; break;
    case EEXIST: kind = FileFailure::fileExists; break;
    case EACCES:
    case EPERM:
    // ELOOP is what an open with O_NOFOLLOW gives for a link in the file's place.
    case ELOOP: kind = FileFailure::accessDenied; break;
    case EROFS: kind = FileFailure::writeProtected; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: kind = FileFailure::diskFull; break;
    case EMFILE:
    case ENFILE: kind = FileFailure::noFreeHandle; break;
    case EIO: kind = FileFailure::ioError; break;
    default: break;
  }
  return FileError(kind, std::strerror(error));
}

// Reads errno as it stands, so it has to be called before any other call, a close included, can
// overwrite it.
FileError systemError() { return errorOf(errno); }

// An absolute path from the environment, or nothing.
std::string absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset. Trailing slashes are cut below, "/a//" becoming "/a", but a
  // lone "/" is kept.
  if (value == nullptr || value[0] != '/') return {};
  std::string path(value);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

StateEntry entryOf(const std::string& name, const struct stat& info) {
  // Widened to 64 bits before the multiplication, so that it cannot overflow a narrower time_t: 2
  // s and 5 ns give 2000000005.
  return {name, static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Device and inode together tell whether two paths lead to the same directory, whatever links or
// spellings they go through.
FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Holds the state directory by a descriptor that the first method needing it opens. The names
// passed in are resolved against that descriptor, so a later change of the working directory does
// not matter.
class PosixStateFiles final : public StateFiles {
 public:
  PosixStateFiles() {
    // XDG_STATE_HOME goes before HOME. A root of "/" is turned into an empty prefix, giving
    // "/qwkassign" rather than "//qwkassign". With neither variable usable the location stays
    // empty.
    if (std::string state = absoluteVariable("XDG_STATE_HOME"); !state.empty())
      location_ = (state == "/" ? "" : state) + "/qwkassign";
    else if (std::string home = absoluteVariable("HOME"); !home.empty())
      location_ = (home == "/" ? "" : home) + "/.local/state/qwkassign";
  }
  ~PosixStateFiles() override {
    if (directory_ >= 0) ::close(directory_);
  }
  // A copy would close the same descriptor a second time.
  PosixStateFiles(const PosixStateFiles&) = delete;
  PosixStateFiles& operator=(const PosixStateFiles&) = delete;

  std::optional<BoardDirectory> currentDirectory() override {
    struct stat info {};
    if (::stat(".", &info) != 0) return std::nullopt;
    BoardDirectory board{identityOf(info), {}};
    // Given no buffer, getcwd allocates one, which is freed here. If it fails, the identity is
    // still returned, with an empty path.
    if (char* path = ::getcwd(nullptr, 0)) {
      board.path = path;
      std::free(path);
    }
    return board;
  }

  std::string location() override { return location_; }
  std::string whyNoLocation() override {
    return location_.empty() ? "neither HOME nor XDG_STATE_HOME names a directory" : "";
  }

  FileError prepare(const FileIdentity& board) override {
    if (location_.empty()) return FileError(FileFailure::pathNotFound, whyNoLocation());
    // Each directory from the root down: those there must not be the
    // board's, those missing are made.
    for (std::size_t end = location_.find('/', 1);; end = location_.find('/', end + 1)) {
      // For "/home/u/.local" the rounds check "/home", "/home/u" and then the whole path, where
      // `end` is npos and the loop ends.
      const std::string path = location_.substr(0, end);
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return systemError();
        // EEXIST is accepted because another process may have made the directory since the stat
        // above; the second stat then looks at what is really there.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return systemError();
        if (::stat(path.c_str(), &info) != 0) return systemError();
      }
      if (!S_ISDIR(info.st_mode)) return errorOf(ENOTDIR);
      // stat follows links, so a path that reaches the board's directory through one is refused
      // too.
      if (identityOf(info) == board)
        return FileError(FileFailure::accessDenied,
                         "it would lie inside the board's own directory, where nothing but "
                         "the numbers may be written");
      if (end == std::string::npos) break;
    }
    return holdDirectory() ? FileError() : systemError();
  }

  StateListing list() override {
    StateListing listing;
    if (!holdDirectory()) {
      listing.failure =
          location_.empty() ? FileError(FileFailure::fileNotFound, whyNoLocation()) : systemError();
      return listing;
    }
    // A fresh open rather than a dup: a duplicate would share its reading position with
    // `directory_`, and a second listing would start where the first ended. closedir closes this
    // descriptor only.
    int fd = retryOnInterrupt(
        [&] { return ::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    DIR* entries = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (entries == nullptr) {
      // Taken before the close, which may change errno.
      listing.failure = systemError();
      if (fd >= 0) ::close(fd);
      return listing;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
      struct stat info {};
      // Links, subdirectories and files gone since readdir are skipped without failing the
      // listing.
      if (::fstatat(directory_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(info.st_mode))
        listing.entries.push_back(entryOf(entry->d_name, info));
      errno = 0;
    }
    // Entries read before the error stay in the listing.
    if (errno != 0) listing.failure = systemError();
    ::closedir(entries);
    return listing;
  }

  std::optional<StateEntry> entry(const std::string& name) override {
    struct stat info {};
    if (!holdDirectory() || ::fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      return std::nullopt;
    return entryOf(name, info);
  }

  OpenResult open(const std::string& name) override {
    if (!holdDirectory()) return {-1, systemError()};
    int fd = retryOnInterrupt([&] {
      // Without O_TRUNC, an existing file keeps its contents.
      return ::openat(directory_, name.c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    });
    if (fd < 0) return {-1, systemError()};
    return {fd, FileFailure::none};
  }

  FileError writeAt(FileHandle handle, std::uint64_t offset, std::string_view bytes) override {
    ssize_t count = retryOnInterrupt([&] {
      // Writes at the given offset without using or moving the descriptor's own position.
      return ::pwrite(static_cast<int>(handle), bytes.data(), bytes.size(),
                      static_cast<off_t>(offset));
    });
    if (count < 0) return systemError();
    if (static_cast<std::size_t>(count) < bytes.size())
      return FileError(FileFailure::diskFull, "the system stored " + std::to_string(count) +
                                                  " of " + std::to_string(bytes.size()) +
                                                  " bytes (no room left on the disk)");
    return FileFailure::none;
  }

  FileError flush(FileHandle handle) override {
    if (retryOnInterrupt([&] { return ::fdatasync(static_cast<int>(handle)); }) != 0)
      return systemError();
    return FileFailure::none;
  }

  FileError close(FileHandle handle) override {
    // An interrupted close is not repeated: on Linux the descriptor is already released, and its
    // number may have been reused.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return systemError();
    return FileFailure::none;
  }

  StateText read(const std::string& name, std::uint64_t most) override {
    StateText result;
    if (!holdDirectory()) {
      result.failure = systemError();
      return result;
    }
    int fd = retryOnInterrupt([&] {
      return ::openat(directory_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    });
    if (fd < 0) {
      result.failure = systemError();
      return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      result.failure = systemError();
    } else {
      // With `most` at 4096, a file of 5000 bytes yields its first 4096.
      result.text.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), most)));
      std::size_t got = 0;
      while (got < result.text.size()) {
        ssize_t count = retryOnInterrupt(
            [&] { return ::read(fd, result.text.data() + got, result.text.size() - got); });
        if (count < 0) {
          result.failure = systemError();
          break;
        }
        // The file became shorter after fstat; what was read is kept.
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
      }
      result.text.resize(got);
    }
    ::close(fd);
    return result;
  }

  FileError remove(const std::string& name) override {
    if (!holdDirectory()) return systemError();
    // Removes a link itself, not its target, and refuses a directory.
    if (::unlinkat(directory_, name.c_str(), 0) != 0) return systemError();
    return FileFailure::none;
  }

 private:
  // Opens the state directory, once it exists; false (with errno) while it
  // cannot be.
  bool holdDirectory() {
    if (directory_ >= 0) return true;
    if (location_.empty()) {
      errno = ENOENT;
      return false;
    }
    // A failed open leaves -1, so the next call tries again, as when prepare has since made the
    // directory.
    directory_ = retryOnInterrupt(
        [&] { return ::open(location_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return directory_ >= 0;
  }

  std::string location_;
  int directory_ = -1;
};

}  // namespace

std::unique_ptr<StateFiles> makeHostStateFiles() { return std::make_unique<PosixStateFiles>(); }

}  // namespace qwk::platform
