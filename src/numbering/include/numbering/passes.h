#pragma once
// The two numbering passes over the host's files. Both walk the groups of
// the group file in file order and, for each numbered group, the databases
// in file order. Each walk reads database.cfg in chunks of whole records,
// and every record is read afresh just before it is written.

#include "numbering/outcome.h"
#include "numbering/host_files.h"
#include "numbering/write_journal.h"
#include "recordfile/record_file.h"

namespace qwk::numbering {

// Renumbers every member database from 1. `ahead`, when given, is told of
// each number just before it is written, and `show` once it is; `journal`,
// when given, holds what each record held before its number is written.
void renumberAll(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead = {},
                 WriteJournal* journal = nullptr);

// Keeps every number above 0 and numbers the rest from one above the
// highest number in use.
void assignMissing(HostFiles& host, const ShowOutcome& show, const AheadOfWrite& ahead = {},
                   WriteJournal* journal = nullptr);

// The highest number in use, and never below 1.
std::int32_t findHighestNumber(recordfile::RecordFile& databaseFile);

}  // namespace qwk::numbering
