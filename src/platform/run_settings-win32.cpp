// The run settings on Windows: Ctrl-C and Ctrl-Break without effect during
// the run, and the console's cursor and colours put back at its end.

#include <windows.h>

#include "platform/run_settings.h"
#include "terminal_state-win32.h"

namespace qwk::platform {

// Nothing beyond the terminal's own state is kept.
struct HostRunSettings::Saved {};

namespace {

// Ctrl-C and Ctrl-Break do nothing during the run; closing the console
// window or logging off still ends it.
BOOL WINAPI ignoreInterrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

HostRunSettings::HostRunSettings(HostTerminal& terminal)
    : terminal_(&terminal), saved_(std::make_unique<Saved>()) {}

HostRunSettings::~HostRunSettings() { putBack(); }

void HostRunSettings::takeOver() {
  if (takenOver_) return;
  ::SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
  takenOver_ = true;
}

void HostRunSettings::putBack() {
  if (!takenOver_) return;
  auto& state = terminal_->state();
  // The console's cursor already stands at the console model's; it shows
  // again as it was found.
  if (usable(state.display)) {
    ::SetConsoleCursorInfo(state.display, &state.foundCursor);
    ::SetConsoleTextAttribute(state.display, state.foundAttributes);
  }
  ::SetConsoleCtrlHandler(ignoreInterrupts, FALSE);
  takenOver_ = false;
}

}  // namespace qwk::platform
