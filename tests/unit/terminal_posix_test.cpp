// The POSIX terminal's writes on a pseudo-terminal left non-blocking, as
// another program on the same terminal may leave it: a frame waits for room
// however long that takes and goes out whole, even when the changes of size
// the run listens for interrupt the wait.

#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace qwk::platform {
namespace {

TEST(HostTerminalTest, AFrameGoesOutWholeHoweverLongItWaitsForRoom) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  // Far more than the terminal holds while nobody reads it.
  const std::size_t frameSize = std::size_t{1} << 20;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(slave, STDOUT_FILENO);
    ::close(master);
    ::close(slave);
    ::setenv("TERM", "xterm", 1);
    auto host = makeHostPlatform();
    Terminal& terminal = host->terminal();
    RunSettings& settings = host->settings();
    settings.takeOver();
    bool drawable = terminal.display() != nullptr;
    if (::write(ready[1], &drawable, 1) != 1) ::_exit(2);
    // Standard output is the terminal: the same wait for room as a frame's.
    terminal.writeText(std::string(frameSize, 'x'));
    settings.putBack();
    ::_exit(0);
  }
  ::close(slave);
  ::close(ready[1]);
  bool drawable = false;
  ASSERT_EQ(::read(ready[0], &drawable, 1), 1);
  ASSERT_TRUE(drawable);

  // The terminal fills while the window keeps changing size.
  for (int i = 0; i < 100; ++i) {
    ::kill(child, SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // Then nobody reads for longer than any wait for room would last.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::size_t received = 0;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) received += static_cast<std::size_t>(got);
    else if (!(got < 0 && errno == EINTR)) break;  // the child is gone and everything read
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(received, frameSize);
  ::close(master);
  ::close(ready[0]);
}

}  // namespace
}  // namespace qwk::platform
