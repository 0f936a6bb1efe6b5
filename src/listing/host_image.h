#pragma once
// The host's two files as one listing read them: every whole record, in file
// order, how many bytes of a partial record each file ends in, and the
// names they were found by.

#include <cstdint>
#include <vector>

#include "numbering/host_records.h"
#include "recordfile/record_file.h"

namespace qwk::listing {

struct HostImage {
  std::vector<numbering::DatabaseGroupRecord> groups;
  std::vector<numbering::DatabaseRecord> databases;
  std::uint32_t groupFileTail = 0;     // bytes past the last whole group record
  std::uint32_t databaseFileTail = 0;  // bytes past the last whole database record
  recordfile::FoundName groupName;
  recordfile::FoundName databaseName;
  // Both names lead to one file: what a run writes into database.cfg lands
  // in dbgroup.cfg too.
  bool oneFile = false;
};

}  // namespace qwk::listing
