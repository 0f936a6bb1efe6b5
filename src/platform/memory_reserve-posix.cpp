// The memory reserve on POSIX systems: pages mapped when the program starts,
// before it has asked for any memory of its own. They are never touched (so
// they cost no resident memory) and are unmapped when memory runs out, which
// gives their room back to the limits on the address space and on data
// (`ulimit -v`, `ulimit -d`). Mapped, not part of the program's image: under
// a limit too small for an image that large the system cannot even load
// the program, and ends it by a signal before any of it runs.

#include <sys/mman.h>

#include <cstddef>
#include <new>

#include "platform/memory_reserve.h"

namespace qwk::platform {

namespace {

constexpr std::size_t kReserveSize = 256 * 1024;
// The one piece of state the answer to running out needs: the system's
// new-handler is a plain function.
void* reserve = nullptr;

[[noreturn]] void giveBackReserve() {
  // Once only: from now on a failed request throws by itself.
  std::set_new_handler(nullptr);
  if (reserve != nullptr) ::munmap(reserve, kReserveSize);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool keepMemoryReserve() {
  void* mapped =
      ::mmap(nullptr, kReserveSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  reserve = mapped;
  std::set_new_handler(giveBackReserve);
  return true;
}

bool memoryReserveGivenBack() { return reserve == nullptr; }

}  // namespace qwk::platform
