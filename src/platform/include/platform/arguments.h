#pragma once
// The program's arguments, as text in UTF-8 (arguments-posix.cpp,
// arguments-win32.cpp).

#include <string>
#include <vector>

namespace qwk::platform {

// The arguments after the program's name. POSIX systems hand them over as
// typed. Windows hands the C runtime's arguments over in the ANSI code page,
// where a dash pasted from a web page is a byte of that code page's own:
// they are turned into UTF-8, as the options read them. A DOS command
// tail's mode hangs on ASCII bytes alone, which are the same in both.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace qwk::platform
