#pragma once
// DOS itself for tests: a list of DOS command lines run in DOSBox (the
// `dosbox` on the PATH), headless — no display, no sound — with host
// folders mounted as drives, bounded by a timeout. Its settings and
// anything it keeps of its own stay in a temporary directory; it never
// reads or writes the user's own configuration.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qwk::test {

struct DosDrive {
  char letter;                   // C to X
  std::filesystem::path folder;  // the host folder it shows
};

struct DosRun {
  // DOS ran its first command: the emulator works on this machine. When
  // false, `report` says why (not installed, no video device, ...).
  bool started = false;
  // DOS got through the last command and the emulator exited in time.
  bool finished = false;
  std::string report;  // when either is false: what happened, with the emulator's own output
};

// Mounts the drives (the first one current) and runs `commands` one by one,
// then leaves. DOS goes on after a command that fails, as a batch file
// does: the caller checks what the commands were to leave. `meanwhile` is
// called once the emulator has started, while DOS runs, for what the host
// does beside it; it must return, for the emulator to be waited for.
DosRun runDos(const std::vector<DosDrive>& drives, const std::vector<std::string>& commands,
              std::chrono::seconds timeout = std::chrono::seconds(60),
              const std::function<void()>& meanwhile = {});

// The names in a `DIR /B` listing, in its order.
std::vector<std::string> dirNames(const std::string& listing);

}  // namespace qwk::test
