/*
 * Builds the two files of a small sample host and states the numbers its databases should hold
 * after a default run and after renumbering. Record numbers count from 1, so `extra` databases,
 * which come after the first six, leave those six in place.
 */
#include "support/sample_host.h"

namespace qwk::test {

SampleHost sampleHost(const std::vector<Database>& extra) {
  std::vector<Database> databases = {{"ALPHA", 1, 0},    {"BETA", 2, 12},  {"GAMMA", 3, 0},
                                     {"ZEROED", 255, 3}, {"DELTA", 2, -4}, {"EPSILON", 1, 0}};
  databases.insert(databases.end(), extra.begin(), extra.end());
  SampleHost host{groupFile({{'M', 2}, {'x', 3}, {'M', 255}, {'M', 1}}), databaseFile(databases)};
  host.databases.resize(host.databases.size() + 77, 0x5A);  // the partial record
  return host;
}

void writeHost(const std::filesystem::path& directory, const SampleHost& host) {
  writeFile(directory / "dbgroup.cfg", host.groups);
  writeFile(directory / "database.cfg", host.databases);
}

Bytes sampleAssigned(const SampleHost& host) {
  // BETA keeps 12, the highest: DELTA (group 2 comes first), then ALPHA and
  // EPSILON count on from 13; ZEROED gets 0.
  Bytes bytes = withNumber(host.databases, 5, 13);
  bytes = withNumber(bytes, 4, 0);
  bytes = withNumber(bytes, 1, 14);
  return withNumber(bytes, 6, 15);
}

// Counting starts at 1 with group 2, so BETA and DELTA take 1 and 2, then ALPHA and EPSILON 3 and
// 4; GAMMA keeps its 0.
Bytes sampleRenumbered(const SampleHost& host) {
  Bytes bytes = withNumber(host.databases, 2, 1);
  bytes = withNumber(bytes, 5, 2);
  bytes = withNumber(bytes, 1, 3);
  bytes = withNumber(bytes, 6, 4);
  return withNumber(bytes, 4, 0);
}

}  // namespace qwk::test
