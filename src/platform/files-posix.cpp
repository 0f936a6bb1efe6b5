// File services on POSIX systems. Nothing here locks a file or a record: the
// board goes on using the files while the run does. A read-only file is one
// without its owner-write bit; a file another program holds exclusively is
// one under its whole-file write lock (fcntl) or exclusive flock. Relative
// names are looked up from a descriptor of the directory held (openat,
// fstatat), never by a path built from its name, and a symbolic link in a
// file's place is never followed (O_NOFOLLOW).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

// Files beyond 4 GiB are walked whole: offsets and lengths are 64-bit.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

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

bool directoryExists(int at, const std::string& path) {
  struct stat info {};
  return ::fstatat(at, path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(int at, const std::string& name) {
  struct stat info {};
  return ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The directory held, or the current one while none is.
int lookUpFrom(std::intptr_t directory) {
  return directory >= 0 ? static_cast<int>(directory) : AT_FDCWD;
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

// A failure of the system's, in its words.
FileError errorOf(int error) { return FileError(fromErrno(error), std::strerror(error)); }

// The failure of the call that just set errno, in the system's words.
FileError systemError() { return errorOf(errno); }

#ifdef __linux__

// A device as the kernel writes it in its lists: major and minor number.
using DeviceNumbers = std::pair<unsigned, unsigned>;

// What statx tells of a file beyond its mode: whether it is append-only,
// when its file system says, and the device of its file system as the
// kernel's lists name it (that of the mount, which is not always the device
// stat gives: btrfs gives each subvolume a device of its own).
struct FileAttributes {
  std::optional<bool> appendOnly;
  std::optional<std::uint64_t> mount;
};

// The mount's number is in struct statx only where the C library takes the
// structure from the kernel's headers.
template <typename Statx>
std::optional<std::uint64_t> mountOf(const Statx& info) {
  if constexpr (requires { info.stx_mnt_id; }) {
    if ((info.stx_mask & STATX_MNT_ID) != 0) return info.stx_mnt_id;
  }
  return std::nullopt;
}

FileAttributes attributesOf(int at, const std::string& name) {
  struct statx info {};
  FileAttributes attributes;
  if (::statx(at, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID,
              &info) != 0)
    return attributes;
  if ((info.stx_attributes_mask & STATX_ATTR_APPEND) != 0)
    attributes.appendOnly = (info.stx_attributes & STATX_ATTR_APPEND) != 0;
  attributes.mount = mountOf(info);
  return attributes;
}

// The flags chattr sets, for a file system whose statx does not say.
bool flaggedAppendOnly(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// Gives `take` each line of one of the system's lists under /proc until it
// answers true; a line longer than the buffer by its start alone, which
// holds every field read here. Through the C library's streams: the C++
// ones would bring their whole locale machinery into the program's image
// (three times the size of the rest), which a tight address-space limit
// then leaves the system no room to load.
template <typename Take>
void readListLines(const char* path, Take take) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> list(std::fopen(path, "re"), &std::fclose);
  if (!list) return;
  char line[1024];
  bool atStart = true;
  while (std::fgets(line, sizeof line, list.get()) != nullptr) {
    const bool start = atStart;
    atStart = std::strchr(line, '\n') != nullptr;
    if (start && take(static_cast<const char*>(line))) return;
  }
}

// The device of a mount, from the process's list of its mounts.
std::optional<DeviceNumbers> deviceOfMount(std::uint64_t mount) {
  std::optional<DeviceNumbers> found;
  readListLines("/proc/self/mountinfo", [&](const char* line) {
    unsigned long long id = 0;
    DeviceNumbers device;
    if (std::sscanf(line, "%llu %*u %u:%u", &id, &device.first, &device.second) != 3 || id != mount)
      return false;
    found = device;
    return true;
  });
  return found;
}

// Whether the system lists a lease on the file (or an NFS delegation, the
// kernel file server's own kind of lease): an opening for writing would
// start to break it and fail (EWOULDBLOCK). Asked of the list, not of the
// file, so that nothing is broken or taken. The list holds the leases of
// every process this one can see, so not those of another PID namespace.
bool leaseListed(const struct stat& file, const FileAttributes& attributes) {
  // The devices of the leases on a file of this inode number; the file's
  // own device is looked up only when it is not stat's.
  std::vector<DeviceNumbers> leased;
  // "1: LEASE  ACTIVE    READ  1234 fe:00:1105303 0 EOF"; one waiting for a
  // lock has "->" in the place of the kind.
  readListLines("/proc/locks", [&](const char* line) {
    char kind[8] = {};
    DeviceNumbers device;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %7s %*s %*s %*d %x:%x:%llu", kind, &device.first, &device.second,
                    &inode) == 4 &&
        (std::strcmp(kind, "LEASE") == 0 || std::strcmp(kind, "DELEG") == 0) && inode == file.st_ino)
      leased.push_back(device);
    return false;
  });
  if (std::ranges::find(leased, DeviceNumbers{major(file.st_dev), minor(file.st_dev)}) !=
      leased.end())
    return true;
  if (leased.empty() || !attributes.mount) return false;
  const auto device = deviceOfMount(*attributes.mount);
  return device && std::ranges::find(leased, *device) != leased.end();
}

#endif

// What an opening of `found` for reading and writing would be refused that
// an opening for reading is not, in the order the system checks: a
// directory; the rights, a read-only file system or an immutable file
// (faccessat with the effective ids); an append-only file; a lease another
// program holds. `appendOnlyKnown` tells whether the append-only attribute
// could be asked.
FileError refusalOfWriting(int at, const std::string& name, const struct stat& found,
                           bool& appendOnlyKnown) {
  appendOnlyKnown = false;
  if (S_ISDIR(found.st_mode))
    return FileError(FileFailure::accessDenied, "a directory, not a file");
  if (::faccessat(at, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return systemError();
#ifdef __linux__
  const FileAttributes attributes = attributesOf(at, name);
  appendOnlyKnown = attributes.appendOnly.has_value();
  if (attributes.appendOnly.value_or(false)) return errorOf(EPERM);
  if (leaseListed(found, attributes)) return errorOf(EWOULDBLOCK);
#endif
  return FileFailure::none;
}

// The limit of a file's size for this process (ulimit -f), or the largest
// offset when there is none.
std::uint64_t fileSizeLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool endsPast(std::uint64_t limit, std::uint64_t offset, std::size_t size) {
  return offset > limit || size > limit - offset;
}

// The limit of a file's size holds for every write, one inside the file
// too: the system refuses a write that starts at the limit or past it
// (EFBIG) and cuts short one that crosses it, which would leave a number
// half-written. Such a write is refused whole before it is made. `known` is
// the limit as last read: read once, and again before a refusal, since it
// may have been raised since.
FileError refusalPastSizeLimit(std::optional<std::uint64_t>& known, std::uint64_t offset,
                               std::size_t size) {
  if (!known) known = fileSizeLimit();
  if (!endsPast(*known, offset, size)) return FileFailure::none;
  known = fileSizeLimit();
  if (!endsPast(*known, offset, size)) return FileFailure::none;
  return FileError(FileFailure::diskFull, "it would end past the file-size limit of " +
                                              std::to_string(*known) +
                                              " bytes (ulimit -f); nothing of it was written");
}

}  // namespace

HostFileSystem::~HostFileSystem() {
  releaseGuard();
  if (directory_ >= 0) ::close(static_cast<int>(directory_));
}

bool HostFileSystem::holdCurrentDirectory() {
  if (directory_ >= 0) return true;
#ifdef O_PATH
  // For looking names up only: no right to read the directory is needed.
  constexpr int kLookUp = O_PATH;
#else
  constexpr int kLookUp = O_RDONLY;
#endif
  int fd = retryOnInterrupt([&] { return ::open(".", kLookUp | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return false;
  // A directory deleted while it was current holds no files any more.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
    ::close(fd);
    return false;
  }
  directory_ = fd;
  return true;
}

OpenResult HostFileSystem::openShared(const std::string& name) {
  return openExisting(name, Opening::shared);
}

OpenResult HostFileSystem::openReadOnly(const std::string& name) {
  return openExisting(name, Opening::readOnly);
}

// Opened for reading, so that no watcher of the file sees it closed after
// writing; whether writing would be allowed is asked instead, before the
// opening (refusalOfWriting), and the rest is checked as for writing.
OpenResult HostFileSystem::openIfWritable(const std::string& name) {
  return openExisting(name, Opening::readingIfWritable);
}

// Opens an existing regular file. One opened for writing must also have its
// owner-write bit (what DOS calls the read-only attribute) and be held
// exclusively by no other process.
OpenResult HostFileSystem::openExisting(const std::string& name, Opening opening) {
  const bool writing = opening != Opening::readOnly;
  const int access = opening == Opening::shared ? O_RDWR : O_RDONLY;
  const int at = lookUpFrom(directory_);
  bool appendOnlyKnown = true;  // or not asked
  struct stat found {};
  if (::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link could lead the writes anywhere, outside the board's directory
    // too; whoever can put one there must not choose what is written.
    if (S_ISLNK(found.st_mode))
      return {-1, FileError(FileFailure::accessDenied, std::string(kLinkRefused))};
    if (isSpecialFile(found.st_mode))
      return {-1,
              FileError(FileFailure::accessDenied,
                        std::string(kindOfSpecialFile(found.st_mode)) + ", not a file of records")};
    // Before the opening for reading, which another program's write lease
    // forbids too: the lease is found in the system's list, and not broken.
    if (opening == Opening::readingIfWritable)
      if (FileError refused = refusalOfWriting(at, name, found, appendOnlyKnown);
          refused != FileFailure::none)
        return {-1, refused};
  }
  // Non-blocking, so that a FIFO put there in the meantime cannot hold the
  // opening up; it is refused below. A link put there meanwhile is not
  // followed either.
  int fd = retryOnInterrupt([&] {
    return ::openat(at, name.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  });
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP && isLink(at, name))
      return {-1, FileError(FileFailure::accessDenied, std::string(kLinkRefused))};
    if (error == ENOENT && !directoryExists(at, parentOf(name)))
      return {-1, FileError(FileFailure::pathNotFound, "its directory does not exist")};
    if (error == ENXIO)
      return {-1, FileError(FileFailure::accessDenied, "a socket, not a file of records")};
    if (error == EISDIR)
      return {-1, FileError(FileFailure::accessDenied, "a directory, not a file")};
    errno = error;
    return {-1, systemError()};
  }
  struct stat info {};
  FileError refusal;
  if (::fstat(fd, &info) != 0) refusal = systemError();
  else if (!S_ISREG(info.st_mode))
    refusal = FileError(FileFailure::accessDenied,
                        std::string(kindOfSpecialFile(info.st_mode)) + ", not a file of records");
#ifdef __linux__
  else if (opening == Opening::readingIfWritable && !appendOnlyKnown && flaggedAppendOnly(fd))
    refusal = errorOf(EPERM);
#endif
  else if (writing && (info.st_mode & S_IWUSR) == 0)
    refusal =
        FileError(FileFailure::accessDenied, "the file is read-only (no owner-write permission)");
  else if (writing && heldExclusively(fd, info.st_size))
    refusal = FileError(FileFailure::sharingViolation,
                        "another program holds it exclusively (a lock over the whole file)");
  else if (int flags = ::fcntl(fd, F_GETFL);
           flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    refusal = systemError();
  if (refusal != FileFailure::none) {
    ::close(fd);
    return {-1, refusal};
  }
  return {fd, FileFailure::none};
}

// What createEmpty would meet, asked of the directory the file would go in
// and of its file system, which must also have room for the files of
// `before` that go on it.
CreateAnswer HostFileSystem::mayCreate(const std::string& name,
                                       std::span<const std::string> before) {
  const int at = lookUpFrom(directory_);
  struct stat found {};
  if (::fstatat(at, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
    return {S_ISLNK(found.st_mode) ? FileError(FileFailure::accessDenied, std::string(kLinkRefused))
                                   : FileError(FileFailure::fileExists, std::strerror(EEXIST))};
  const std::string parent = parentOf(name);
  if (::faccessat(at, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return {systemError()};
#ifdef O_PATH
  constexpr int kLookUp = O_PATH;
#else
  constexpr int kLookUp = O_RDONLY;
#endif
  int fd = retryOnInterrupt(
      [&] { return ::openat(at, parent.c_str(), kLookUp | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return {systemError()};
  struct statvfs volume {};
  struct stat directory {};
  const bool known = ::fstatvfs(fd, &volume) == 0 && ::fstat(fd, &directory) == 0;
#ifdef __linux__
  // A tmpfs keeps its directories in memory: a name takes no block.
  struct statfs kind {};
  const bool namesTakeNoBlock = ::fstatfs(fd, &kind) == 0 && kind.f_type == TMPFS_MAGIC;
#else
  const bool namesTakeNoBlock = false;
#endif
  ::close(fd);
  if (!known) return {};
  if ((volume.f_flag & ST_RDONLY) != 0)
    return {FileError(FileFailure::writeProtected, std::strerror(EROFS))};
  // This file and those of `before` that go on the same file system.
  std::uint64_t files = 1;
  for (const std::string& other : before) {
    struct stat otherDirectory {};
    if (::fstatat(at, parentOf(other).c_str(), &otherDirectory, 0) == 0 &&
        otherDirectory.st_dev == directory.st_dev)
      ++files;
  }
  // A file system that counts its inodes and has too few left for this
  // user (one that counts none says 0 of 0).
  if (volume.f_files > 0 && volume.f_favail < files)
    return {FileError(FileFailure::noDirectoryEntry, std::strerror(ENOSPC))};
  // An empty file takes no block of its own, but its name may need one.
  CreateAnswer answer;
  answer.roomUncertain = volume.f_blocks > 0 && volume.f_bavail < files && !namesTakeNoBlock;
  return answer;
}

// The same refusal as writeAt's, with the same words.
FileError HostFileSystem::sizeLimitRefusal(std::uint64_t offset, std::size_t size) {
  return refusalPastSizeLimit(sizeLimit_, offset, size);
}

std::optional<FileIdentity> HostFileSystem::fileIdentity(FileHandle handle) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> HostFileSystem::identityOf(const std::string& name) {
  struct stat info {};
  if (::fstatat(lookUpFrom(directory_), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

FileError HostFileSystem::createEmpty(const std::string& name) {
  const int at = lookUpFrom(directory_);
  // Never through an existing name, a symbolic link included.
  int fd = retryOnInterrupt([&] {
    return ::openat(at, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  });
  if (fd < 0) {
    int error = errno;
    if (error == ENOSPC || error == EDQUOT)
      return FileError(FileFailure::noDirectoryEntry, std::strerror(error));
    // Someone else created it since it was found missing. A link put there
    // is refused.
    if (error == EEXIST) {
      if (isLink(at, name)) return FileError(FileFailure::accessDenied, std::string(kLinkRefused));
      return FileError(FileFailure::fileExists, std::strerror(error));
    }
    errno = error;
    return systemError();
  }
  ::close(fd);
  return FileFailure::none;
}

// Looked at without following a link; what is removed is what was looked
// at, unless another program puts a file in its place in that instant.
FileError HostFileSystem::removeCreated(const std::string& name) {
  const int at = lookUpFrom(directory_);
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return systemError();
  if (!S_ISREG(info.st_mode) || info.st_size != 0)
    return FileError(FileFailure::accessDenied, "no longer the empty file the run made");
  if (::unlinkat(at, name.c_str(), 0) != 0) return systemError();
  return FileFailure::none;
}

LengthResult HostFileSystem::length(FileHandle handle) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return {0, systemError()};
  return {static_cast<std::uint64_t>(info.st_size), FileFailure::none};
}

// A read the system cuts short while the file holds more (a network or FUSE
// file system may, and a signal may) is read on until the buffer is full:
// only the true end of the file ends it, where a read returns nothing and
// the length, asked afresh, agrees. A file grown since that read is read on,
// a few times at most.
TransferResult HostFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                      std::span<std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  const int fd = static_cast<int>(handle);
  constexpr int kMostEmptyReads = 3;
  std::size_t got = 0;
  for (int emptyReads = 0; got < buffer.size();) {
    const std::uint64_t at = offset + got;
    if (at > static_cast<std::uint64_t>(LLONG_MAX)) break;
    ssize_t count = retryOnInterrupt([&] {
      return ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(at));
    });
    if (count < 0) return {0, systemError()};
    if (count > 0) {
      got += static_cast<std::size_t>(count);
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= at ||
        ++emptyReads == kMostEmptyReads)
      break;
  }
  return {got, FileFailure::none};
}

TransferResult HostFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                       std::span<const std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  if (FileError refusal = refusalPastSizeLimit(sizeLimit_, offset, buffer.size());
      refusal != FileFailure::none)
    return {0, refusal};
  ssize_t count = retryOnInterrupt([&] {
    return ::pwrite(static_cast<int>(handle), buffer.data(), buffer.size(),
                    static_cast<off_t>(offset));
  });
  if (count < 0) return {0, systemError()};
  return {static_cast<std::size_t>(count), FileFailure::none};
}

FileError HostFileSystem::flush(FileHandle handle) {
  // The data and what is needed to read it back (the length); the times of
  // the file can wait.
  int result = retryOnInterrupt([&] { return ::fdatasync(static_cast<int>(handle)); });
  if (result != 0) return systemError();
  return FileFailure::none;
}

FileError HostFileSystem::close(FileHandle handle) {
  if (handle == guarded_) releaseGuard();
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return systemError();
  return FileFailure::none;
}

bool HostFileSystem::namesSameFile(FileHandle handle, const std::string& name) {
  struct stat open {};
  struct stat named {};
  if (::fstat(static_cast<int>(handle), &open) != 0) return true;
  if (::fstatat(lookUpFrom(directory_), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno != ENOENT && errno != ENOTDIR;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

char pathSeparator() { return '/'; }

bool isAbsolutePath(const std::string& name) { return !name.empty() && name.front() == '/'; }

}  // namespace qwk::platform
