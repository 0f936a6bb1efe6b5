#include "default_run.h"

#include <array>
#include <limits>

namespace qwk::listing {

using numbering::Fate;
using numbering::groupId;
using numbering::qwkNumber;

RunPreview forecastRun(const HostImage& host, numbering::Mode mode) {
  RunPreview preview;
  preview.mode = mode;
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

  // The run walks the databases again in the turn of every numbered group,
  // each record as the turns before have left it. With the databases indexed
  // by identifier, a turn takes one step per member.
  std::vector<numbering::DatabaseRecord> records = host.databases;
  std::int64_t next = mode == numbering::Mode::renumberAll ? 1 : std::int64_t{highest} + 1;
  preview.firstNumber = next;
  bool stopped = false;
  std::vector<bool> later(records.size());  // met by the walk after it stopped
  for (const auto& group : host.groups) {
    if (!numbering::isNumberedGroup(group)) continue;
    for (std::uint32_t d : membersById[groupId(group)]) {
      DatabaseOutcome& outcome = preview.databases[d];
      if (stopped) {
        // What an earlier turn did stays done.
        if (outcome.action == Action::leaveAlone) outcome.action = Action::notReached;
        if (!later[d] && outcome.action != Action::overflow) {
          later[d] = true;
          ++preview.laterMembers;
        }
        continue;
      }
      const Fate fate = numbering::memberFate(mode, group, records[d], next);
      switch (fate.kind) {
        case Fate::Kind::leaveAlone: break;
        case Fate::Kind::keep:
          // A number given in an earlier turn is what the record then keeps.
          if (outcome.action == Action::leaveAlone) outcome.action = Action::keep;
          break;
        case Fate::Kind::zero:
          outcome.action = Action::setToZero;
          numbering::setQwkNumber(records[d], 0);
          break;
        case Fate::Kind::number:
          if (fate.number > std::numeric_limits<std::int16_t>::max()) {
            outcome.action = Action::overflow;
            outcome.needed = fate.number;
            preview.overflowRecord = d + 1;
            stopped = true;
            break;
          }
          outcome.action = Action::number;
          if (outcome.turns++ == 0) outcome.firstNumber = fate.number;
          outcome.number = fate.number;
          numbering::setQwkNumber(records[d], static_cast<std::int16_t>(fate.number));
          next = fate.number + 1;
          break;
      }
    }
  }
  preview.nextNumber = next;
  preview.after.reserve(records.size());
  for (const auto& record : records) preview.after.push_back(qwkNumber(record));
  return preview;
}

}  // namespace qwk::listing
