#include <windows.h>

#include "platform/arguments.h"

namespace qwk::platform {

namespace {

// One argument from the ANSI code page to UTF-8; as it is when it cannot be
// converted.
std::string utf8FromAnsi(const std::string& text) {
  if (text.empty()) return text;
  const int size = static_cast<int>(text.size());
  int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return text;
  std::wstring characters(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, characters.data(), wide);
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, characters.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, characters.data(), wide, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8FromAnsi(argv[i]));
  return arguments;
}

}  // namespace qwk::platform
