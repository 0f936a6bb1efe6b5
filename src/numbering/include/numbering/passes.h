#pragma once
// The two numbering passes over the host's files. Both walk the groups of
// the group file in file order and, for each numbered group, the databases
// in file order. Each walk reads database.cfg in chunks of whole records,
// and every record is read afresh just before it is written.

#include <cstdint>

#include "failure/fatal.h"
#include "numbering/outcome.h"
#include "numbering/host_files.h"
#include "numbering/write_journal.h"
#include "recordfile/record_file.h"

namespace qwk::numbering {

enum class Mode {
  assignMissing,  // the default run: keep every number above 0, number the rest
  renumberAll,    // /N: number every member from 1
};

// The walk stops at the member that needs a number above 32767, with 6
// (Overflow), before anything happens to it: where, and which number.
struct NumberOverflow : failure::FatalError {
  std::int64_t group = 0;     // the group record whose turn it was, from 1
  std::int64_t database = 0;  // the database record, from 1
  std::int64_t needed = 0;
};

// Renumbers every member database from 1. `ahead`, when given, is told of
// each number just before it is written, and `show` once it is; `journal`,
// when given, holds what each record held before its number is written.
void renumberAll(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead = {},
                 WriteJournal* journal = nullptr);

// Keeps every number above 0 and numbers the rest from one above the
// highest number in use.
void assignMissing(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead = {},
                   WriteJournal* journal = nullptr);

// Either pass, by its mode.
void runPass(Mode mode, HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead = {},
             WriteJournal* journal = nullptr);

// The highest number in use, and never below 1.
std::int32_t findHighestNumber(recordfile::RecordFile& databaseFile);

// The number a pass of `mode` hands out first.
std::int64_t firstNumber(Mode mode, recordfile::RecordFile& databaseFile);

}  // namespace qwk::numbering
