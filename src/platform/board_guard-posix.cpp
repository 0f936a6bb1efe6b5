// The guard that keeps two runs of this program off one board, on POSIX
// systems: an flock of the board's directory, exclusive for a run that
// writes, shared for one that only reads, never waited for.
//
// Not a lock on a host file: a board's program that locks a whole file the
// usual way (fcntl or lockf over the whole file, to its end and beyond, or
// flock) would meet any lock there, however far past the data, and be held
// up or refused while a run lasts. Nothing locks a directory but this
// program. The lock belongs to the open directory, so it follows the
// directory when it is moved or renamed, and it goes when the descriptor is
// closed or the process ends, however it ends. A directory that cannot be
// opened for reading, or a file system without such locks (NFS, SMB), gives
// no guard: the run goes on as the DOS program did.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "host_services.h"
#include "system-posix.h"

namespace qwk::platform {

BoardGuard HostFileSystem::guardBoard(FileHandle handle, BoardUse use) {
  releaseGuard();
  const int at = directory_ >= 0 ? static_cast<int>(directory_) : AT_FDCWD;
  int fd = retryOnInterrupt([&] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return BoardGuard::unavailable;
  const int wanted = use == BoardUse::alone ? LOCK_EX : LOCK_SH;
  if (retryOnInterrupt([&] { return ::flock(fd, wanted | LOCK_NB); }) == 0) {
    guard_ = fd;
    guarded_ = handle;
    return BoardGuard::taken;
  }
  BoardGuard answer = errno == EWOULDBLOCK ? BoardGuard::heldAlone : BoardGuard::unavailable;
  // Refused alone but granted shared: runs that only read hold it.
  if (answer == BoardGuard::heldAlone && use == BoardUse::alone &&
      ::flock(fd, LOCK_SH | LOCK_NB) == 0)
    answer = BoardGuard::heldShared;
  ::close(fd);  // and with it the lock just asked for
  return answer;
}

void HostFileSystem::releaseGuard() {
  if (guard_ >= 0) ::close(static_cast<int>(guard_));
  guard_ = -1;
  guarded_ = -1;
}

}  // namespace qwk::platform
