// The standard streams on Windows. A process started without a standard
// handle (a service, a launcher that gives none) gets the null device in its
// place, so the program's writes and reads meet a harmless stream.

#include <windows.h>

#include "platform/streams.h"
#include "system-win32.h"

namespace qwk::platform {

bool protectStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE handle = ::GetStdHandle(stream);
    if (usable(handle)) continue;
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null == INVALID_HANDLE_VALUE) return false;
    if (!::SetStdHandle(stream, null)) {
      ::CloseHandle(null);
      return false;
    }
  }
  return true;
}

// A stream opened for writing only may not be asked for its attributes: a
// handle of its own that may read them is opened on the same file.
std::optional<FileIdentity> standardStreamIdentity(StandardStream stream) {
  HANDLE handle = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!usable(handle) || ::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  if (!known) {
    HANDLE reading = ::ReOpenFile(handle, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (!usable(reading)) return std::nullopt;
    known = ::GetFileInformationByHandle(reading, &information) != 0;
    ::CloseHandle(reading);
  }
  if (!known) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

namespace {

// A failed write is ignored: there is nowhere left to tell of it.
void writeStream(DWORD stream, std::string_view text) {
  HANDLE handle = ::GetStdHandle(stream);
  if (usable(handle)) writeAll(handle, text);
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeStream(STD_OUTPUT_HANDLE, text); }
void writeStandardError(std::string_view text) { writeStream(STD_ERROR_HANDLE, text); }

}  // namespace qwk::platform
