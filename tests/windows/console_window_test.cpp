// Whether a person can see the console, for the key wait, by the window the
// system reports for it. Wine gives a console a window only on a Unix
// terminal, and never a visible one, so the windows of Windows itself are
// the test's: the test program's imports of the three system functions
// answer as Windows would, and the platform's own code decides.

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

#include "platform/platform.h"
#include "windows/import_hook.h"

namespace qwk {
namespace {

// The window the system reports while a case runs.
struct ReportedWindow {
  bool exists = false;
  bool visible = false;
  const wchar_t* kind = L"";
};
ReportedWindow reported;

HWND reportedHandle() { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7e57)); }

HWND WINAPI consoleWindow() { return reported.exists ? reportedHandle() : nullptr; }

BOOL WINAPI windowVisible(HWND window) { return window == reportedHandle() && reported.visible; }

int WINAPI className(HWND window, LPWSTR name, int size) {
  if (window != reportedHandle() || size <= 0) return 0;
  std::wcsncpy(name, reported.kind, static_cast<std::size_t>(size - 1));
  name[size - 1] = L'\0';
  return static_cast<int>(std::wcslen(name));
}

TEST(ConsoleWindow, APersonCanSeeAVisibleWindowOrTheTerminalAHiddenOneStandsFor) {
  test::ImportHook window("kernel32.dll", "GetConsoleWindow", &consoleWindow);
  test::ImportHook visible("user32.dll", "IsWindowVisible", &windowVisible);
  test::ImportHook kind("user32.dll", "GetClassNameW", &className);
  struct Case {
    const char* what;
    ReportedWindow window;
    bool seen;
  } cases[] = {
      {"no window: started with CREATE_NO_WINDOW", {false, false, L""}, false},
      {"the console's own window, hidden: started with SW_HIDE",
       {true, false, L"ConsoleWindowClass"},
       false},
      {"the console's own window, shown", {true, true, L"ConsoleWindowClass"}, true},
      {"a pseudoconsole's window, hidden: a terminal such as ssh's shows it",
       {true, false, L"PseudoConsoleWindow"},
       true},
      {"a pseudoconsole's window, shown as its terminal is",
       {true, true, L"PseudoConsoleWindow"},
       true},
      {"wine's window of a console on a Unix terminal", {true, false, L"WineConsoleClass"}, true},
  };
  std::unique_ptr<platform::Platform> host = platform::makeHostPlatform();
  for (const Case& c : cases) {
    reported = c.window;
    EXPECT_EQ(host->terminal().consoleSeen(), c.seen) << c.what;
  }
  reported = {};
}

}  // namespace
}  // namespace qwk
