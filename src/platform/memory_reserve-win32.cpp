// The memory reserve on Windows: committed at start, before the program
// asks for anything else, and released when memory runs out, which gives its
// room back to a job's memory limit.

#include <windows.h>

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
  if (reserve != nullptr) ::VirtualFree(reserve, 0, MEM_RELEASE);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool keepMemoryReserve() {
  void* committed = ::VirtualAlloc(nullptr, kReserveSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (committed == nullptr) return false;
  reserve = committed;
  std::set_new_handler(giveBackReserve);
  return true;
}

bool memoryReserveGivenBack() { return reserve == nullptr; }

}  // namespace qwk::platform
