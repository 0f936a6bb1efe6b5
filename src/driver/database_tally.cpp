/*
 * Keeps running counts of records by their latest state, moving a record from one count to another
 * when a later outcome changes it.
 */
#include "database_tally.h"

namespace qwk::driver {

void DatabaseTally::note(const numbering::NumberingOutcome& outcome) {
  using Kind = numbering::NumberingOutcome::Kind;
  const std::int64_t record = outcome.record;
  Page& page = pages_[record / static_cast<std::int64_t>(kPage)];
  const auto at = static_cast<std::size_t>(record % static_cast<std::int64_t>(kPage));
  std::uint8_t& seen = page.state[at];
  std::uint8_t state = kZeroed;
  if (outcome.kind != Kind::zeroed) {
    if (!page.original) page.original = std::make_unique<std::array<std::int16_t, kPage>>();
    if ((seen & kOriginalKnown) == 0) {
      (*page.original)[at] = outcome.before;
      seen |= kOriginalKnown;
    }
    const std::int16_t after = outcome.kind == Kind::numbered ? outcome.number : outcome.before;
    // Compared with the first number remembered, not this outcome's own: 5 to 9, then 9 to 5, ends
    // as kept.
    state = after == (*page.original)[at] ? kKept : kNumbered;
  }
  // A record's first visit takes one from kUnseen, which drops below zero and has no accessor.
  --counts_[seen & ~kOriginalKnown];
  ++counts_[state];
  seen = static_cast<std::uint8_t>((seen & kOriginalKnown) | state);
}

}  // namespace qwk::driver
