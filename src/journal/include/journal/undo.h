#pragma once
// Taking a run back by its journal. For every record the run changed, the
// number it held before is put back, but only where the record still holds
// the number the run left there and the file still holds it whole; every
// other record is left as it is. As in a run, each record is read afresh
// just before its number is written, only its two bytes are written, and
// nothing decided from an earlier read leads to a write.

#include <cstdint>
#include <functional>
#include <vector>

#include "numbering/host_records.h"
#include "numbering/write_journal.h"
#include "recordfile/record_file.h"

namespace qwk::journal {

struct UndoneRecord {
  enum class Kind {
    putBack,       // `before` written over `now`, the number the run left there
    changedSince,  // holds `now`, which is not what the run left there: left as it is
    notWhole,      // the file no longer holds the record whole: left as it is
  };
  Kind kind = Kind::putBack;
  std::int64_t record = 0;
  numbering::DisplayName name;  // as the record holds it now; empty when not whole
  std::int16_t now = 0;
  std::int16_t wrote = 0;   // what the run left there (for one left: its last number)
  std::int16_t before = 0;  // what the record held before the run
};

using ShowUndone = std::function<void(const UndoneRecord&)>;

struct UndoCounts {
  long putBack = 0;
  long left = 0;
};

// Puts back, in record order, what the run of `entries` (as its journal
// holds them, in their order) changed. A record that holds again what it
// held before the run is no business of the undo and is not shown. When
// `journal` is given it holds what each record held before its number is
// put back, so that the undo can be taken back in turn.
UndoCounts undoRun(recordfile::RecordFile& databases, std::vector<numbering::JournalEntry> entries,
                   numbering::WriteJournal* journal, const ShowUndone& show);

}  // namespace qwk::journal
