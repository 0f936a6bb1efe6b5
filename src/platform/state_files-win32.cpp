// The program's state files on Windows, in %LOCALAPPDATA%\qwkassign: the
// user's own folder of the local machine, which roaming profiles do not
// carry to other machines (a journal belongs to the boards of this one).
// Names are UTF-8 here and UTF-16 for the system.

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/state_files.h"
#include "system-win32.h"

namespace qwk::platform {

namespace {

// Lists, opens, writes, reads and removes files in one folder, whose path the constructor works
// out once and keeps in location_. Calls that take a name turn it into a path through pathOf,
// which refuses when there is no folder. A caller runs prepare to make the folder before open can
// create a file in it; the handle open gives then goes to writeAt and flush, and close ends it.
// System error codes become a FileError here, with a kind to branch on and the system's own
// message, and codes without a kind of their own stay "other".
FileError errorOf(DWORD error) {
  FileFailure kind = FileFailure::other;
  switch (error) {
    case ERROR_FILE_NOT_FOUND: kind = FileFailure::fileNotFound; break;
    case ERROR_PATH_NOT_FOUND: kind = FileFailure::pathNotFound; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: kind = FileFailure::fileExists; break;
    case ERROR_ACCESS_DENIED: kind = FileFailure::accessDenied; break;
    case ERROR_SHARING_VIOLATION: kind = FileFailure::sharingViolation; break;
    case ERROR_WRITE_PROTECT: kind = FileFailure::writeProtected; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: kind = FileFailure::diskFull; break;
    default: break;
  }
  return FileError(kind, systemMessage(error));
}

// Call this straight after the call that failed: another system call in between may replace the
// thread's last error.
FileError systemError() { return errorOf(::GetLastError()); }

HANDLE toHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The identity of a file or folder, asked of a handle that may read its
// attributes alone, so that no sharing mode stands in the way.
std::optional<FileIdentity> identityOf(const std::wstring& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS the system opens no folder, and folders are what the
  // callers here ask about.
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  // The high half is widened to 64 bits before the shift, or it would be lost: high 1 and low 2
  // give 0x100000002.
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::wstring environmentVariable(const wchar_t* name) {
  // With no buffer the call gives the size including the closing null, while the second call gives
  // the length without it: a value of 6 characters gives 7, then 6. A second result of 7 or more
  // means the value grew in between, and it is then treated as unset.
  DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  return value;
}

class WindowsStateFiles final : public StateFiles {
 public:
  WindowsStateFiles() {
    // Trailing separators are cut, but never below three characters, so that a drive root keeps
    // its backslash: "C:\Data\" becomes "C:\Data", while "C:\" stays.
    std::wstring local = environmentVariable(L"LOCALAPPDATA");
    while (local.size() > 3 && (local.back() == L'\\' || local.back() == L'/')) local.pop_back();
    // A root already ends in the separator, so "D:\" gives "D:\qwkassign" with a single one.
    // Without the variable location_ stays empty, which the other methods take as having no
    // folder.
    if (!local.empty()) location_ = local + (local.back() == L'\\' ? L"" : L"\\") + L"qwkassign";
  }

  std::optional<BoardDirectory> currentDirectory() override {
    const std::wstring path = currentDirectoryPath();
    if (path.empty()) return std::nullopt;
    std::optional<FileIdentity> identity = identityOf(path);
    if (!identity) return std::nullopt;
    return BoardDirectory{*identity, narrow(path)};
  }

  std::string location() override { return narrow(location_); }
  std::string whyNoLocation() override {
    return location_.empty() ? "LOCALAPPDATA names no folder" : "";
  }

  FileError prepare(const FileIdentity& board) override {
    if (location_.empty()) return FileError(FileFailure::pathNotFound, whyNoLocation());
    // Each folder from the drive's root down: those there must not be the
    // board's, those missing are made.
    for (std::size_t end = location_.find_first_of(L"\\/", 3);;
         end = location_.find_first_of(L"\\/", end + 1)) {
      // The search starts at index 3, past "C:\". For "C:\Data\qwkassign" the first end is 7,
      // giving "C:\Data"; the next is npos, giving the whole path, after which the loop stops.
      const std::wstring path = location_.substr(0, end);
      DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Another process may make the folder between the two calls, so "already exists" is no
        // failure. The attributes are then asked again, since what is there now must still pass
        // the checks below.
        if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
          return systemError();
        attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return systemError();
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return errorOf(ERROR_PATH_NOT_FOUND);
      // Identities are compared rather than paths, so another spelling of the board's folder, or a
      // junction to it, is recognised too. As parents are checked before their children, nothing
      // has been made inside the board's folder when this refuses.
      if (identityOf(path) == board)
        return FileError(FileFailure::accessDenied,
                         "it would lie inside the board's own folder, where nothing but the "
                         "numbers may be written");
      if (end == std::wstring::npos) break;
    }
    return FileFailure::none;
  }

  StateListing list() override {
    StateListing listing;
    if (location_.empty()) {
      listing.failure = FileError(FileFailure::fileNotFound, whyNoLocation());
      return listing;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((location_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      // A folder not made yet gives the same kind of failure as having no location: fileNotFound.
      listing.failure = errorOf(error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
      return listing;
    }
    do {
      // This also drops "." and "..", which are folders. In a do-while loop, continue goes on to
      // the condition, so the search still advances.
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        continue;
      listing.entries.push_back(
          {narrow(found.cFileName), (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
           static_cast<std::int64_t>((std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                     found.ftLastWriteTime.dwLowDateTime)});
    } while (::FindNextFileW(search, &found));
    // The loop ends both at the last entry and on an error, and only the last error tells which.
    // It is read before FindClose can change it; entries found before an error stay in the
    // listing.
    if (DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
      listing.failure = errorOf(error);
    ::FindClose(search);
    return listing;
  }

  std::optional<StateEntry> entry(const std::string& name) override {
    std::wstring path;
    WIN32_FILE_ATTRIBUTE_DATA found{};
    // The order matters: path is filled by pathOf before it is used, and found by the system
    // before its attributes are tested. A bad name, a missing file and a folder all give the same
    // empty result.
    if (!pathOf(name, path) ||
        !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      return std::nullopt;
    return StateEntry{
        name, (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
        static_cast<std::int64_t>((std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                  found.ftLastWriteTime.dwLowDateTime)};
  }

  // An existing file is opened with its contents kept, a missing one is created. As writing is not
  // shared, a second open of the same name fails while this handle lives. The caller owns the
  // handle until close.
  OpenResult open(const std::string& name) override {
    std::wstring path;
    if (!pathOf(name, path)) return {-1, FileError(FileFailure::badName, "not a valid name")};
    // Others may read it, and a later run may remove it.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {-1, systemError()};
    return {reinterpret_cast<FileHandle>(file), FileFailure::none};
  }

  FileError writeAt(FileHandle handle, std::uint64_t offset, std::string_view bytes) override {
    DWORD size = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    // The handle was opened for synchronous use, so this structure only carries the position and
    // the call still waits. Offset 0x100000005 is split into low 5 and high 1.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!::WriteFile(toHandle(handle), bytes.data(), size, &written, &position))
      return systemError();
    // WriteFile can succeed and still store less than asked, so success alone does not prove that
    // the bytes are there.
    if (written < bytes.size())
      return FileError(FileFailure::diskFull, "the system stored " + std::to_string(written) +
                                                  " of " + std::to_string(bytes.size()) +
                                                  " bytes (no room left on the disk)");
    return FileFailure::none;
  }

  FileError flush(FileHandle handle) override {
    if (!::FlushFileBuffers(toHandle(handle))) return systemError();
    return FileFailure::none;
  }

  FileError close(FileHandle handle) override {
    if (!::CloseHandle(toHandle(handle))) return systemError();
    return FileFailure::none;
  }

  StateText read(const std::string& name, std::uint64_t most) override {
    StateText result;
    std::wstring path;
    if (!pathOf(name, path)) {
      result.failure = FileError(FileFailure::badName, "not a valid name");
      return result;
    }
    // Writing must be shared here, or a file that open holds for writing could not be read. A link
    // is opened itself, not followed to its target.
    HANDLE file = ::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      result.failure = systemError();
      return result;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
      result.failure = systemError();
    } else {
      // A longer file is cut to `most` bytes without a failure: 5000 bytes with a limit of 4096
      // give 4096.
      result.text.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(size.QuadPart), most)));
      std::size_t got = 0;
      while (got < result.text.size()) {
        DWORD count = 0;
        // Reads are limited to 1 MiB, which always fits a DWORD; a text of 2.5 MiB takes at least
        // three.
        DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(result.text.size() - got, 1 << 20));
        if (!::ReadFile(file, result.text.data() + got, wanted, &count, nullptr)) {
          result.failure = systemError();
          break;
        }
        // The file ended sooner than its size said, as when it shrank meanwhile; without this the
        // loop would never finish.
        if (count == 0) break;
        got += count;
      }
      // Drops the unread tail of null bytes. After a failed read, the part already read is
      // returned along with the failure.
      result.text.resize(got);
    }
    ::CloseHandle(file);
    return result;
  }

  FileError remove(const std::string& name) override {
    std::wstring path;
    if (!pathOf(name, path)) return FileError(FileFailure::badName, "not a valid name");
    if (!::DeleteFileW(path.c_str())) return systemError();
    return FileFailure::none;
  }

 private:
  // Refuses names that are not valid UTF-8 and the empty name, which would lead to the folder
  // itself. On false, `path` is left as it was.
  bool pathOf(const std::string& name, std::wstring& path) const {
    std::wstring wide;
    if (location_.empty() || !widen(name, wide) || wide.empty()) return false;
    path = location_ + L"\\" + wide;
    return true;
  }

  std::wstring location_;
};

}  // namespace

std::unique_ptr<StateFiles> makeHostStateFiles() { return std::make_unique<WindowsStateFiles>(); }

}  // namespace qwk::platform
