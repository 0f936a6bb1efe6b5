#pragma once
// The databases of a run counted once each, by what the run leaves them
// with (numbering::resultOf): given a new number, kept as they were, or set
// to 0. A member of groups that share an identifier is shown in each of
// their turns; it is still one database.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "numbering/outcome.h"

namespace qwk::driver {

class DatabaseTally {
 public:
  void note(const numbering::NumberingOutcome& outcome);

  long numbered() const { return counts_[kNumbered]; }
  long kept() const { return counts_[kKept]; }
  long zeroed() const { return counts_[kZeroed]; }

 private:
  // Unseen, or seen and counted as a numbering::Result, in its order.
  enum State : std::uint8_t { kUnseen, kNumbered, kKept, kZeroed, kStates };
  static constexpr std::uint8_t kOriginalKnown = 0x80;  // beside the state
  static constexpr std::size_t kPage = 4096;
  // The records of one stretch of the file. The number each had when the
  // run first came to it is kept only where one is given or kept: a member
  // set to 0 needs none, and most of a large host's members may be.
  struct Page {
    std::array<std::uint8_t, kPage> state{};
    std::unique_ptr<std::array<std::int16_t, kPage>> original;
  };
  std::map<std::int64_t, Page> pages_;
  std::array<long, kStates> counts_{};
};

}  // namespace qwk::driver
