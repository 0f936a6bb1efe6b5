#pragma once
// Another program's handle on a file, with the access and share mode it
// asks for, closed at the end of the scope.

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "support/host_files.h"

namespace qwk::test {

class Held {
 public:
  Held(const std::filesystem::path& path, DWORD access, DWORD shareMode)
      : handle_(::CreateFileW(path.c_str(), access, shareMode, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (valid()) ::CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Reads `length` bytes at `offset` through this handle.
  Bytes read(std::uint64_t offset, std::size_t length) const {
    Bytes bytes(length);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (length > 0 && !::ReadFile(handle_, bytes.data(), static_cast<DWORD>(length), &count, &at))
      count = 0;
    bytes.resize(count);
    return bytes;
  }
  // The whole file, through this handle.
  Bytes readAll() const {
    LARGE_INTEGER size{};
    ::GetFileSizeEx(handle_, &size);
    return read(0, static_cast<std::size_t>(size.QuadPart));
  }

 private:
  HANDLE handle_;
};

}  // namespace qwk::test
