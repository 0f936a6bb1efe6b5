#pragma once
// What the POSIX services share, private to the platform.

#include <cerrno>

namespace qwk::platform {

// Makes a system call again for as long as a signal cuts it short (-1 with
// EINTR) and gives its last result: a signal the run handles (a change of
// size, a stop and continue) is no failure of the call. Async-signal-safe.
template <typename Call>
auto retryOnInterrupt(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

}  // namespace qwk::platform
