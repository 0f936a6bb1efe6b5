#include "numbering/passes.h"

#include <limits>
#include <span>
#include <string>

#include "failure/fatal.h"
#include "numbering/fate.h"
#include "numbering/host_records.h"

namespace qwk::numbering {

using recordfile::RecordFile;

namespace {

// Counters are exact integers: no file size can stop them from growing, and
// every record of a file beyond 4 GiB is reached.
using Counter = std::int64_t;

Counter recordLimit(RecordFile& file) { return static_cast<Counter>(file.recordCount()); }

// The number as stored in the 16-bit field; a number that does not fit ends
// the run before anything happens to the database.
std::int16_t storedNumber(Counter number, const RecordFile& file, Counter d) {
  if (number > std::numeric_limits<std::int16_t>::max())
    failure::raiseFatal(failure::kOverflow, file.name() + ": record " + std::to_string(d) +
                                                ": a QWK number above 32767 is needed");
  return static_cast<std::int16_t>(number);
}

// A record the file no longer holds whole: the host has shrunk the file
// since the walk began. It is not a database any more; nothing of it is
// shown or written, so the file is never made longer again.
template <typename Record>
bool readWhole(RecordFile& file, Counter n, Record& record) {
  return file.get(n, record) == record.size();
}

// Only the two bytes of the number are written: whatever the host changes in
// any other field of the record meanwhile stays as the host wrote it.
void writeNumber(RecordFile& databaseFile, Counter d, const DatabaseRecord& database) {
  databaseFile.putField(d, kQwkNumberOffset,
                        std::span(database).subspan(kQwkNumberOffset, kQwkNumberLength));
}

// Walks every member database of every numbered group; `decide` is given the
// group, the database (in a buffer it may write back) and its record number.
template <typename Decide>
void walkMembers(RecordFile& groupFile, RecordFile& databaseFile, Decide decide) {
  DatabaseGroupRecord group{};
  DatabaseRecord database{};
  const Counter groupLimit = recordLimit(groupFile);
  for (Counter g = 1; g <= groupLimit; ++g) {
    if (!readWhole(groupFile, g, group) || !isNumberedGroup(group)) continue;
    // The host may add databases while the run goes on: the limit is asked
    // for again for every group.
    const Counter databaseLimit = recordLimit(databaseFile);
    for (Counter d = 1; d <= databaseLimit; ++d) {
      if (!readWhole(databaseFile, d, database) || !isMemberDatabase(database, group)) continue;
      decide(group, database, d);
    }
  }
}

// A zero-group member's line is shown before its number is written, and
// showing it may wait on a stalled output (a pager, a full pipe, Ctrl-S) for
// as long as the output stalls. The board may meanwhile have moved the
// database to another group or shortened the file, so the record is read
// again and the 0 written only if the file still holds it whole and it is
// still a member of the group being walked; otherwise it stays as the board
// left it.
void zero(RecordFile& databaseFile, const DatabaseGroupRecord& group, DatabaseRecord& database,
          Counter d, const ShowOutcome& show) {
  const std::int16_t before = qwkNumber(database);
  setQwkNumber(database, 0);
  show({NumberingOutcome::Kind::zeroed, 0, displayName(database), d, before});
  if (!readWhole(databaseFile, d, database) || !isMemberDatabase(database, group)) return;
  setQwkNumber(database, 0);
  writeNumber(databaseFile, d, database);
}

// A numbered member's number is written straight after its record is read,
// before anything is shown: nothing can hold the two apart.
void number(RecordFile& databaseFile, DatabaseRecord& database, Counter d,
            Counter& nextNumber, const ShowOutcome& show) {
  std::int16_t given = storedNumber(nextNumber, databaseFile, d);
  const std::int16_t before = qwkNumber(database);
  setQwkNumber(database, given);
  writeNumber(databaseFile, d, database);
  show({NumberingOutcome::Kind::numbered, given, displayName(database), d, before});
  ++nextNumber;
}

// Gives every member the fate the one rule decides for it. A member set to
// 0 is shown before its write, a numbered one after it.
void numberMembers(Mode mode, RecordFile& groupFile, RecordFile& databaseFile,
                   Counter nextNumber, const ShowOutcome& show) {
  walkMembers(groupFile, databaseFile,
              [&](const DatabaseGroupRecord& group, DatabaseRecord& database, Counter d) {
                switch (memberFate(mode, group, database, nextNumber).kind) {
                  case Fate::Kind::leaveAlone: break;
                  case Fate::Kind::keep:
                    show({NumberingOutcome::Kind::kept, 0, displayName(database), d,
                          qwkNumber(database)});
                    break;
                  case Fate::Kind::zero: zero(databaseFile, group, database, d, show); break;
                  case Fate::Kind::number: number(databaseFile, database, d, nextNumber, show); break;
                }
              });
}

}  // namespace

void renumberAll(RecordFile& groupFile, RecordFile& databaseFile, const ShowOutcome& show) {
  numberMembers(Mode::renumberAll, groupFile, databaseFile, 1, show);
}

std::int32_t findHighestNumber(RecordFile& databaseFile) {
  std::int32_t highest = 1;
  DatabaseRecord database{};
  const Counter limit = recordLimit(databaseFile);
  for (Counter d = 1; d <= limit; ++d) {
    if (!readWhole(databaseFile, d, database)) continue;
    if (qwkNumber(database) > highest) highest = qwkNumber(database);
  }
  return highest;
}

void assignMissing(RecordFile& groupFile, RecordFile& databaseFile, const ShowOutcome& show) {
  numberMembers(Mode::assignMissing, groupFile, databaseFile,
                Counter{findHighestNumber(databaseFile)} + 1, show);
}

}  // namespace qwk::numbering
