// The standard streams on Windows. A process started without a standard
// handle (a service, a launcher that gives none) gets the null device in its
// place, so the program's writes and reads meet a harmless stream.

#include <windows.h>

#include <algorithm>

#include "platform/streams.h"
#include "system-win32.h"

namespace qwk::platform {

bool protectStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE handle = ::GetStdHandle(stream);
    if (usable(handle)) continue;
    HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  HANDLE handle =
      ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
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

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 text to a console, in UTF-16, which the console shows whatever its
// code page; in pieces that end between characters, so that no memory is
// needed.
void writeConsoleText(HANDLE console, std::string_view text) {
  constexpr std::size_t kPiece = 1024;  // bytes of UTF-8, never more UTF-16 units
  wchar_t wide[kPiece];
  while (!text.empty()) {
    std::size_t take = std::min(text.size(), kPiece);
    std::size_t boundary = take;
    while (boundary < text.size() && boundary > 0 &&
           (static_cast<unsigned char>(text[boundary]) & 0xC0) == 0x80)
      --boundary;
    if (boundary > 0) take = boundary;
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), wide,
                                       static_cast<int>(kPiece));
    for (int done = 0; done < length;) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, wide + done, static_cast<DWORD>(length - done), &written,
                           nullptr) ||
          written == 0)
        return;
      done += static_cast<int>(written);
    }
    text.remove_prefix(take);
  }
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeStream(STD_OUTPUT_HANDLE, text); }
// The program's lines are UTF-8 with LF line ends: to a console they go as
// the characters they are, elsewhere as UTF-8 with CR LF line ends.
void writeStandardError(std::string_view text) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!usable(handle)) return;
  if (isConsole(handle)) {
    writeConsoleText(handle, text);
  } else {
    bool afterCr = false;
    writeCrLf(handle, text, afterCr);
  }
}

}  // namespace qwk::platform
