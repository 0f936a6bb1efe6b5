// Writes a host directory for trying the program out or for measuring it:
//   make_host DIR                 a small sample host with names of our own
//   make_host DIR GROUPS DATABASES [MEMBERS]   a large host to measure on:
//                                 GROUPS numbered groups and DATABASES
//                                 databases, MEMBERS of them (all unless
//                                 given) in a numbered group
// In a large host every group is numbered (kind "M", identifiers 1 to 254
// and then over again) and the m-th member database belongs to group m mod
// GROUPS. The members are spread evenly over database.cfg; the others carry
// the group identifier 0, which no group has, so every walk still reads them
// (a renumbering run hands out one number per member visited, and fewer
// members keep a large host within the 32767 numbers there are). Three
// databases in four already hold a number (1 to 8192, repeating) and are
// kept; every fourth has none and is given one. So a run both keeps and
// writes, and a series can grow well past 32767 databases before the
// numbers run out. Every host data byte holds a pattern, so a changed byte
// would show.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Group {
  char kind;
  unsigned char id;
};

struct Database {
  std::string name;
  unsigned char group;
  std::int16_t number;
};

void appendGroup(Bytes& file, const Group& group) {
  std::size_t start = file.size();
  file.resize(start + 128);
  for (std::size_t i = 2; i < 128; ++i) file[start + i] = static_cast<unsigned char>(i * 5 + group.id);
  file[start] = static_cast<unsigned char>(group.kind);
  file[start + 1] = group.id;
}

void appendDatabase(Bytes& file, const Database& database, std::size_t index) {
  std::size_t start = file.size();
  file.resize(start + 131);
  for (std::size_t i = 0; i < 131; ++i)
    file[start + i] = static_cast<unsigned char>(i * 31 + index * 7);
  for (std::size_t i = 0; i < 32; ++i)
    file[start + 40 + i] = i < database.name.size() ? static_cast<unsigned char>(database.name[i]) : ' ';
  file[start + 74] = database.group;
  auto bits = static_cast<std::uint16_t>(database.number);
  file[start + 93] = static_cast<unsigned char>(bits & 0xFF);
  file[start + 94] = static_cast<unsigned char>(bits >> 8);
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "make_host: cannot write " << path << "\n";
    std::exit(1);
  }
}

void sample(Bytes& groups, Bytes& databases) {
  const std::vector<Group> sampleGroups = {
      {'M', 1}, {'L', 2}, {'M', 3}, {'M', 255}, {'N', 4}, {'M', 5}};
  const std::vector<Database> sampleDatabases = {
      {"General Chat", 1, 3},        {"Sysop Corner", 1, 0},     {"Local Files Talk", 2, 0},
      {"Retro Computing", 3, 0},     {"Amateur Radio", 3, 7},    {"Old Echo Archive", 255, 4},
      {"Private Mail", 255, 0},      {"Network Gateway", 4, 12}, {"Gardening", 5, 0},
      {"Cooking and Recipes", 5, -1}, {"Board Announcements", 1, 0}};
  for (const auto& group : sampleGroups) appendGroup(groups, group);
  std::size_t index = 0;
  for (const auto& database : sampleDatabases) appendDatabase(databases, database, index++);
}

constexpr long kHighestKept = 8192;
constexpr long kHighestNumber = 32767;

unsigned char largeGroupId(std::size_t index) { return static_cast<unsigned char>(index % 254 + 1); }

std::int16_t largeNumber(std::size_t d) {
  return d % 4 == 0 ? 0 : static_cast<std::int16_t>(d % kHighestKept + 1);
}

bool large(Bytes& groups, Bytes& databases, std::size_t groupCount, std::size_t databaseCount,
           std::size_t memberCount) {
  // Databases that share a group identifier are visited once per such
  // group, but only the first visit numbers them: the numbers handed out
  // are the databases without one.
  long unnumbered = static_cast<long>((databaseCount + 3) / 4);
  long highest = databaseCount > 1
                     ? std::min<long>(static_cast<long>(databaseCount) - 1, kHighestKept)
                     : 1;
  if (groupCount == 0 || memberCount > databaseCount || highest + unnumbered > kHighestNumber)
    return false;
  for (std::size_t g = 0; g < groupCount; ++g) appendGroup(groups, {'M', largeGroupId(g)});
  std::size_t member = 0;
  for (std::size_t d = 0; d < databaseCount; ++d) {
    // Database d is a member when the share of members rises past a whole
    // number at it: exactly memberCount of them, evenly apart.
    bool isMember = (d + 1) * memberCount / databaseCount > d * memberCount / databaseCount;
    unsigned char group = isMember ? largeGroupId(member++ % groupCount) : 0;
    appendDatabase(databases, {"Database " + std::to_string(d + 1), group, largeNumber(d)}, d);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::cerr << "usage: make_host DIR [GROUPS DATABASES [MEMBERS]]\n";
    return 2;
  }
  std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  Bytes groups;
  Bytes databases;
  if (argc == 2) {
    sample(groups, databases);
  } else if (std::size_t databaseCount = std::stoul(argv[3]);
             !large(groups, databases, std::stoul(argv[2]), databaseCount,
                    argc == 5 ? std::stoul(argv[4]) : databaseCount)) {
    std::cerr << "make_host: " << argv[2] << " groups and " << argv[3] << " databases"
              << (argc == 5 ? std::string(", ") + argv[4] + " of them members," : std::string())
              << " do not make a host that can be numbered\n";
    return 2;
  }
  write(directory / "dbgroup.cfg", groups);
  write(directory / "database.cfg", databases);
  return 0;
}
