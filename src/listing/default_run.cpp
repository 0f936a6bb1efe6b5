#include "default_run.h"

#include <array>
#include <limits>

namespace qwk::listing {

using numbering::groupId;
using numbering::qwkNumber;

RunPreview previewDefaultRun(const HostImage& host) {
  RunPreview preview;
  preview.databases.resize(host.databases.size());

  std::int16_t highest = 1;
  std::array<std::vector<std::uint32_t>, 256> membersById;
  for (std::uint32_t d = 0; d < host.databases.size(); ++d) {
    const auto& database = host.databases[d];
    if (qwkNumber(database) > highest) {
      highest = qwkNumber(database);
      preview.highest = highest;
      preview.highestRecord = d + 1;
    }
    membersById[groupId(database)].push_back(d);
  }

  // The run walks the databases again for each numbered group. A later
  // group with an identifier already walked changes nothing: by then its
  // members all hold a number above 0, or 0 in the zero group. So each
  // database is decided once, in the turn of the first numbered group of its
  // identifier, and with the members indexed by identifier the whole walk
  // takes one step per database.
  std::int64_t next = std::int64_t{highest} + 1;
  preview.firstNumber = next;
  bool stopped = false;
  std::array<bool, 256> walked{};
  for (const auto& group : host.groups) {
    if (!numbering::isNumberedGroup(group) || walked[groupId(group)]) continue;
    walked[groupId(group)] = true;
    for (std::uint32_t d : membersById[groupId(group)]) {
      DatabaseOutcome& outcome = preview.databases[d];
      if (stopped) {
        outcome.action = Action::notReached;
      } else if (numbering::isZeroGroup(group)) {
        outcome.action = Action::setToZero;
      } else if (qwkNumber(host.databases[d]) > 0) {
        outcome.action = Action::keep;
      } else if (next > std::numeric_limits<std::int16_t>::max()) {
        outcome = {Action::overflow, next};
        preview.overflowRecord = d + 1;
        stopped = true;
      } else {
        outcome = {Action::number, next++};
      }
    }
  }
  preview.nextNumber = next;
  return preview;
}

}  // namespace qwk::listing
