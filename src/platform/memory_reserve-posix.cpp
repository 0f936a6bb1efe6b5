// The memory reserve on POSIX systems: pages of the program's own image,
// there from the moment it is loaded, before the C++ library or the program
// has asked for any memory. They are never touched (so they cost no
// resident memory) and are unmapped when memory runs out, which gives their
// room back to the address-space limit (`ulimit -v`).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/memory_reserve.h"

namespace qwk::platform {

namespace {

constexpr std::size_t kReserveSize = 256 * 1024;
// The one piece of state the answer to running out needs: the system's
// new-handler is a plain function. Zero bytes, so in the image's bss.
alignas(4096) char reserve[kReserveSize];

[[noreturn]] void giveBackReserve() {
  // Once only: from now on a failed request throws by itself.
  std::set_new_handler(nullptr);
  // Only whole pages of the reserve's own, whatever the page size.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(reserve);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + kReserveSize) / page * page;
  if (last > first) ::munmap(reinterpret_cast<void*>(first), last - first);
  throw std::bad_alloc();
}

}  // namespace

void keepMemoryReserve() { std::set_new_handler(giveBackReserve); }

}  // namespace qwk::platform
