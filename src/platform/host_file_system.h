#pragma once
// The file services of the system the program is built for, by one name.

#ifdef _WIN32
#include "platform/files-win32.h"
#else
#include "platform/files-posix.h"
#endif

namespace qwk::platform {

#ifdef _WIN32
using HostFileSystem = Win32FileSystem;
#else
using HostFileSystem = PosixFileSystem;
#endif

}  // namespace qwk::platform
