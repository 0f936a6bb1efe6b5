// File services on POSIX systems. The DOS sharing mode deny-none is what
// POSIX files do anyway: nothing here locks a file or a record. What DOS
// calls a read-only attribute is a file without its owner-write bit, and a
// file held exclusively is one under a whole-file write lock (fcntl) or an
// exclusive flock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <climits>
#include <vector>

#include "platform/files.h"

namespace qwk::platform {

namespace {

FileFailure fromErrno(int error) {
  switch (error) {
    case ENOENT: return FileFailure::fileNotFound;
    case ENOTDIR: return FileFailure::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return FileFailure::accessDenied;
    case EROFS: return FileFailure::writeProtected;
    case EMFILE:
    case ENFILE: return FileFailure::noFreeHandle;
    case ENAMETOOLONG: return FileFailure::badName;
    case ETXTBSY: return FileFailure::sharingViolation;
    case EAGAIN: return FileFailure::lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileFailure::diskFull;
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW: return FileFailure::badPosition;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return FileFailure::notReady;
    case EMEDIUMTYPE: return FileFailure::unknownMedia;
    case EIO: return FileFailure::ioError;
    default: return FileFailure::other;
  }
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool directoryExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether another process holds the file exclusively: a write lock over the
// whole file, whether taken to the end of the file or over every byte it has
// now, or an exclusive flock.
bool heldExclusively(int fd, off_t length) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK && probe.l_start == 0 &&
      (probe.l_len == 0 || probe.l_len >= length))
    return true;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// Only a regular file can hold records. A FIFO, a socket or a device in a
// host file's place is refused like a directory, before it is opened, since
// opening some devices already does something.
bool isSpecialFile(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

std::string_view kindOfSpecialFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

}  // namespace

FileFailure HostFileSystem::failedBySystem() {
  int error = errno;
  return failed(fromErrno(error), std::strerror(error));
}

bool HostFileSystem::sharingModesAvailable() { return true; }

std::optional<std::string> HostFileSystem::currentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

OpenResult HostFileSystem::openShared(const std::string& path) {
  return openExisting(path, true);
}

OpenResult HostFileSystem::openReadOnly(const std::string& path) {
  return openExisting(path, false);
}

// Opens an existing regular file. One opened for writing must also have its
// owner-write bit (what DOS calls the read-only attribute) and be held
// exclusively by no other process.
OpenResult HostFileSystem::openExisting(const std::string& path, bool writing) {
  const int access = writing ? O_RDWR : O_RDONLY;
  struct stat found {};
  if (::stat(path.c_str(), &found) == 0 && isSpecialFile(found.st_mode))
    return {-1, failed(FileFailure::accessDenied,
                       std::string(kindOfSpecialFile(found.st_mode)) + ", not a file of records")};
  int fd;
  // Non-blocking, so that a FIFO put there in the meantime cannot hold the
  // opening up; it is refused below.
  do fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT && !directoryExists(parentOf(path)))
      return {-1, failed(FileFailure::pathNotFound, "its directory does not exist")};
    if (error == ENXIO) return {-1, failed(FileFailure::accessDenied, "a socket, not a file of records")};
    if (error == EISDIR) return {-1, failed(FileFailure::accessDenied, "a directory, not a file")};
    errno = error;
    return {-1, failedBySystem()};
  }
  struct stat info {};
  FileFailure refusal = FileFailure::none;
  if (::fstat(fd, &info) != 0)
    refusal = failedBySystem();
  else if (!S_ISREG(info.st_mode))
    refusal = failed(FileFailure::accessDenied,
                     std::string(kindOfSpecialFile(info.st_mode)) + ", not a file of records");
  else if (writing && (info.st_mode & S_IWUSR) == 0)
    refusal = failed(FileFailure::accessDenied, "the file is read-only (no owner-write permission)");
  else if (writing && heldExclusively(fd, info.st_size))
    refusal = failed(FileFailure::sharingViolation,
                     "another program holds it exclusively (a lock over the whole file)");
  else if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    refusal = failedBySystem();
  if (refusal != FileFailure::none) {
    ::close(fd);
    return {-1, refusal};
  }
  return {fd, FileFailure::none};
}

FileFailure HostFileSystem::createEmpty(const std::string& path) {
  int fd;
  // Never through an existing name, a dangling symbolic link included.
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    if (error == ENOSPC || error == EDQUOT)
      return failed(FileFailure::noDirectoryEntry, std::strerror(error));
    // Someone else created it since it was found missing: it is opened like
    // any existing file. A name that exists but leads nowhere (a dangling
    // link) is refused.
    if (error == EEXIST) {
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0) return FileFailure::none;
      return failed(FileFailure::accessDenied, "a symbolic link that leads nowhere");
    }
    errno = error;
    return failedBySystem();
  }
  ::close(fd);
  return FileFailure::none;
}

LengthResult HostFileSystem::length(FileHandle handle) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return {0, failedBySystem()};
  return {static_cast<std::uint64_t>(info.st_size), FileFailure::none};
}

TransferResult HostFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                       std::span<std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  ssize_t count;
  do count = ::pread(static_cast<int>(handle), buffer.data(), buffer.size(),
                     static_cast<off_t>(offset));
  while (count < 0 && errno == EINTR);
  if (count < 0) return {0, failedBySystem()};
  return {static_cast<std::size_t>(count), FileFailure::none};
}

TransferResult HostFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                        std::span<const std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  ssize_t count;
  do count = ::pwrite(static_cast<int>(handle), buffer.data(), buffer.size(),
                      static_cast<off_t>(offset));
  while (count < 0 && errno == EINTR);
  if (count < 0) return {0, failedBySystem()};
  return {static_cast<std::size_t>(count), FileFailure::none};
}

FileFailure HostFileSystem::close(FileHandle handle) {
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return failedBySystem();
  return FileFailure::none;
}

bool HostFileSystem::namesSameFile(FileHandle handle, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (::fstat(static_cast<int>(handle), &open) != 0) return true;
  if (::stat(path.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

char pathSeparator() { return '/'; }

bool isAbsolutePath(const std::string& name) { return !name.empty() && name.front() == '/'; }

}  // namespace qwk::platform
