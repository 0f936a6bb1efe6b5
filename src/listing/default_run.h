#pragma once
// What a default run (no /N) would do to each database of a host image,
// worked out in memory by the rules of numbering::assignMissing.

#include <cstdint>
#include <optional>
#include <vector>

#include "host_image.h"

namespace qwk::listing {

enum class Action {
  leaveAlone,  // in no numbered group: the run never touches it
  keep,        // a member with a number above 0
  number,      // a member without one: given `number`
  setToZero,   // a member of the zero group
  overflow,    // the member the run stops at: it needs a number above 32767
  notReached,  // a member the run would have come to after stopping
};

struct DatabaseOutcome {
  Action action = Action::leaveAlone;
  std::int64_t number = 0;  // given (number) or needed (overflow)
};

struct RunPreview {
  std::vector<DatabaseOutcome> databases;  // by record, the first at index 0
  // The highest number in use, or nothing when none is above 1 (the run then
  // starts from 2 all the same).
  std::optional<std::int16_t> highest;
  std::uint32_t highestRecord = 0;  // the first record holding it, from 1
  std::int64_t firstNumber = 2;     // the first number the run would hand out
  std::int64_t nextNumber = 2;      // the one after the last it would hand out
  std::optional<std::uint32_t> overflowRecord;  // from 1
};

RunPreview previewDefaultRun(const HostImage& host);

}  // namespace qwk::listing
