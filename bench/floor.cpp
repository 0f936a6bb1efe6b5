// qwk_floor [/N]: the per-record floor. It makes the record transfers the
// DOS walk makes and nothing else: one pread per record read and, for each
// record written, one pwrite of the two bytes of its number. The scan for
// the highest number (default mode only), then for every numbered group one
// read of each database record and a write for each member given a number,
// and one fdatasync of database.cfg at the end when it wrote anything.

#include "floor.h"

using namespace floor_run;

int main(int argc, char** argv) {
  Pass pass;
  pass.renumberAll = renumbersAll(argc, argv);
  int groupFile = openFile("dbgroup.cfg");
  int databaseFile = openFile("database.cfg");
  const long long groups = recordsIn(groupFile, kGroupLength);
  unsigned char group[kGroupLength];
  unsigned char database[kDatabaseLength];
  Counts counts;

  if (!pass.renumberAll) {
    int highest = 1;
    const long long databases = recordsIn(databaseFile, kDatabaseLength);
    for (long long d = 0; d < databases; ++d) {
      readAt(databaseFile, database, kDatabaseLength, d * kDatabaseLength, counts);
      if (numberOf(database) > highest) highest = numberOf(database);
    }
    pass.next = highest + 1;
  }

  for (long long g = 0; g < groups; ++g) {
    readAt(groupFile, group, kGroupLength, g * kGroupLength, counts);
    if (group[0] != kNumberedKind) continue;
    const long long databases = recordsIn(databaseFile, kDatabaseLength);
    for (long long d = 0; d < databases; ++d) {
      readAt(databaseFile, database, kDatabaseLength, d * kDatabaseLength, counts);
      if (database[kGroupIdAt] != group[1]) continue;
      ++counts.members;
      if (!wantsWrite(pass, group[1], database)) continue;
      assign(pass, group[1], database);
      writeNumber(databaseFile, database, d, counts);
    }
  }
  flushIfWritten(databaseFile, counts);
  ::close(databaseFile);
  ::close(groupFile);
  return report(counts);
}
