// A preloaded library (LD_PRELOAD) that makes chosen memory requests of a
// process fail as they do when memory has run out: malloc, calloc, realloc
// and the aligned forms give a null pointer with ENOMEM, so that operator
// new finds no memory too. Which ones fail is read from the environment:
//
//   QWK_FAIL_ALLOCATIONS=FIRST        every request from the FIRST-th on
//   QWK_FAIL_ALLOCATIONS=FIRST,COUNT  COUNT requests from the FIRST-th on
//
// or up to four of these joined by '+' ("1,1+20": the first request, and
// every one from the 20th on), counting every request of the process from
// 1, the C library's and the loader's included. With QWK_COUNT_ALLOCATIONS=PATH the number of requests
// made is written into PATH when the process exits, which tells how far a
// sweep over FIRST has to go.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// glibc's own allocator under the names it exports for exactly this use.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Requests that fail: from `first` on, `count` of them (0: every one).
struct Refusals {
  unsigned long first = 0;
  unsigned long count = 0;
};

struct Schedule {
  Refusals runs[4];
  int size = 0;
};

// Read on the first request; getenv itself asks for no memory.
const Schedule& schedule() {
  static Schedule read;
  static bool done = false;
  if (!done) {
    done = true;
    const char* text = std::getenv("QWK_FAIL_ALLOCATIONS");
    while (text != nullptr && *text != '\0' && read.size < 4) {
      char* end = nullptr;
      Refusals& run = read.runs[read.size++];
      run.first = std::strtoul(text, &end, 10);
      if (*end == ',') run.count = std::strtoul(end + 1, &end, 10);
      text = *end == '+' ? end + 1 : nullptr;
    }
  }
  return read;
}

// The process has one thread; the library needs nothing of the C++ one.
unsigned long requests = 0;

// Whether this request is one of those that fail.
bool failsNow() {
  const unsigned long number = ++requests;
  const Schedule& plan = schedule();
  for (int i = 0; i < plan.size; ++i) {
    const Refusals& run = plan.runs[i];
    if (run.first != 0 && number >= run.first && (run.count == 0 || number < run.first + run.count)) {
      errno = ENOMEM;
      return true;
    }
  }
  return false;
}

// The count for the sweep, written without asking for memory.
__attribute__((destructor)) void writeCount() {
  const char* path = std::getenv("QWK_COUNT_ALLOCATIONS");
  if (path == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%lu\n", requests);
  if (length > 0) (void)!::write(fd, text, static_cast<std::size_t>(length));
  ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return failsNow() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return failsNow() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  return failsNow() ? nullptr : __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (failsNow()) return ENOMEM;
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) return ENOMEM;
  *result = memory;
  return 0;
}

}  // extern "C"
