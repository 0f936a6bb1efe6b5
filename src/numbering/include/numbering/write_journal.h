#pragma once
// What a run tells the keeper of its journal about the numbers it writes in
// database.cfg, so that the run can be taken back later: for every number,
// what the record held before it. The keeper must hold an entry before its
// number is written, yet a request to the system for every number would cost
// a large board's run much of its speed; so a walk tells it, in batches
// (the rest of the walk, or of a chunk), the numbers its copy of the records
// shows it will write, which the keeper can hand on in one piece before the
// first of them, and then, for each number as a fresh read of its record
// finds it, that it is about to be written or that it will not be after
// all.

#include <cstdint>

namespace qwk::numbering {

struct JournalEntry {
  std::int64_t record = 0;   // from 1
  std::int16_t held = 0;     // the number the record held
  std::int16_t written = 0;  // the number the run wrote over it
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

class WriteJournal {
 public:
  virtual ~WriteJournal() = default;
  // A walk has come to the first record it may write of a batch (the rest
  // of a chunk, or of the walk): what was expected of the last batch and
  // never written is forgotten.
  virtual void beginBatch() = 0;
  // A number the walk's copy of the records shows it writing from there on,
  // in record order; only those that change the record.
  virtual void expect(const JournalEntry& entry) = 0;
  // Just before the number is written, as a read of the record made just
  // before shows what it holds: once this returns, the journal holds the
  // entry, or has given up keeping any.
  virtual void beforeWrite(const JournalEntry& entry) = 0;
  // A record the chunk's copy showed the walk writing that a fresh read
  // has shown it must leave alone.
  virtual void notWritten(std::int64_t record) = 0;
};

}  // namespace qwk::numbering
