#pragma once
// What the Windows console, its display and the run settings share, private
// to the platform.

#include <windows.h>

#include <memory>

#include "platform/display.h"
#include "host_services.h"
#include "system-win32.h"

namespace qwk::platform {

struct ConsoleSize {
  COORD buffer{};
  SMALL_RECT window{};
  bool changed = false;
};

struct HostTerminal::State {
  HANDLE stdoutHandle = nullptr;
  HANDLE stdinHandle = nullptr;
  bool stdoutConsole = false;
  bool stdinConsole = false;
  DWORD stdoutError = ERROR_SUCCESS;  // the first failed write to standard output
  bool textAfterCr = false;           // the last text written ended in a CR

  HANDLE display = INVALID_HANDLE_VALUE;
  bool ownsDisplay = false;
  // The console's size as the display last took it; `changed` is set when
  // the key wait finds it changed, and the display then takes its window
  // afresh and is drawn whole.
  ConsoleSize size;
  // What the run settings put back.
  CONSOLE_CURSOR_INFO foundCursor{kDefaultCursorSize, TRUE};
  WORD foundAttributes = kPlainAttribute;
};

// The display in the screen buffer of `console`, a console output handle
// (display-win32.cpp); nothing when it is not one. It keeps `size` as it
// takes the window.
std::unique_ptr<Display> openConsoleDisplay(HANDLE console, ConsoleSize& size);

}  // namespace qwk::platform
