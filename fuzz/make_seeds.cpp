// Writes the seed inputs of the fuzz targets, built from the same host
// records the tests use:
//   make_seeds NUMBERING_DIR CONSOLE_DIR

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using qwk::test::Bytes;
using qwk::test::Database;
using qwk::test::Group;

// The directory must already exist, as opening a stream creates none. Binary mode keeps bytes such
// as 0x0A from being translated on platforms that do so, and truncation drops the rest of a longer
// earlier seed. A failure ends the whole program with status 1.
void write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "make_seeds: cannot write " << path << "\n";
    std::exit(1);
  }
}

// Mode flags, the request to fail and how, the group file's length, then
// both files.
Bytes numberingSeed(bool renumber, const Bytes& groups, const Bytes& databases,
                    std::uint8_t failRequest = 0, std::uint8_t how = 0) {
  // The length goes low byte first in two bytes, so a group file of 640 bytes gives 0x80, 0x02.
  // One above 65535 bytes would not fit, and the split between the two files would move.
  Bytes seed{static_cast<std::uint8_t>(renumber ? 1 : 0), failRequest, how,
             static_cast<std::uint8_t>(groups.size() & 0xFF),
             static_cast<std::uint8_t>(groups.size() >> 8)};
  seed.insert(seed.end(), groups.begin(), groups.end());
  seed.insert(seed.end(), databases.begin(), databases.end());
  return seed;
}

void numberingSeeds(const fs::path& dir) {
  using qwk::test::databaseFile;
  using qwk::test::groupFile;
  const Bytes twoGroups = groupFile({{'M', 1}, {'M', 2}});
  // Assigning starts after the highest number, 9: A-ONE gets 10, A-TWO gets 11 and B-ONE keeps 9.
  // Renumbering follows the group order instead, giving A-ONE 1, A-TWO 2 and B-ONE 3.
  const Bytes mixed = databaseFile({{"B-ONE", 2, 9}, {"A-ONE", 1, 0}, {"A-TWO", 1, -1}});
  // Only records marked with a capital M count, and group 2 is listed twice. Renumbering therefore
  // gives MEMBER 1 and HELD 2, then 3 and 4 on the second visit, while group 255 sets ZERO to 0.
  // Assigning gives MEMBER 41, because OUTSIDE's 40 counts towards the highest number though no
  // group lists it.
  const Bytes everyKind = groupFile({{'m', 1}, {'M', 2}, {'X', 255}, {'M', 255}, {'M', 2}});
  const Bytes members = databaseFile(
      {{"LOWER", 1, 0}, {"OUTSIDE", 7, 40}, {"MEMBER", 2, 0}, {"ZERO", 255, 5}, {"HELD", 2, 6}});
  Bytes partial = databaseFile({{"FIRST", 1, 0}, {"CUT", 1, 0}});
  // Cuts into the second record, so CUT has no whole record to number.
  partial.resize(131 + 100);
  Bytes partialGroups = groupFile({{'M', 1}});
  // One byte beyond the first record: it looks like the start of a member group, but its id is
  // missing.
  partialGroups.resize(128 + 1, 'M');

  // In "overflow" the next number would be 32768, so NEXT cannot be numbered. "empty" is just the
  // five header bytes, the least the target accepts.
  struct Seed {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"assign", numberingSeed(false, twoGroups, mixed)},
      {"renumber", numberingSeed(true, twoGroups, mixed)},
      {"every-kind-assign", numberingSeed(false, everyKind, members)},
      {"every-kind-renumber", numberingSeed(true, everyKind, members)},
      {"partial-records", numberingSeed(true, partialGroups, partial)},
      {"overflow", numberingSeed(false, groupFile({{'M', 1}}),
                                 databaseFile({{"TOP", 1, 32767}, {"NEXT", 1, 0}}))},
      {"empty", numberingSeed(false, {}, {})},
      {"fail-a-write", numberingSeed(true, twoGroups, mixed, 12, 2)},
      {"fail-a-read", numberingSeed(false, everyKind, members, 9, 0)},
  };
  for (const auto& seed : seeds) write(dir / seed.name, seed.bytes);
}

// The set-up byte (UTF-8 with 16 colours, unless the seed says otherwise), then
// operations: 12 the banner, 13 an outcome, 3 a text, 7 direct output,
// 1 a cursor move, 11 a refresh, 14 the closing, 15 the clock, 17 the
// terminal's size.
Bytes consoleSeed(std::uint8_t flags, const Bytes& operations) {
  Bytes seed{flags};
  seed.insert(seed.end(), operations.begin(), operations.end());
  return seed;
}

// A text argument: its length, then its bytes.
Bytes text(const std::string& bytes) {
  // The length is a single byte, so the text must not exceed 255 bytes; a longer one would have
  // its tail read as operations.
  Bytes out{static_cast<std::uint8_t>(bytes.size())};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// A braced part such as {3} is a list holding the byte 3, not three zero bytes.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void consoleSeeds(const fs::path& dir) {
  // The target reduces and offsets these values: month byte 11 becomes 1 + 11 = 12, while hour
  // byte 9 stays 9.
  const Bytes banner{12, 46, 11, 21, 9, 5, 7, 30};
  // An outcome: kind, number (little-endian), then the name as a text.
  const Bytes numbered = concat({{13, 1, 10, 0}, text("General Chat")});
  const Bytes kept = concat({{13, 2, 0, 0}, text("KEPT")});
  // Ends by moving the clock on 40 milliseconds, then refreshes both before and after the closing.
  const Bytes run = concat({banner, numbered, kept, {15, 40, 11, 14, 11}});
  // The count must match the literal's 21 bytes: a smaller one would drop the high bytes at the
  // end.
  const std::string controls("\x01\x1b[31m\x07\x08\t\r\n\x0b\x0c\x1c\x1d\x1e\x1f\x7f\xb0\xc4\xff",
                             21);
  const std::string report =
      "\r\nPath/File access error in module FORM1    at address 1B3E:0052\r\n";

  // Flags 0x24 mean 16 colours and a last cell that scrolls; 0x10 means 8 colours without UTF-8. A
  // new size from operation 17 stays pending until the display is asked whether to redraw, so
  // refreshes follow it.
  struct Seed {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"run", consoleSeed(0x04, run)},
      {"run-8-colours-ascii", consoleSeed(0x10, run)},
      {"run-redirected", consoleSeed(0x05, run)},
      {"control-bytes",
       consoleSeed(0x24, concat({{3}, text(controls), {11, 7}, text(controls), {11}}))},
      {"report-at-the-bottom",
       consoleSeed(0x04, concat({{1, 25, 70, 7}, text(report), {11, 1, 0, 0, 11}}))},
      {"small-terminal-scrolling", consoleSeed(0x24, concat({{17, 60, 20}, run}))},
      {"resized-mid-run",
       consoleSeed(
           0x04,
           concat({banner, numbered, {17, 79, 24, 11}, kept, {17, 100, 35, 15, 40, 11, 14, 11}}))},
  };
  for (const auto& seed : seeds) write(dir / seed.name, seed.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds NUMBERING_DIR CONSOLE_DIR\n";
    return 2;
  }
  // Both directories are made before any seed is written; existing ones are accepted.
  fs::create_directories(argv[1]);
  fs::create_directories(argv[2]);
  numberingSeeds(argv[1]);
  consoleSeeds(argv[2]);
  return 0;
}
