#include "journal/undo.h"

#include <algorithm>
#include <optional>
#include <span>

namespace qwk::journal {

namespace {

using numbering::JournalEntry;

// What the run left in a record that now holds `now`, and what the record
// held before: the run's writes to it are a chain, each over the number the
// one before left, unless something else wrote in between. The write that
// left `now` there is the last one of that number; the chain leading to it,
// back to its first write or to one over a number the run did not leave,
// began over the number to put back. Nothing when the run did not leave
// `now` there.
std::optional<std::int16_t> numberBefore(std::span<const JournalEntry> writes, std::int16_t now) {
  std::size_t last = writes.size();
  while (last > 0 && writes[last - 1].written != now) --last;
  if (last == 0) return std::nullopt;
  std::size_t first = last - 1;
  while (first > 0 && writes[first - 1].written == writes[first].held) --first;
  return writes[first].held;
}

}  // namespace

UndoCounts undoRun(recordfile::RecordFile& databases, std::vector<JournalEntry> entries,
                   numbering::WriteJournal* journal, const ShowUndone& show) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const JournalEntry& a, const JournalEntry& b) { return a.record < b.record; });
  UndoCounts counts;
  for (auto start = entries.begin(); start != entries.end();) {
    const auto end = std::find_if(start, entries.end(),
                                  [&](const JournalEntry& e) { return e.record != start->record; });
    const std::span<const JournalEntry> writes(&*start, static_cast<std::size_t>(end - start));
    const std::int64_t record = start->record;
    start = end;

    numbering::DatabaseRecord database{};
    UndoneRecord undone;
    undone.record = record;
    undone.wrote = writes.back().written;
    if (databases.get(record, database) != database.size()) {
      undone.kind = UndoneRecord::Kind::notWhole;
      ++counts.left;
      show(undone);
      continue;
    }
    undone.name = numbering::DisplayName(database);
    undone.now = numbering::qwkNumber(database);
    std::optional<std::int16_t> before = numberBefore(writes, undone.now);
    if (!before) {
      // As before the run (a number the run was about to write and did
      // not, or the board put it back), or the board's own since.
      if (undone.now == writes.front().held) continue;
      undone.kind = UndoneRecord::Kind::changedSince;
      ++counts.left;
      show(undone);
      continue;
    }
    if (*before == undone.now) continue;
    undone.wrote = undone.now;
    undone.before = *before;
    numbering::setQwkNumber(database, *before);
    if (journal) journal->beforeWrite({record, undone.now, *before});
    databases.putField(
        record, numbering::kQwkNumberOffset,
        std::span(database).subspan(numbering::kQwkNumberOffset, numbering::kQwkNumberLength));
    ++counts.putBack;
    show(undone);
  }
  return counts;
}

}  // namespace qwk::journal
