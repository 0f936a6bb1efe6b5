#pragma once
// What a numbering pass did to one member database.

#include <cstdint>
#include <functional>

#include "numbering/host_records.h"

namespace qwk::numbering {

struct NumberingOutcome {
  enum class Kind { zeroed, numbered, kept };
  Kind kind;
  std::int16_t number = 0;  // the number given, for numbered
  DisplayName displayName;
  std::int64_t record = 0;  // the database's record number, from 1
  std::int16_t before = 0;  // its number as the walk found it this time
  friend bool operator==(const NumberingOutcome&, const NumberingOutcome&) = default;
};

// Receives each outcome at the moment it happens.
using ShowOutcome = std::function<void(const NumberingOutcome&)>;
// Receives a numbered outcome just before its number is written, as well.
using AheadOfWrite = std::function<void(const NumberingOutcome&)>;

}  // namespace qwk::numbering
