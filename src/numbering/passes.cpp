#include "numbering/passes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "failure/fatal.h"
#include "numbering/host_records.h"

namespace qwk::numbering {

using recordfile::RecordFile;

namespace {

// What a pass does to one database in the turn of one group: the one rule
// both passes follow.
enum class Fate {
  leaveAlone,  // not a member of this group: nothing shown, nothing written
  keep,        // shown as kept, nothing written
  number,      // given the pass's next number (which may not fit: the pass then stops)
  zero,        // set to 0: a member of the zero group
};

// The fate of `database`, as it stands when the walk reaches it, in the turn
// of `group`.
Fate memberFate(Mode mode, const DatabaseGroupRecord& group, const DatabaseRecord& database) {
  if (!isNumberedGroup(group) || !isMemberDatabase(database, group)) return Fate::leaveAlone;
  if (isZeroGroup(group)) return Fate::zero;
  if (mode == Mode::assignMissing && qwkNumber(database) > 0) return Fate::keep;
  return Fate::number;
}

// Counters are exact integers: no file size can stop them from growing, and
// every record of a file beyond 4 GiB is reached.
using Counter = std::int64_t;

Counter recordLimit(RecordFile& file) { return static_cast<Counter>(file.recordCount()); }

// The number as stored in the 16-bit field; a number that does not fit ends
// the run before anything happens to the database.
std::int16_t storedNumber(Counter number, const RecordFile& file, Counter g, Counter d) {
  if (number > std::numeric_limits<std::int16_t>::max())
    throw NumberOverflow{{failure::kOverflow, file.path() + ": record " + std::to_string(d) +
                                                  ": a QWK number above 32767 is needed"},
                         g, d, number};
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

// A walk reads database.cfg in chunks of whole records, about this much a
// request, instead of a request for every record.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kChunkRecords = kChunkBytes / kDatabaseRecordLength;
static_assert(sizeof(DatabaseRecord) == kDatabaseRecordLength, "records lie end to end in a chunk");

// The records a chunk read brings, at the start of a page: where the heap
// would put it depends on what the run allocated before (a display's
// set-up), and at some offsets within a page the kernel's copy into it is a
// third slower. Left unset: a walk visits only the records a read brings,
// so a small file's walk touches the few pages its records fill.
struct alignas(4096) Chunk {
  std::array<DatabaseRecord, kChunkRecords> records;
};

std::unique_ptr<Chunk> makeChunk() { return std::make_unique_for_overwrite<Chunk>(); }

// One walk over database.cfg: its length is taken when the walk begins, so
// databases the host appends meanwhile are seen by the next walk. `visit`
// is given every record the file held whole when its chunk was read, with
// its record number, in file order; nothing it decides from that copy may
// lead to a write without a fresh read of the record.
template <typename Visit>
void walkDatabases(RecordFile& databaseFile, Chunk& chunk, Visit visit) {
  const Counter limit = recordLimit(databaseFile);
  for (Counter first = 1; first <= limit; first += Counter{kChunkRecords}) {
    const auto records = static_cast<std::size_t>(std::min<Counter>(kChunkRecords, limit - first + 1));
    auto bytes = std::as_writable_bytes(std::span(chunk.records).first(records));
    // A chunk read short ends where the host has shortened the file.
    const std::size_t whole = databaseFile.getRun(first, bytes) / kDatabaseRecordLength;
    for (std::size_t i = 0; i < whole; ++i) visit(chunk.records[i], first + static_cast<Counter>(i));
  }
}

// Walks every member database of every numbered group; `decide` is given the
// group and its record number, the database as its chunk holds it and its
// record number.
template <typename Decide>
void walkMembers(RecordFile& groupFile, RecordFile& databaseFile, Decide decide) {
  DatabaseGroupRecord group{};
  const std::unique_ptr<Chunk> chunk = makeChunk();
  const Counter groupLimit = recordLimit(groupFile);
  // A group's record is read just before its walk: the board's latest word
  // on it decides which databases are its members.
  for (Counter g = 1; g <= groupLimit; ++g) {
    if (!readWhole(groupFile, g, group) || !isNumberedGroup(group)) continue;
    walkDatabases(databaseFile, *chunk, [&](const DatabaseRecord& database, Counter d) {
      if (isMemberDatabase(database, group)) decide(group, g, database, d);
    });
  }
}

// A zero-group member's line is shown before its number is written, and
// showing it may wait on a stalled output (a pager, a full pipe, Ctrl-S) for
// as long as the output stalls. The board may meanwhile have moved the
// database to another group or shortened the file, so the record is read
// again and the 0 written only if the file still holds it whole and it is
// still a member of the group being walked; otherwise it stays as the board
// left it.
void zero(RecordFile& databaseFile, const DatabaseGroupRecord& group,
          const DatabaseRecord& inChunk, Counter d, const ShowOutcome& show) {
  show({NumberingOutcome::Kind::zeroed, 0, DisplayName(inChunk), d, qwkNumber(inChunk)});
  DatabaseRecord database{};
  if (!readWhole(databaseFile, d, database) || !isMemberDatabase(database, group)) return;
  setQwkNumber(database, 0);
  writeNumber(databaseFile, d, database);
}

// A member its chunk shows wanting a number is read again first: the chunk
// may be older than an output stall, or than the board's last write. The
// fresh record decides, as if the walk had only now reached it: the number
// is written if the file still holds it whole, it is still a member and
// still wants one; a member that has meanwhile been given a number is shown
// as kept, one no longer whole or no longer a member is left alone. The
// number is written straight after that read, before anything is shown:
// nothing can hold the two apart. The outcome goes ahead of the write as
// well, so that its line can be ready by the time the number is on disk.
void number(Mode mode, RecordFile& databaseFile, const DatabaseGroupRecord& group, Counter g,
            Counter d, Counter& nextNumber, const ShowOutcome& show, const AheadOfWrite& ahead) {
  DatabaseRecord database{};
  if (!readWhole(databaseFile, d, database)) return;
  switch (memberFate(mode, group, database)) {
    case Fate::leaveAlone:
    case Fate::zero: return;  // never so: the group is the one the chunk was read for
    case Fate::keep:
      show({NumberingOutcome::Kind::kept, 0, DisplayName(database), d, qwkNumber(database)});
      return;
    case Fate::number: break;
  }
  std::int16_t given = storedNumber(nextNumber, databaseFile, g, d);
  const NumberingOutcome outcome{NumberingOutcome::Kind::numbered, given, DisplayName(database), d,
                                 qwkNumber(database)};
  setQwkNumber(database, given);
  if (ahead) ahead(outcome);
  writeNumber(databaseFile, d, database);
  show(outcome);
  ++nextNumber;
}

// Gives every member the fate the one rule decides for it. A member set to
// 0 is shown before its write, a numbered one after it; one kept is only
// shown.
void numberMembers(Mode mode, RecordFile& groupFile, RecordFile& databaseFile,
                   Counter nextNumber, const ShowOutcome& show, const AheadOfWrite& ahead) {
  walkMembers(groupFile, databaseFile,
              [&](const DatabaseGroupRecord& group, Counter g, const DatabaseRecord& database,
                  Counter d) {
                switch (memberFate(mode, group, database)) {
                  case Fate::leaveAlone: break;
                  case Fate::keep:
                    show({NumberingOutcome::Kind::kept, 0, DisplayName(database), d,
                          qwkNumber(database)});
                    break;
                  case Fate::zero: zero(databaseFile, group, database, d, show); break;
                  case Fate::number:
                    number(mode, databaseFile, group, g, d, nextNumber, show, ahead);
                    break;
                }
              });
}

}  // namespace

void runPass(Mode mode, HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead) {
  numberMembers(mode, host.groups(), host.databases(), firstNumber(mode, host.databases()), show,
                ahead);
}

void renumberAll(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead) {
  runPass(Mode::renumberAll, host, show, ahead);
}

std::int32_t findHighestNumber(RecordFile& databaseFile) {
  std::int32_t highest = 1;
  walkDatabases(databaseFile, *makeChunk(), [&](const DatabaseRecord& database, Counter) {
    if (qwkNumber(database) > highest) highest = qwkNumber(database);
  });
  return highest;
}

std::int64_t firstNumber(Mode mode, RecordFile& databaseFile) {
  return mode == Mode::renumberAll ? 1 : Counter{findHighestNumber(databaseFile)} + 1;
}

void assignMissing(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead) {
  runPass(Mode::assignMissing, host, show, ahead);
}

}  // namespace qwk::numbering
