// What the two floors (floor.cpp, chunked_floor.cpp) share: the record
// layout as far as a numbering run reads and writes it, the decision for
// one member database, and the few requests both make alike. Each floor is
// the least a run has to ask of the operating system in one way of walking
// database.cfg; they make the program's decisions and write the program's
// bytes (the two of the QWK number at offset 93 of its record), so the
// database.cfg each leaves can be compared with the program's.
//
// Both run in the host directory, number as the program does with "/N" in
// an argument (renumbering every member from 1) and without (keeping every
// number above 0 and giving the others the numbers above the highest one in
// use), flush database.cfg once after the last write when they wrote
// anything, as the program must, and print at the end, in one write, how many read requests and
// record writes they made and how many member databases they visited.

#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace floor_run {

constexpr int kGroupLength = 128;
constexpr int kDatabaseLength = 131;
constexpr int kGroupIdAt = 74;
constexpr int kNumberAt = 93;
constexpr int kNumberLength = 2;
constexpr unsigned char kNumberedKind = 'M';
constexpr unsigned char kZeroGroup = 255;
constexpr int kHighestNumber = 32767;

struct Counts {
  long long reads = 0;
  long long writes = 0;
  long long members = 0;
};

[[noreturn]] inline void fail(const char* what) {
  std::perror(what);
  _exit(2);
}

inline int openFile(const char* name) {
  int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) fail(name);
  return fd;
}

// Whole records only, as the program counts them; asked afresh per walk.
inline long long recordsIn(int fd, int length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("fstat");
  return info.st_size / length;
}

inline void readAt(int fd, unsigned char* buffer, long long bytes, long long offset,
                   Counts& counts) {
  if (::pread(fd, buffer, static_cast<size_t>(bytes), static_cast<off_t>(offset)) != bytes)
    fail("pread");
  ++counts.reads;
}

inline int numberOf(const unsigned char* database) {
  return static_cast<std::int16_t>(database[kNumberAt] | (database[kNumberAt + 1] << 8));
}

inline void setNumber(unsigned char* database, int number) {
  auto bits = static_cast<std::uint16_t>(number);
  database[kNumberAt] = static_cast<unsigned char>(bits & 0xFF);
  database[kNumberAt + 1] = static_cast<unsigned char>(bits >> 8);
}

// Only the two bytes of the number, as the program writes them.
inline void writeNumber(int fd, const unsigned char* database, long long index, Counts& counts) {
  if (::pwrite(fd, database + kNumberAt, kNumberLength,
               static_cast<off_t>(index * kDatabaseLength + kNumberAt)) != kNumberLength)
    fail("pwrite");
  ++counts.writes;
}

// A run that wrote promises its numbers are on the disk before it ends, so
// the floor pays for that one flush too (and only when it wrote).
inline void flushIfWritten(int fd, const Counts& counts) {
  if (counts.writes > 0 && ::fdatasync(fd) != 0) fail("fdatasync");
}

inline bool renumbersAll(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "/N") != nullptr || std::strstr(argv[i], "/n") != nullptr) return true;
  return false;
}

struct Pass {
  bool renumberAll = false;
  int next = 1;
};

// Whether a member database of the group is to be written: a zero-group
// member always, in a renumbering run every member, else one without a
// number above 0.
inline bool wantsWrite(const Pass& pass, unsigned char groupId, const unsigned char* database) {
  return groupId == kZeroGroup || pass.renumberAll || numberOf(database) <= 0;
}

// Sets the number of a member that wantsWrite.
inline void assign(Pass& pass, unsigned char groupId, unsigned char* database) {
  if (groupId == kZeroGroup) {
    setNumber(database, 0);
    return;
  }
  if (pass.next > kHighestNumber) {
    std::fputs("floor: the numbers run out; the host is not fit to measure\n", stderr);
    _exit(2);
  }
  setNumber(database, pass.next++);
}

inline int report(const Counts& counts) {
  char line[160];
  int size = std::snprintf(line, sizeof line, "reads %lld\nwrites %lld\nmembers %lld\n",
                           counts.reads, counts.writes, counts.members);
  return ::write(1, line, static_cast<size_t>(size)) == size ? 0 : 2;
}

}  // namespace floor_run
