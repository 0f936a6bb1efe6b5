/*
 * Tests run in a fixed order, membership, zero group, then mode, so a zero-group member goes to 0
 * even when it already holds a number.
 */
#include "numbering/fate.h"

namespace qwk::numbering {

Fate memberFate(Mode mode, const DatabaseGroupRecord& group, const DatabaseRecord& database,
                std::int64_t nextNumber) {
  if (!isNumberedGroup(group) || !isMemberDatabase(database, group)) return {};
  if (isZeroGroup(group)) return {Fate::Kind::zero, 0};
  if (mode == Mode::assignMissing && qwkNumber(database) > 0) return {Fate::Kind::keep, 0};
  return {Fate::Kind::number, nextNumber};
}

}  // namespace qwk::numbering
