#pragma once
// What a numbering pass does to one database in the turn of one group: the
// one rule both passes follow, and by which the listing forecasts them.

#include <cstdint>

#include "numbering/host_records.h"

namespace qwk::numbering {

enum class Mode {
  assignMissing,  // the default run: keep every number above 0, number the rest
  renumberAll,    // /N: number every member from 1
};

struct Fate {
  enum class Kind {
    leaveAlone,  // not a member of this group: nothing shown, nothing written
    keep,        // shown as kept, nothing written
    number,      // given `number` (which may not fit: the pass then stops)
    zero,        // set to 0: a member of the zero group
  };
  Kind kind = Kind::leaveAlone;
  std::int64_t number = 0;  // for number: the next number of the pass
  friend bool operator==(const Fate&, const Fate&) = default;
};

// The fate of `database`, as it stands when the walk reaches it, in the turn
// of `group`, with `nextNumber` the number the pass would hand out next.
Fate memberFate(Mode mode, const DatabaseGroupRecord& group, const DatabaseRecord& database,
                std::int64_t nextNumber);

}  // namespace qwk::numbering
