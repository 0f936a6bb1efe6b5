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

// What a run leaves in a member record it reached, against the number the
// record held when the run first came to it; each record counts once,
// however many turns reached it. A run's closing counts, wherever they are
// told, are these (docs/qwkassign.1, DESCRIPTION).
enum class Result {
  numbered,  // left holding a number above or below 0 that it did not hold
  kept,      // left holding the number it held, other than 0
  zeroed,    // left holding 0: a member of the zero group
};

constexpr Result resultOf(std::int16_t held, std::int16_t left) {
  if (left == 0) return Result::zeroed;
  return left == held ? Result::kept : Result::numbered;
}

}  // namespace qwk::numbering
