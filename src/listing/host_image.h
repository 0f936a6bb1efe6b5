#pragma once
// The host's two files as one listing read them: every whole record, in file
// order, and how many bytes of a partial record each file ends in.

#include <cstdint>
#include <vector>

#include "numbering/host_records.h"

namespace qwk::listing {

struct HostImage {
  std::vector<numbering::DatabaseGroupRecord> groups;
  std::vector<numbering::DatabaseRecord> databases;
  std::uint32_t groupFileTail = 0;     // bytes past the last whole group record
  std::uint32_t databaseFileTail = 0;  // bytes past the last whole database record
};

}  // namespace qwk::listing
