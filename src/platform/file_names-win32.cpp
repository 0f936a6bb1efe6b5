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
#include <span>
#include <string>
#include <vector>

#include "host_services.h"
#include "system-win32.h"

namespace qwk::platform {

namespace {

// A name searched for in the listing: one with no folder or drive part.
bool searchable(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos;
}

// Every name searched for, when the folder could not be listed whole.
std::vector<NameMatches> unreadable(std::span<const std::string> names, DWORD error) {
  std::vector<NameMatches> matches(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (searchable(names[i]))
      matches[i].unreadable = FileError(FileFailure::accessDenied, systemMessage(error));
  return matches;
}

// Closes the search on every path.
struct Search {
  HANDLE handle;
  ~Search() { ::FindClose(handle); }
};

}  // namespace

std::vector<NameMatches> HostFileSystem::entriesNamed(std::span<const std::string> names) {
  std::vector<NameMatches> matches(names.size());
  if (std::none_of(names.begin(), names.end(), searchable)) return matches;
  std::wstring pattern;
  if (!widen(underDirectory(directoryPath_, "*"), pattern)) return matches;
  WIN32_FIND_DATAW entry{};
  HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                    nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) {
    // A folder without entries (a drive's root may have no "." and "..").
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return unreadable(names, error);
  } else {
    Search search{first};
    do {
      const std::string found = narrow(entry.cFileName);
      for (std::size_t i = 0; i < names.size(); ++i)
        if (searchable(names[i]) && sameNameButForCase(found, names[i]))
          matches[i].entries.push_back(found);
    } while (::FindNextFileW(search.handle, &entry));
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
      return unreadable(names, error);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    matches[i].searched = searchable(names[i]);
    std::sort(matches[i].entries.begin(), matches[i].entries.end());
  }
  return matches;
}

}  // namespace qwk::platform
