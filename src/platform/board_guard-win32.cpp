// The guard that keeps two runs of this program off one board, on Windows:
// a lock of one byte of database.cfg far beyond any data it can hold (at
// 2^62), exclusive for a run that writes, shared for one that only reads,
// never waited for. Windows locks refuse only reads and writes of the bytes
// they cover, and no program reads or writes there; the board's own locks
// cover its records (a DOS program's reach 4 GiB at most), and a program
// that wants the file to itself asks for it by a sharing mode, which the
// lock leaves alone. The lock follows the file whatever its names, and goes
// with its handle, or with the process however it ends.

#include <windows.h>

#include "host_services.h"

namespace qwk::platform {

namespace {

constexpr DWORD kGuardOffsetHigh = DWORD{1} << 30;  // 2^62

OVERLAPPED guardByte() {
  OVERLAPPED position{};
  position.OffsetHigh = kGuardOffsetHigh;
  return position;
}

bool lockGuardByte(HANDLE file, DWORD flags) {
  OVERLAPPED position = guardByte();
  return ::LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &position) != 0;
}

void unlockGuardByte(HANDLE file) {
  OVERLAPPED position = guardByte();
  ::UnlockFileEx(file, 0, 1, 0, &position);
}

}  // namespace

BoardGuard HostFileSystem::guardBoard(FileHandle handle, BoardUse use) {
  releaseGuard();
  if (handle == -1) return BoardGuard::unavailable;  // no file of the system's
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  if (lockGuardByte(file, use == BoardUse::alone ? LOCKFILE_EXCLUSIVE_LOCK : 0)) {
    guarded_ = handle;
    return BoardGuard::taken;
  }
  if (::GetLastError() != ERROR_LOCK_VIOLATION) return BoardGuard::unavailable;
  // Refused alone but granted shared: runs that only read hold it.
  if (use == BoardUse::alone && lockGuardByte(file, 0)) {
    unlockGuardByte(file);
    return BoardGuard::heldShared;
  }
  return BoardGuard::heldAlone;
}

// Given back at once, not left for the closing of the handle to undo.
void HostFileSystem::releaseGuard() {
  if (guarded_ != -1) unlockGuardByte(reinterpret_cast<HANDLE>(guarded_));
  guarded_ = -1;
}

}  // namespace qwk::platform
