#pragma once
// The last resort when memory runs out where the C++ library cannot even
// throw the failure: with no room for the exception (its own reserve for
// exceptions is missing when memory was refused before the program began)
// it ends the program (std::terminate), by SIGABRT. Instead, the ending in
// place writes what it can without asking for memory, and the program
// exits with error 7. Any other reason to terminate, memory never having
// run short, keeps the library's own handler.

namespace qwk::driver {

using LastResort = void (*)(void* context);

// Puts the handler in place: once, once the memory reserve is kept.
void keepLastResort();

// `ending`, called with `context`, is the last resort for as long as this
// lives; the one before it comes back after it.
class LastResortScope {
 public:
  LastResortScope(LastResort ending, void* context);
  ~LastResortScope();
  LastResortScope(const LastResortScope&) = delete;
  LastResortScope& operator=(const LastResortScope&) = delete;

 private:
  LastResort before_;
  void* beforeContext_;
};

}  // namespace qwk::driver
