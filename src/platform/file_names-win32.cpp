// Host file names on Windows: its file systems already find a name whatever
// the case of its letters, as DOS did, so the system is asked for the entry
// of the name, and the name it has on disk is the one the messages give.
// (A folder made case-sensitive for Linux tools is the exception; nothing
// more is done for it.)

#include <windows.h>

#include <climits>
#include <string>

#include "host_services.h"

namespace qwk::platform {

namespace {

std::wstring toWide(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  int size = static_cast<int>(text.size());
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(const wchar_t* wide) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminating zero
  return text;
}

bool sameButForAsciiCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// The entry the system finds for the name; nothing is searched for a name
// the system would read as a pattern, or when the entry found answers to
// the name only by its short (8.3) alias.
NameMatches HostFileSystem::entriesNamed(const std::string& name) {
  if (name.empty() || directoryPath_.empty() || name.find_first_of("*?/\\:") != std::string::npos)
    return {};
  const std::string& folder = directoryPath_;
  const bool separated = folder.back() == '\\' || folder.back() == '/';
  const std::wstring path = toWide(separated ? folder + name : folder + '\\' + name);
  if (path.empty()) return {};
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {};
  ::FindClose(search);
  std::string found = toUtf8(entry.cFileName);
  if (!sameButForAsciiCase(found, name)) return {};
  NameMatches matches;
  matches.searched = true;
  matches.entries.push_back(std::move(found));
  return matches;
}

}  // namespace qwk::platform
