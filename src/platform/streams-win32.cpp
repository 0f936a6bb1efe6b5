// The standard streams on Windows. A process started without a standard
// handle (a service, a launcher that gives none) gets the null device in its
// place, so the program's writes and reads meet a harmless stream.

#include <windows.h>

#include "platform/streams.h"

namespace qwk::platform {

bool protectStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    HANDLE handle = ::GetStdHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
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

namespace {

void writeAll(DWORD stream, std::string_view text) {
  HANDLE handle = ::GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    DWORD size = text.size() > 65536 ? 65536 : static_cast<DWORD>(text.size());
    if (!::WriteFile(handle, text.data(), size, &written, nullptr)) return;
    // A pipe in the no-wait mode takes nothing while it is full: wait.
    if (written == 0) ::Sleep(10);
    text.remove_prefix(written);
  }
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeAll(STD_OUTPUT_HANDLE, text); }
void writeStandardError(std::string_view text) { writeAll(STD_ERROR_HANDLE, text); }

}  // namespace qwk::platform
