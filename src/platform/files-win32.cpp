// File services on Windows, which still has what DOS had: a sharing mode at
// every open, enforced by the system, and a read-only attribute. Files are
// opened for reading and writing, or for reading only, with the sharing mode
// deny-none; each record moves in one ReadFile or WriteFile at an explicit
// offset. Names are UTF-8 here and UTF-16 for the system.
//
// Windows has no openat to look names up from a directory handle (short of
// the native NtCreateFile), so the current directory's path is taken once,
// when it is first held, and relative names are joined to it. That path
// cannot come to name another directory during the run: Windows keeps the
// current directory of a process open, and a directory in use so can be
// neither renamed nor deleted.

#include <windows.h>

#include <climits>
#include <string>

#include "host_services.h"
#include "system-win32.h"

namespace qwk::platform {

namespace {

FileFailure fromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return FileFailure::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return FileFailure::pathNotFound;
    case ERROR_ACCESS_DENIED: return FileFailure::accessDenied;
    case ERROR_SHARING_VIOLATION: return FileFailure::sharingViolation;
    case ERROR_LOCK_VIOLATION: return FileFailure::lockViolation;
    case ERROR_TOO_MANY_OPEN_FILES: return FileFailure::noFreeHandle;
    case ERROR_CANNOT_MAKE: return FileFailure::noDirectoryEntry;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return FileFailure::badName;
    case ERROR_NEGATIVE_SEEK: return FileFailure::badPosition;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileFailure::diskFull;
    case ERROR_WRITE_PROTECT: return FileFailure::writeProtected;
    case ERROR_BAD_UNIT: return FileFailure::unknownUnit;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST: return FileFailure::notReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return FileFailure::unknownMedia;
    case ERROR_WRITE_FAULT: return FileFailure::writeFault;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return FileFailure::ioError;
    default: return FileFailure::other;
  }
}

HANDLE toHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

FileHandle fromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// One request moves at most what a DWORD counts; records are far smaller.
DWORD transferSize(std::size_t size) {
  return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
}

// The failure of the call that just failed, in the system's words.
FileError systemError() {
  DWORD error = ::GetLastError();
  return FileError(fromError(error), systemMessage(error));
}

// Whether two handles lead to one file: the same volume and file index.
bool sameFile(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return ::GetFileInformationByHandle(first, &a) && ::GetFileInformationByHandle(second, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// A reparse point in a host file's place, opened as itself (`file`), is
// either a link, which leads to another name and is refused (a symbolic
// link, a junction or mount point, a link made by Linux tools: the tags
// that are "name surrogates"), or a file that a filter of the system
// presents (a cloud file's placeholder, a deduplicated or a compressed
// file). Such a file is opened again by its name, the filter's way, while
// the reparse point is held: `file` becomes that handle, so long as it
// leads to the same file; a name that now leads elsewhere was made a link.
FileError openPresented(const std::wstring& name, DWORD access, DWORD share, HANDLE& file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
    return systemError();
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return FileFailure::none;
  if (IsReparseTagNameSurrogate(tag.ReparseTag))
    return FileError(FileFailure::accessDenied, std::string(kLinkRefused));
  HANDLE presented = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (presented == INVALID_HANDLE_VALUE) return systemError();
  if (!sameFile(file, presented)) {
    ::CloseHandle(presented);
    return FileError(FileFailure::accessDenied, std::string(kLinkRefused));
  }
  ::CloseHandle(file);
  file = presented;
  return FileFailure::none;
}

}  // namespace

// A path holds nothing to give back; a guard goes with its handle.
HostFileSystem::~HostFileSystem() = default;

bool HostFileSystem::holdCurrentDirectory() {
  if (directory_ >= 0) return true;
  std::string directory = narrow(currentDirectoryPath());
  if (directory.empty()) return false;
  directoryPath_ = std::move(directory);
  directory_ = 0;
  return true;
}

OpenResult HostFileSystem::openShared(const std::string& name) {
  return openExisting(name, Opening::shared);
}

// Reading forbids others nothing, not even deleting or renaming the file.
OpenResult HostFileSystem::openReadOnly(const std::string& name) {
  return openExisting(name, Opening::readOnly);
}

// Opened for writing, as a real run opens it: whether another program's
// sharing mode denies writing is told only by an opening that asks for it.
// Nothing is ever written through the handle.
OpenResult HostFileSystem::openIfWritable(const std::string& name) {
  return openExisting(name, Opening::shared);
}

// Opens an existing file on a disk: for reading and writing forbidding
// others nothing but deleting it; for reading, forbidding nothing at all.
OpenResult HostFileSystem::openExisting(const std::string& given, Opening opening) {
  const bool writing = opening != Opening::readOnly;
  const DWORD access = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = writing ? FILE_SHARE_READ | FILE_SHARE_WRITE
                              : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::wstring name;
  if (!widen(underDirectory(directoryPath_, given), name) || name.empty())
    return {-1, FileError(FileFailure::badName, "the name is not valid UTF-8")};
  // The reparse point itself, not what it leads to: a link is refused below.
  HANDLE file = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {-1, systemError()};
  // The read-only attribute forbids writing even where the system lets a
  // privileged account open such a file for writing (wine run as root).
  BY_HANDLE_FILE_INFORMATION information{};
  FileError refusal = openPresented(name, access, share, file);
  if (refusal != FileFailure::none) {
    // a link
  } else if (!::GetFileInformationByHandle(file, &information)) refusal = systemError();
  else if (::GetFileType(file) != FILE_TYPE_DISK)
    refusal = FileError(FileFailure::accessDenied, "a device or a pipe, not a file of records");
  else if (writing && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    refusal =
        FileError(FileFailure::accessDenied, "the file is read-only (its read-only attribute)");
  if (refusal != FileFailure::none) {
    ::CloseHandle(file);
    return {-1, refusal};
  }
  return {fromHandle(file), FileFailure::none};
}

FileError HostFileSystem::createEmpty(const std::string& given) {
  std::wstring name;
  if (!widen(underDirectory(directoryPath_, given), name) || name.empty())
    return FileError(FileFailure::badName, "the name is not valid UTF-8");
  // Never through an existing name.
  HANDLE file =
      ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // A volume with no room left cannot take a new directory entry either.
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
      return FileError(FileFailure::noDirectoryEntry, systemMessage(error));
    // Someone else created it since it was found missing.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return FileError(FileFailure::fileExists, systemMessage(error));
    return FileError(fromError(error), systemMessage(error));
  }
  ::CloseHandle(file);
  return FileFailure::none;
}

// Only an empty file, no directory and no reparse point, is taken away.
FileError HostFileSystem::removeCreated(const std::string& given) {
  std::wstring name;
  if (!widen(underDirectory(directoryPath_, given), name) || name.empty())
    return FileError(FileFailure::badName, "the name is not valid UTF-8");
  WIN32_FILE_ATTRIBUTE_DATA found{};
  if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &found)) return systemError();
  if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      found.nFileSizeHigh != 0 || found.nFileSizeLow != 0)
    return FileError(FileFailure::accessDenied, "no longer the empty file the run made");
  if (!::DeleteFileW(name.c_str())) return systemError();
  return FileFailure::none;
}

namespace {

// The root of the volume a name lies on; empty when the system cannot tell.
std::wstring volumeOf(const std::string& directory, const std::string& given) {
  std::wstring name;
  if (!widen(underDirectory(directory, given), name) || name.empty()) return {};
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (!::GetVolumePathNameW(name.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
    return {};
  volume.resize(volume.find(L'\0'));
  return volume;
}

}  // namespace

// A file there already refuses the creation (ERROR_FILE_EXISTS), and so
// does a read-only volume (ERROR_WRITE_PROTECT). A volume
// with less free room for this user than a cluster for each new file may
// refuse it (a new file takes a record of the volume's file table, and its
// name a place in the directory's index, either of which may have to
// grow). The rights of the directory are not asked: what a real run would
// meet there is left to the run itself.
CreateAnswer HostFileSystem::mayCreate(const std::string& given,
                                       std::span<const std::string> before) {
  if (std::wstring name; widen(underDirectory(directoryPath_, given), name) && !name.empty() &&
                         ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
    return {FileError(FileFailure::fileExists, systemMessage(ERROR_FILE_EXISTS))};
  const std::wstring volume = volumeOf(directoryPath_, given);
  if (volume.empty()) return {};
  DWORD flags = 0;
  if (!::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return {};
  if ((flags & FILE_READ_ONLY_VOLUME) != 0)
    return {FileError(FileFailure::writeProtected, systemMessage(ERROR_WRITE_PROTECT))};
  ULARGE_INTEGER available{};
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceExW(volume.c_str(), &available, nullptr, nullptr) ||
      !::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters))
    return {};
  std::uint64_t files = 1;
  for (const std::string& other : before)
    if (volumeOf(directoryPath_, other) == volume) ++files;
  CreateAnswer answer;
  answer.roomUncertain =
      available.QuadPart < files * std::uint64_t{sectorsPerCluster} * bytesPerSector;
  return answer;
}

// Windows puts no limit on the size of a process's files.
FileError HostFileSystem::sizeLimitRefusal(std::uint64_t, std::size_t) { return {}; }

std::optional<FileIdentity> HostFileSystem::fileIdentity(FileHandle handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(toHandle(handle), &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// Asked of a handle that may read nothing but the attributes, so that no
// sharing mode of another program stands in the way.
std::optional<FileIdentity> HostFileSystem::identityOf(const std::string& given) {
  std::wstring name;
  if (!widen(underDirectory(directoryPath_, given), name) || name.empty()) return std::nullopt;
  HANDLE named = ::CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> found = fileIdentity(fromHandle(named));
  ::CloseHandle(named);
  return found;
}

LengthResult HostFileSystem::length(FileHandle handle) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(toHandle(handle), &size)) return {0, systemError()};
  return {static_cast<std::uint64_t>(size.QuadPart), FileFailure::none};
}

// A read the system cuts short while the file holds more (a network share
// may) is read on until the buffer is full: only the true end of the file
// ends it, where a read returns nothing and the length, asked afresh,
// agrees. A file grown since that read is read on, a few times at most.
TransferResult HostFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                      std::span<std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  constexpr int kMostEmptyReads = 3;
  std::size_t got = 0;
  for (int emptyReads = 0; got < buffer.size();) {
    const std::uint64_t where = offset + got;
    if (where > static_cast<std::uint64_t>(LLONG_MAX)) break;
    OVERLAPPED position = at(where);
    DWORD count = 0;
    if (!::ReadFile(toHandle(handle), buffer.data() + got, transferSize(buffer.size() - got),
                    &count, &position)) {
      DWORD error = ::GetLastError();
      // A read that starts at or past the end of the file: nothing to read.
      if (error != ERROR_HANDLE_EOF) return {0, FileError(fromError(error), systemMessage(error))};
      count = 0;
    }
    if (count > 0) {
      got += count;
      continue;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(toHandle(handle), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) <= where || ++emptyReads == kMostEmptyReads)
      break;
  }
  return {got, FileFailure::none};
}

TransferResult HostFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                       std::span<const std::byte> buffer) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return {0, FileFailure::badPosition};
  OVERLAPPED position = at(offset);
  DWORD count = 0;
  if (!::WriteFile(toHandle(handle), buffer.data(), transferSize(buffer.size()), &count, &position))
    return {count, systemError()};
  return {count, FileFailure::none};
}

FileError HostFileSystem::flush(FileHandle handle) {
  if (!::FlushFileBuffers(toHandle(handle))) return systemError();
  return FileFailure::none;
}

FileError HostFileSystem::close(FileHandle handle) {
  if (handle == guarded_) releaseGuard();
  if (!::CloseHandle(toHandle(handle))) return systemError();
  return FileFailure::none;
}

// The same volume and file index: the name still leads to the open file.
bool HostFileSystem::namesSameFile(FileHandle handle, const std::string& given) {
  BY_HANDLE_FILE_INFORMATION open{};
  if (!::GetFileInformationByHandle(toHandle(handle), &open)) return true;
  std::wstring name;
  if (!widen(underDirectory(directoryPath_, given), name) || name.empty()) return true;
  HANDLE named = ::CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION found{};
  bool known = ::GetFileInformationByHandle(named, &found) != 0;
  ::CloseHandle(named);
  if (!known) return true;
  return open.dwVolumeSerialNumber == found.dwVolumeSerialNumber &&
         open.nFileIndexHigh == found.nFileIndexHigh && open.nFileIndexLow == found.nFileIndexLow;
}

char pathSeparator() { return '\\'; }

// Absolute for the completion: a drive ("C:\x", also the drive-relative
// "C:x", which the system completes from that drive's own directory), a
// root of the current drive ("\x") and a UNC name ("\\server\share").
bool isAbsolutePath(const std::string& name) {
  if (name.empty()) return false;
  if (name.front() == '\\' || name.front() == '/') return true;
  auto letter = static_cast<unsigned char>(name.front());
  bool driveLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return name.size() >= 2 && driveLetter && name[1] == ':';
}

}  // namespace qwk::platform
