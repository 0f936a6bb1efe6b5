#pragma once
// What the Windows services share, private to the platform.

#include <windows.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qwk::platform {

inline constexpr WORD kPlainAttribute = 0x07;  // light grey on black
inline constexpr DWORD kDefaultCursorSize = 25;

// The system's message for an error code, on one line as the other lines
// on standard error are, in UTF-8 as all the program's text: taken in
// UTF-16, since the ANSI code page it would come in otherwise is neither
// the console's (an OEM code page) nor UTF-8.
inline std::string systemMessage(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                     nullptr, nullptr);
    if (size > 0) {
      message.resize(static_cast<std::size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size,
                            nullptr, nullptr);
    }
  }
  if (text != nullptr) ::LocalFree(text);
  if (message.empty()) message = "system error " + std::to_string(error);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// UTF-8 to UTF-16; nothing for bytes that are not UTF-8.
inline bool widen(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  int size = static_cast<int>(text.size());
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                               length) == length;
}

inline std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = static_cast<int>(wide.size());
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// The current directory's path; empty when it cannot be had. Asked again
// while it grows between the two calls.
inline std::wstring currentDirectoryPath() {
  DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  while (needed > 0) {
    std::wstring buffer(needed, L'\0');
    DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0) break;
    if (length < needed) {
      buffer.resize(length);
      return buffer;
    }
    needed = length;
  }
  return {};
}

// A name relative to the directory held (`directory`), made whole.
inline std::string underDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || isAbsolutePath(name)) return name;
  if (directory.back() == '\\' || directory.back() == '/') return directory + name;
  return directory + '\\' + name;
}

inline bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The cursor of console output `console` as it is now; nothing when it
// cannot be read or its size is out of range.
inline std::optional<CONSOLE_CURSOR_INFO> readCursor(HANDLE console) {
  CONSOLE_CURSOR_INFO cursor{};
  if (::GetConsoleCursorInfo(console, &cursor) && cursor.dwSize >= 1 && cursor.dwSize <= 100)
    return cursor;
  return std::nullopt;
}

// Writes all of `bytes` to `handle`, at most 64 KiB at a time (a console
// refuses larger writes on some systems), and gives ERROR_SUCCESS; or the
// error of the first write that failed (the rest is dropped). A write that
// takes nothing (a pipe in the no-wait mode while it is full) waits for the
// reader, however long that takes.
inline DWORD writeAll(HANDLE handle, std::string_view bytes) {
  constexpr DWORD kLargestWrite = 65536;
  while (!bytes.empty()) {
    DWORD size = bytes.size() > kLargestWrite ? kLargestWrite : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr)) return ::GetLastError();
    if (written == 0) ::Sleep(10);
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// Writes `text` to `handle` as writeAll does, with each line end a CR LF
// as Windows text has it: a LF that does not follow a CR gets one.
// `afterCr` says whether the byte written before was a CR, and is kept up to
// date, so that a CR LF split over two calls stays one. Needs no memory: the
// bytes go out through a small buffer.
inline DWORD writeCrLf(HANDLE handle, std::string_view text, bool& afterCr) {
  char buffer[4096];
  std::size_t used = 0;
  DWORD error = ERROR_SUCCESS;
  auto put = [&](char c) {
    if (used == sizeof buffer) {
      if (error == ERROR_SUCCESS) error = writeAll(handle, std::string_view(buffer, used));
      used = 0;
    }
    buffer[used++] = c;
  };
  for (char c : text) {
    if (c == '\n' && !afterCr) put('\r');
    put(c);
    afterCr = c == '\r';
  }
  if (error == ERROR_SUCCESS) error = writeAll(handle, std::string_view(buffer, used));
  return error;
}

}  // namespace qwk::platform
