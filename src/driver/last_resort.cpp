#include "last_resort.h"

#include <cstdlib>
#include <exception>

#include "failure/fatal.h"
#include "platform/memory_reserve.h"

namespace qwk::driver {

namespace {

// What the terminate handler needs, which as a plain function it can find
// nowhere else.
LastResort ending = nullptr;
void* endingContext = nullptr;
std::terminate_handler libraryHandler = nullptr;

[[noreturn]] void terminateForWantOfMemory() {
  // An exception in flight while memory never ran short: a fault of
  // another kind, which the library's own handler tells of.
  if (std::current_exception() != nullptr && !platform::memoryReserveGivenBack()) {
    if (libraryHandler != nullptr) libraryHandler();
    std::abort();
  }
  // Once: should the ending itself come back here, the program just ends.
  const LastResort last = ending;
  ending = nullptr;
  if (last != nullptr) last(endingContext);
  std::_Exit(failure::kOutOfMemory);
}

}  // namespace

void keepLastResort() { libraryHandler = std::set_terminate(terminateForWantOfMemory); }

LastResortScope::LastResortScope(LastResort last, void* context)
    : before_(ending), beforeContext_(endingContext) {
  ending = last;
  endingContext = context;
}

LastResortScope::~LastResortScope() {
  ending = before_;
  endingContext = beforeContext_;
}

}  // namespace qwk::driver
