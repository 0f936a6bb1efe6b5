#pragma once
// The small host the end-to-end, Windows and fault-sweep tests share: every
// rule shows on it. Groups 2 and 1 are numbered (2 first), group 3's kind is
// not M, group 255 gives 0, and database.cfg ends in a partial record.

#include <filesystem>
#include <vector>

#include "support/host_files.h"

namespace qwk::test {

struct SampleHost {
  Bytes groups;
  Bytes databases;
};

// `extra` databases stand after the six of the sample, before the partial
// record.
SampleHost sampleHost(const std::vector<Database>& extra = {});
void writeHost(const std::filesystem::path& directory, const SampleHost& host);

// database.cfg of the sample without `extra` as a default run leaves it, and
// as renumbering leaves it.
Bytes sampleAssigned(const SampleHost& host);
Bytes sampleRenumbered(const SampleHost& host);

}  // namespace qwk::test
