/*
 * Runs the numbering pass over the image's files and gathers what the report needs. The highest
 * and first numbers are read before the pass, which changes numbers through the same host; its
 * callback then collects the numbers given and how far each identifier was reached. An overflow
 * ends the pass, and the members it left are then counted.
 */
#include "listed_run.h"

#include <algorithm>

#include "numbering/passes.h"

namespace qwk::listing {

namespace {

using numbering::groupId;

// The members the walk would have come to after stopping at `stopped`:
// those of its identifier after it, then every member of the numbered
// groups after that group's, each group as the run would read it.
std::uint32_t laterMembers(numbering::HostFiles& host, const HostImage& image,
                           const numbering::NumberOverflow& stopped) {
  std::array<bool, 256> later{};
  numbering::DatabaseGroupRecord group{};
  const auto groups = static_cast<std::int64_t>(host.groups().recordCount());
  for (std::int64_t g = stopped.group + 1; g <= groups; ++g)
    if (host.groups().get(g, group) == group.size() && numbering::isNumberedGroup(group))
      later[groupId(group)] = true;
  const auto stop = static_cast<std::size_t>(stopped.database);
  const std::uint8_t stopId = groupId(image.databases[stop - 1]);
  std::uint32_t count = 0;
  for (std::size_t d = 1; d <= image.databases.size(); ++d) {
    const std::uint8_t id = groupId(image.databases[d - 1]);
    // One test per record, so a member of several later groups counts once. With a stop at record
    // 5 and its identifier also on records 3 and 8, only 8 counts, or both when a later numbered
    // group shares the identifier.
    count += d != stop && (later[id] || (id == stopId && d > stop));
  }
  return count;
}

}  // namespace

ListedRun runOver(numbering::HostFiles& host, const HostImage& image, numbering::Mode mode) {
  using numbering::HostFile;
  ListedRun run;
  run.mode = mode;
  host.open(HostFile::groups, image.groupName);
  host.open(HostFile::databases, image.databaseName);
  run.highest = numbering::findHighestNumber(host.databases());
  for (std::size_t d = 0; d < image.databases.size() && run.highest > 1 && run.highestRecord == 0;
       ++d)
    if (numbering::qwkNumber(image.databases[d]) == run.highest)
      run.highestRecord = static_cast<std::uint32_t>(d + 1);
  run.firstNumber = run.nextNumber = numbering::firstNumber(mode, host.databases());
  try {
    numbering::runPass(mode, host, [&](const numbering::NumberingOutcome& outcome) {
      const auto record = static_cast<std::uint32_t>(outcome.record);
      std::uint32_t& last = run.lastReached[groupId(image.databases[record - 1])];
      // A later turn of the same identifier starts again from its first record, so the mark must
      // not fall: reaching 9, then stopping near 4, leaves 9.
      last = std::max(last, record);
      if (outcome.kind != numbering::NumberingOutcome::Kind::numbered) return;
      if (run.given.empty()) run.firstNumber = outcome.number;
      run.given.push_back({record, outcome.number});
      run.nextNumber = std::int64_t{outcome.number} + 1;
    });
  } catch (const numbering::NumberOverflow& stopped) {
    run.stop = ListedRun::Stop{static_cast<std::uint32_t>(stopped.database), stopped.needed,
                               laterMembers(host, image, stopped)};
    run.nextNumber = stopped.needed;
  }
  // The report walks this list once alongside the records, so it must be in record order.
  // Stability keeps a record's first number in front and its last at the back.
  std::stable_sort(run.given.begin(), run.given.end(),
                   [](const auto& a, const auto& b) { return a.record < b.record; });
  return run;
}

}  // namespace qwk::listing
