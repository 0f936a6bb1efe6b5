#pragma once
// The program's arguments, as text in UTF-8 (arguments-posix.cpp,
// arguments-win32.cpp).

#include <string>
#include <vector>

namespace qwk::platform {

// A character of the arguments as the system hands them to the entry
// point. POSIX systems hand over bytes, as typed. Windows builds start at
// wmain (linked with -municode), where the C runtime hands over the command
// line in UTF-16, split by the same rules as for main: the ANSI arguments
// of main have lost what the code page has no character for (a pasted
// U+2015 becomes '?') or have it best-fitted to another (a fullwidth slash
// and N become "/N").
#ifdef _WIN32
using ArgumentChar = wchar_t;
#else
using ArgumentChar = char;
#endif

// The arguments after the program's name, in UTF-8. On Windows no
// character becomes a byte of ASCII it was not: a DOS command tail's mode
// hangs on ASCII bytes alone.
std::vector<std::string> programArguments(int argc, ArgumentChar** argv);

}  // namespace qwk::platform
