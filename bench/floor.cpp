// qwk_floor: the least a default-mode numbering run has to ask of the
// operating system, measured against the program. It makes exactly the
// record transfers the run makes on the same files, one pread per record
// read and, for each record written, one pwrite of the two bytes of its QWK
// number (offset 93 of the record), and nothing else: the scan for the
// highest number, then for every numbered group one read of each database
// record and a write for each member given a number. It writes the same
// bytes as the program, so its result can be compared with the program's.
//
// Run in the host directory. At the end it prints, in one write, how many
// records it read and wrote and how many member databases it visited.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kGroupLength = 128;
constexpr int kDatabaseLength = 131;
constexpr int kGroupIdAt = 74;
constexpr int kNumberAt = 93;
constexpr int kNumberLength = 2;
constexpr unsigned char kNumberedKind = 'M';
constexpr unsigned char kZeroGroup = 255;

struct Counts {
  long long reads = 0;
  long long writes = 0;
  long long members = 0;
};

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  _exit(2);
}

int openFile(const char* name) {
  int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) fail(name);
  return fd;
}

long long recordsIn(int fd, int length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("fstat");
  return info.st_size / length;
}

void readRecord(int fd, unsigned char* buffer, int length, long long index, Counts& counts) {
  if (::pread(fd, buffer, static_cast<size_t>(length), static_cast<off_t>(index * length)) != length)
    fail("pread");
  ++counts.reads;
}

// Only the two bytes of the number, as the program writes them.
void writeNumber(int fd, const unsigned char* database, long long index, Counts& counts) {
  if (::pwrite(fd, database + kNumberAt, kNumberLength,
               static_cast<off_t>(index * kDatabaseLength + kNumberAt)) != kNumberLength)
    fail("pwrite");
  ++counts.writes;
}

int numberOf(const unsigned char* database) {
  return static_cast<std::int16_t>(database[kNumberAt] | (database[kNumberAt + 1] << 8));
}

void setNumber(unsigned char* database, int number) {
  auto bits = static_cast<std::uint16_t>(number);
  database[kNumberAt] = static_cast<unsigned char>(bits & 0xFF);
  database[kNumberAt + 1] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace

int main() {
  int groupFile = openFile("dbgroup.cfg");
  int databaseFile = openFile("database.cfg");
  const long long groups = recordsIn(groupFile, kGroupLength);
  const long long databases = recordsIn(databaseFile, kDatabaseLength);
  unsigned char group[kGroupLength];
  unsigned char database[kDatabaseLength];
  Counts counts;

  int highest = 1;
  for (long long d = 0; d < databases; ++d) {
    readRecord(databaseFile, database, kDatabaseLength, d, counts);
    if (numberOf(database) > highest) highest = numberOf(database);
  }
  int next = highest + 1;

  for (long long g = 0; g < groups; ++g) {
    readRecord(groupFile, group, kGroupLength, g, counts);
    if (group[0] != kNumberedKind) continue;
    for (long long d = 0; d < databases; ++d) {
      readRecord(databaseFile, database, kDatabaseLength, d, counts);
      if (database[kGroupIdAt] != group[1]) continue;
      ++counts.members;
      if (group[1] == kZeroGroup) {
        setNumber(database, 0);
      } else if (numberOf(database) > 0) {
        continue;
      } else {
        if (next > 32767) {
          std::fputs("qwk_floor: the numbers run out; the host is not fit to measure\n", stderr);
          return 2;
        }
        setNumber(database, next++);
      }
      writeNumber(databaseFile, database, d, counts);
    }
  }
  ::close(databaseFile);
  ::close(groupFile);

  char line[160];
  int size = std::snprintf(line, sizeof line, "reads %lld\nwrites %lld\nmembers %lld\n",
                           counts.reads, counts.writes, counts.members);
  if (::write(1, line, static_cast<size_t>(size)) != size) return 2;
  return 0;
}
