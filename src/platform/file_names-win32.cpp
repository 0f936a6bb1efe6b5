// Host file names on Windows. Its file systems mostly find a name whatever
// the case of its letters, as DOS did, but not in a folder made
// case-sensitive (for Linux tools, or wine's folders on a Linux file
// system): there DATABASE.CFG and database.cfg are two files, and opening
// by the name takes one of them, maybe not the one DOS opens. So the folder
// held is listed whole, as on POSIX, and the names compared by their ASCII
// letters without regard to case. A listing that fails at any point says
// so, since a partial one could have missed the very entry looked for.

#include <windows.h>

#include <algorithm>
#include <string>

#include "host_services.h"
#include "system-win32.h"

namespace qwk::platform {

namespace {

NameMatches unreadable(DWORD error) {
  NameMatches matches;
  matches.unreadable = FileError(FileFailure::accessDenied, systemMessage(error));
  return matches;
}

// Closes the search on every path.
struct Search {
  HANDLE handle;
  ~Search() { ::FindClose(handle); }
};

}  // namespace

NameMatches HostFileSystem::entriesNamed(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
  std::wstring pattern;
  if (!widen(underDirectory(directoryPath_, "*"), pattern)) return {};
  WIN32_FIND_DATAW entry{};
  HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                    nullptr, 0);
  NameMatches matches;
  if (first == INVALID_HANDLE_VALUE) {
    // A folder without entries (a drive's root may have no "." and "..").
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return unreadable(error);
    matches.searched = true;
    return matches;
  }
  Search search{first};
  do {
    std::string found = narrow(entry.cFileName);
    if (sameNameButForCase(found, name)) matches.entries.push_back(std::move(found));
  } while (::FindNextFileW(search.handle, &entry));
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) return unreadable(error);
  matches.searched = true;
  std::sort(matches.entries.begin(), matches.entries.end());
  return matches;
}

}  // namespace qwk::platform
