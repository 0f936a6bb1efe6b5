#pragma once
// What the POSIX services share, private to the platform.

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

// Writes all of `data`, waiting as long as it takes when the descriptor was
// left non-blocking, and gives 0; or the errno of a failure that is not a
// wait (the rest of `data` is then dropped). Async-signal-safe.
inline int writeAll(int fd, const char* data, std::size_t size) {
  bool refusedAfterWait = false;
  while (size > 0) {
    ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      refusedAfterWait = false;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal whose output is suspended can say it has room and still
      // refuse: pause between such tries rather than spin.
      if (refusedAfterWait) {
        timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
      }
      // However long the reader takes. A signal (a change of size, say)
      // ends the wait early: wait again.
      pollfd ready{fd, POLLOUT, 0};
      if (retryOnInterrupt([&] { return ::poll(&ready, 1, -1); }) < 0) return errno;
      refusedAfterWait = true;
    } else {
      // Nothing taken and no reason given: the device is full.
      return written < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

}  // namespace qwk::platform
