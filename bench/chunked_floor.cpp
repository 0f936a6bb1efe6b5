// qwk_chunked_floor [/N]: the chunked floor. Each walk over database.cfg
// (the scan for the highest number in default mode, then each numbered
// group's walk) takes the file's length afresh and reads it in chunks of
// whole records, about 64 KiB a request; dbgroup.cfg is read the same way.
// The decisions are made on the chunk. A record to be written is read again
// just before, alone, and written (the two bytes of its number) only when
// that fresh read still shows it a member wanting the write, decided anew
// from the fresh bytes: a write rests on a fresh read, as on a live board it
// must. It ends with one fdatasync when it wrote. On a quiet board it makes
// the per-record floor's decisions and writes with a 500th of its reads.

#include "floor.h"

using namespace floor_run;

namespace {

constexpr long long kChunkRecords = 500;       // 65,500 bytes of database.cfg
constexpr long long kGroupChunkRecords = 512;  // 64 KiB of dbgroup.cfg

// Calls visit(index, record) for every whole record of the file, in order,
// reading it chunk by chunk.
template <typename Visit>
void walk(int fd, int length, long long perChunk, unsigned char* chunk, Counts& counts, Visit visit) {
  const long long records = recordsIn(fd, length);
  for (long long first = 0; first < records; first += perChunk) {
    long long count = records - first < perChunk ? records - first : perChunk;
    readAt(fd, chunk, count * length, first * length, counts);
    for (long long i = 0; i < count; ++i) visit(first + i, chunk + i * length);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Pass pass;
  pass.renumberAll = renumbersAll(argc, argv);
  int groupFile = openFile("dbgroup.cfg");
  int databaseFile = openFile("database.cfg");
  // On the stack: the floor links nothing beyond the C library, like the
  // per-record one, so neither pays for loading more at start-up.
  unsigned char groupChunk[kGroupChunkRecords * kGroupLength];
  unsigned char chunk[kChunkRecords * kDatabaseLength];
  unsigned char fresh[kDatabaseLength];
  Counts counts;

  if (!pass.renumberAll) {
    int highest = 1;
    walk(databaseFile, kDatabaseLength, kChunkRecords, chunk, counts,
         [&](long long, const unsigned char* database) {
           if (numberOf(database) > highest) highest = numberOf(database);
         });
    pass.next = highest + 1;
  }

  walk(groupFile, kGroupLength, kGroupChunkRecords, groupChunk, counts,
       [&](long long, const unsigned char* group) {
         if (group[0] != kNumberedKind) return;
         const unsigned char id = group[1];
         walk(databaseFile, kDatabaseLength, kChunkRecords, chunk, counts,
              [&](long long d, const unsigned char* database) {
                if (database[kGroupIdAt] != id) return;
                ++counts.members;
                if (!wantsWrite(pass, id, database)) return;
                readAt(databaseFile, fresh, kDatabaseLength, d * kDatabaseLength, counts);
                if (fresh[kGroupIdAt] != id || !wantsWrite(pass, id, fresh)) return;
                assign(pass, id, fresh);
                writeNumber(databaseFile, fresh, d, counts);
              });
       });
  flushIfWritten(databaseFile, counts);
  ::close(databaseFile);
  ::close(groupFile);
  return report(counts);
}
