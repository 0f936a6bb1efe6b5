#pragma once
// The services of the system the program is built for, each by one name.

#ifdef _WIN32
#include "platform/clock-win32.h"
#include "platform/files-win32.h"
#include "platform/terminal-win32.h"
#else
#include "platform/clock-posix.h"
#include "platform/files-posix.h"
#include "platform/terminal-posix.h"
#endif

namespace qwk::platform {

#ifdef _WIN32
using HostFileSystem = Win32FileSystem;
using HostTerminal = Win32Terminal;
using HostClock = Win32Clock;
using HostRunSettings = Win32RunSettings;
#else
using HostFileSystem = PosixFileSystem;
using HostTerminal = PosixTerminal;
using HostClock = PosixClock;
using HostRunSettings = PosixRunSettings;
#endif

}  // namespace qwk::platform
