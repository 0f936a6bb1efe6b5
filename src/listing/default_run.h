#pragma once
// What a run would do to each database of a host image, worked out in
// memory: the walk of numbering's passes, each member's fate decided by
// numbering's own rule.

#include <cstdint>
#include <optional>
#include <vector>

#include "host_image.h"
#include "numbering/fate.h"

namespace qwk::listing {

enum class Action {
  leaveAlone,  // in no numbered group: the run never touches it
  keep,        // a member with a number above 0 (default run)
  number,      // given a number, in one turn or more
  setToZero,   // a member of the zero group
  overflow,    // the member the run stops at: it needs a number above 32767
  notReached,  // a member the run would have come to after stopping
};

struct DatabaseOutcome {
  Action action = Action::leaveAlone;
  std::int64_t number = 0;       // the number given in its last turn (number, overflow)
  std::int64_t firstNumber = 0;  // the number given in its first turn
  std::uint32_t turns = 0;       // how many turns gave it a number
  std::int64_t needed = 0;       // overflow: the number it needs
};

struct RunPreview {
  numbering::Mode mode = numbering::Mode::assignMissing;
  std::vector<DatabaseOutcome> databases;  // by record, the first at index 0
  std::vector<std::int16_t> after;         // each record's number as the run leaves it
  // The highest number in use, or nothing when none is above 1 (a default
  // run then starts from 2 all the same).
  std::optional<std::int16_t> highest;
  std::uint32_t highestRecord = 0;  // the first record holding it, from 1
  std::int64_t firstNumber = 2;     // the first number the run would hand out
  std::int64_t nextNumber = 2;      // the one after the last it would hand out
  std::optional<std::uint32_t> overflowRecord;  // from 1
  // The members the walk would still have come to after the overflow, each
  // counted once: the run leaves them as they are then.
  std::uint32_t laterMembers = 0;
};

RunPreview forecastRun(const HostImage& host, numbering::Mode mode);

}  // namespace qwk::listing
