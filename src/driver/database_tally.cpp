/*
 * Files each outcome under its record number and moves that record from its previous count to the
 * one its latest outcome calls for, so a record noted in several turns counts once.
 */
#include "database_tally.h"

namespace qwk::driver {

void DatabaseTally::note(const numbering::NumberingOutcome& outcome) {
  using Kind = numbering::NumberingOutcome::Kind;
  const std::int64_t record = outcome.record;
  // Record 5000 falls in page 1 at slot 904; a page is created, all unseen, when the first of its
  // records is noted.
  Page& page = pages_[record / static_cast<std::int64_t>(kPage)];
  const auto at = static_cast<std::size_t>(record % static_cast<std::int64_t>(kPage));
  std::uint8_t& seen = page.state[at];
  const std::int16_t left = outcome.kind == Kind::numbered ? outcome.number
                            : outcome.kind == Kind::zeroed ? std::int16_t{0}
                                                           : outcome.before;
  // A record left holding 0 is set to 0 whatever it held: its number
  // before is kept only where it decides.
  std::int16_t held = 0;
  if (left != 0) {
    if (!page.original) page.original = std::make_unique<std::array<std::int16_t, kPage>>();
    if ((seen & kOriginalKnown) == 0) {
      (*page.original)[at] = outcome.before;
      seen |= kOriginalKnown;
    }
    held = (*page.original)[at];
  }
  static_assert(kNumbered + static_cast<int>(numbering::Result::kept) == kKept &&
                kNumbered + static_cast<int>(numbering::Result::zeroed) == kZeroed);
  const auto state = static_cast<std::uint8_t>(
      kNumbered + static_cast<std::uint8_t>(numbering::resultOf(held, left)));
  // A first note takes one from the unseen count, which so runs below zero; no accessor reads it.
  // The flag bit is masked off to keep the index within the counts.
  --counts_[seen & ~kOriginalKnown];
  ++counts_[state];
  seen = static_cast<std::uint8_t>((seen & kOriginalKnown) | state);
}

}  // namespace qwk::driver
