#include <windows.h>

#include <cwchar>

#include "platform/arguments.h"

namespace qwk::platform {

namespace {

// One argument from UTF-16 to UTF-8. The conversion to UTF-8 has no best
// fit: every character other than ASCII becomes bytes above 127, and an
// unpaired surrogate U+FFFD.
std::string utf8FromWide(const wchar_t* text) {
  const int size = static_cast<int>(std::wcslen(text));
  if (size == 0) return {};
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::vector<std::string> programArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8FromWide(argv[i]));
  return arguments;
}

}  // namespace qwk::platform
