#include "numbering/passes.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
                         g,
                         d,
                         number};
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
// any other field of the record meanwhile stays as the host wrote it. The
// journal holds what the record held (`held`) before the number goes out.
void writeNumber(RecordFile& databaseFile, Counter d, const DatabaseRecord& database,
                 std::int16_t held, WriteJournal* journal) {
  if (journal) journal->beforeWrite({d, held, qwkNumber(database)});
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
// lead to a write without a fresh read of the record. `read` is given each
// chunk's whole records and the first one's number before they are visited.
template <typename Visit, typename Read>
void walkDatabases(RecordFile& databaseFile, Chunk& chunk, Visit visit, Read read) {
  const Counter limit = recordLimit(databaseFile);
  for (Counter first = 1; first <= limit; first += Counter{kChunkRecords}) {
    const auto records =
        static_cast<std::size_t>(std::min<Counter>(kChunkRecords, limit - first + 1));
    auto bytes = std::as_writable_bytes(std::span(chunk.records).first(records));
    // A chunk read short ends where the host has shortened the file.
    const std::size_t whole = databaseFile.getRun(first, bytes) / kDatabaseRecordLength;
    read(std::span<const DatabaseRecord>(chunk.records).first(whole), first);
    for (std::size_t i = 0; i < whole; ++i)
      visit(chunk.records[i], first + static_cast<Counter>(i));
  }
}

// Walks every member database of every numbered group; `decide` is given the
// group and its record number, the database as its chunk holds it and its
// record number, and `read` each chunk as walkDatabases gives it; `begins`
// is told of each walk's group before the walk.
template <typename Decide, typename Read, typename Begins>
void walkMembers(RecordFile& groupFile, RecordFile& databaseFile, Decide decide, Read read,
                 Begins begins) {
  DatabaseGroupRecord group{};
  const std::unique_ptr<Chunk> chunk = makeChunk();
  const Counter groupLimit = recordLimit(groupFile);
  // A group's record is read just before its walk: the board's latest word
  // on it decides which databases are its members.
  for (Counter g = 1; g <= groupLimit; ++g) {
    if (!readWhole(groupFile, g, group) || !isNumberedGroup(group)) continue;
    begins(group);
    walkDatabases(
        databaseFile, *chunk,
        [&](const DatabaseRecord& database, Counter d) {
          if (isMemberDatabase(database, group)) decide(group, g, database, d);
        },
        read);
  }
}

// A zero-group member's line is shown before its number is written, and
// showing it may wait on a stalled output (a pager, a full pipe, Ctrl-S) for
// as long as the output stalls. The board may meanwhile have moved the
// database to another group or shortened the file, so the record is read
// again and the 0 written only if the file still holds it whole and it is
// still a member of the group being walked; otherwise it stays as the board
// left it.
void zero(RecordFile& databaseFile, const DatabaseGroupRecord& group, const DatabaseRecord& inChunk,
          Counter d, const ShowOutcome& show, WriteJournal* journal) {
  show({NumberingOutcome::Kind::zeroed, 0, DisplayName(inChunk), d, qwkNumber(inChunk)});
  DatabaseRecord database{};
  if (!readWhole(databaseFile, d, database) || !isMemberDatabase(database, group)) {
    if (journal) journal->notWritten(d);
    return;
  }
  const std::int16_t held = qwkNumber(database);
  setQwkNumber(database, 0);
  writeNumber(databaseFile, d, database, held, journal);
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
            Counter d, Counter& nextNumber, const ShowOutcome& show, const AheadOfWrite& ahead,
            WriteJournal* journal) {
  DatabaseRecord database{};
  const Fate fate =
      readWhole(databaseFile, d, database) ? memberFate(mode, group, database) : Fate::leaveAlone;
  if (fate != Fate::number && journal) journal->notWritten(d);
  switch (fate) {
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
  writeNumber(databaseFile, d, database, outcome.before, journal);
  show(outcome);
  ++nextNumber;
}

// What the journal is told ahead of the writes (numbering/write_journal.h).
// It hands a batch of expected numbers to the system in one request before
// the first of them is written, so the larger the batches, the fewer the
// requests: a large board's walk has few members in each chunk. So the
// first walk of the run indexes the records by their group identifier (the
// first kIndexed of them), and a walk of a group whose identifier no walk
// before it had tells the journal, when it comes to the first member it may
// write, what it is expected to write from there on by the index. Past the
// index, and in a turn of a group whose identifier came before (the records
// hold what the earlier turn wrote), it tells the rest of each chunk
// instead. Either way a fresh read of each record decides its write, and
// the journal is told of every difference from what it expected.
class Foresight {
 public:
  Foresight(WriteJournal& journal, Mode mode) : journal_(&journal), mode_(mode) {}

  // The scan of a default run begins: the run's first walk.
  void scanBegins() { indexing_ = !indexed_ && indexedUpTo_ == 0; }
  void walkBegins(const DatabaseGroupRecord& group) {
    const auto id = groupId(group);
    byIndex_ = indexed_ && !walked_.test(id);
    walked_.set(id);
    member_ = first_[id];
    toldUpTo_ = 0;
    indexing_ = !indexed_ && indexedUpTo_ == 0;
  }
  // After the walk: the index is whole.
  void walkEnds() {
    if (indexing_) indexed_ = true;
    indexing_ = false;
  }

  void chunkRead(std::span<const DatabaseRecord> records, Counter first) {
    chunk_ = records;
    chunkFirst_ = first;
    if (!indexing_ || first != indexedUpTo_ + 1) return;
    const auto room = static_cast<std::size_t>(kIndexed - std::min<Counter>(indexedUpTo_, kIndexed));
    const std::size_t count = std::min(room, records.size());
    // Room for the whole index once: pages it does not fill are never
    // touched.
    if (held_.empty()) {
      held_.reserve(kIndexed);
      next_.reserve(kIndexed);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto record = static_cast<std::uint32_t>(first + static_cast<Counter>(i));
      const auto id = groupId(records[i]);
      held_.push_back(qwkNumber(records[i]));
      next_.push_back(0);
      if (last_[id] != 0) next_[last_[id] - 1] = record;
      else first_[id] = record;
      last_[id] = record;
    }
    indexedUpTo_ += static_cast<Counter>(count);
  }

  // The walk of `group` comes to member `d`, which it may write, with
  // `nextNumber` the number it hands out next.
  void mayWrite(const DatabaseGroupRecord& group, Counter d, Counter nextNumber) {
    if (d <= toldUpTo_) return;
    const bool zero = isZeroGroup(group);
    if (byIndex_ && d <= indexedUpTo_) {
      // The rest of the walk by the index, kBatch members at a time.
      journal_->beginBatch();
      while (member_ != 0 && member_ < d) member_ = next_[member_ - 1];
      toldUpTo_ = indexedUpTo_;
      for (std::size_t told = 0; member_ != 0; member_ = next_[member_ - 1], ++told) {
        if (told == kBatch || !expect(member_, held_[member_ - 1], zero, nextNumber)) {
          toldUpTo_ = Counter{member_} - 1;
          break;
        }
      }
      if (d <= toldUpTo_) return;
    }
    // The rest of the chunk.
    journal_->beginBatch();
    toldUpTo_ = chunkFirst_ + static_cast<Counter>(chunk_.size()) - 1;
    for (Counter e = d; e <= toldUpTo_; ++e) {
      const DatabaseRecord& database = chunk_[static_cast<std::size_t>(e - chunkFirst_)];
      if (isMemberDatabase(database, group) && !expect(e, qwkNumber(database), zero, nextNumber))
        return;
    }
  }

 private:
  // 768 KiB of index at most, and batches of 4,096 members, some 64 KiB of
  // lines.
  static constexpr Counter kIndexed = 131072;
  static constexpr std::size_t kBatch = 4096;

  // The number expected of member `d`, which holds `held`, of the zero
  // group or another; false where the numbers run out, as the walk stops
  // there.
  bool expect(Counter d, std::int16_t held, bool zero, Counter& nextNumber) {
    if (zero) {
      if (held != 0) journal_->expect({d, held, 0});
      return true;
    }
    if (mode_ == Mode::assignMissing && held > 0) return true;  // kept
    if (nextNumber > std::numeric_limits<std::int16_t>::max()) return false;
    if (held != nextNumber) journal_->expect({d, held, static_cast<std::int16_t>(nextNumber)});
    ++nextNumber;
    return true;
  }

  WriteJournal* journal_;
  Mode mode_;
  std::span<const DatabaseRecord> chunk_;
  Counter chunkFirst_ = 0;
  // The records 1 to indexedUpTo_ as the first walk read them, once
  // indexed_: what each held, and the next record of its identifier (0
  // for none), from the first of each identifier to its last.
  std::vector<std::int16_t> held_;
  std::vector<std::uint32_t> next_;
  std::array<std::uint32_t, 256> first_{};
  std::array<std::uint32_t, 256> last_{};
  Counter indexedUpTo_ = 0;
  bool indexing_ = false;
  bool indexed_ = false;
  std::bitset<256> walked_;   // the identifiers of the groups walked so far
  bool byIndex_ = false;      // this walk's members are told by the index
  std::uint32_t member_ = 0;  // the next of them in the index not yet told
  Counter toldUpTo_ = 0;      // how far the journal has been told of this walk
};

// Gives every member the fate the one rule decides for it. A member set to
// 0 is shown before its write, a numbered one after it; one kept is only
// shown. The journal, when there is one, is told ahead what is expected.
void numberMembers(Mode mode, RecordFile& groupFile, RecordFile& databaseFile, Counter nextNumber,
                   const ShowOutcome& show, const AheadOfWrite& ahead, WriteJournal* journal,
                   Foresight* foresight) {
  walkMembers(
      groupFile, databaseFile,
      [&](const DatabaseGroupRecord& group, Counter g, const DatabaseRecord& database, Counter d) {
        const Fate fate = memberFate(mode, group, database);
        if (foresight && (fate == Fate::zero || fate == Fate::number))
          foresight->mayWrite(group, d, nextNumber);
        switch (fate) {
          case Fate::leaveAlone: break;
          case Fate::keep:
            // The index, older than this chunk, may have shown it
            // wanting a number.
            if (journal) journal->notWritten(d);
            show({NumberingOutcome::Kind::kept, 0, DisplayName(database), d, qwkNumber(database)});
            break;
          case Fate::zero: zero(databaseFile, group, database, d, show, journal); break;
          case Fate::number:
            number(mode, databaseFile, group, g, d, nextNumber, show, ahead, journal);
            break;
        }
      },
      [&](std::span<const DatabaseRecord> records, Counter first) {
        if (foresight) foresight->chunkRead(records, first);
      },
      [&](const DatabaseGroupRecord& group) {
        if (!foresight) return;
        foresight->walkEnds();
        foresight->walkBegins(group);
      });
  if (foresight) foresight->walkEnds();
}

// The highest number in use, and never below 1; the scan is the first walk
// of a default run, which `foresight` indexes.
std::int32_t scanHighest(RecordFile& databaseFile, Foresight* foresight) {
  std::int32_t highest = 1;
  if (foresight) foresight->scanBegins();
  walkDatabases(
      databaseFile, *makeChunk(),
      [&](const DatabaseRecord& database, Counter) {
        if (qwkNumber(database) > highest) highest = qwkNumber(database);
      },
      [&](std::span<const DatabaseRecord> records, Counter first) {
        if (foresight) foresight->chunkRead(records, first);
      });
  if (foresight) foresight->walkEnds();
  return highest;
}

}  // namespace

void runPass(Mode mode, HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead,
             WriteJournal* journal) {
  std::optional<Foresight> foresight;
  if (journal) foresight.emplace(*journal, mode);
  Foresight* sight = foresight ? &*foresight : nullptr;
  const Counter first =
      mode == Mode::renumberAll ? 1 : Counter{scanHighest(host.databases(), sight)} + 1;
  numberMembers(mode, host.groups(), host.databases(), first, show, ahead, journal, sight);
}

void renumberAll(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead,
                 WriteJournal* journal) {
  runPass(Mode::renumberAll, host, show, ahead, journal);
}

std::int32_t findHighestNumber(RecordFile& databaseFile) {
  return scanHighest(databaseFile, nullptr);
}

std::int64_t firstNumber(Mode mode, RecordFile& databaseFile) {
  return mode == Mode::renumberAll ? 1 : Counter{findHighestNumber(databaseFile)} + 1;
}

void assignMissing(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead,
                   WriteJournal* journal) {
  runPass(Mode::assignMissing, host, show, ahead, journal);
}

}  // namespace qwk::numbering
