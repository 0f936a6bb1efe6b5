// Writes a host directory for trying the program out or for measuring it:
//   make_host DIR                 a small sample host with names of our own
//   make_host DIR GROUPS DATABASES   a large host: GROUPS numbered groups and
//                                 DATABASES databases spread over them
// Every host data byte holds a pattern, so a changed byte would show.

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

void large(Bytes& groups, Bytes& databases, std::size_t groupCount, std::size_t databaseCount) {
  for (std::size_t g = 0; g < groupCount; ++g)
    appendGroup(groups, {'M', static_cast<unsigned char>(g % 254 + 1)});
  for (std::size_t d = 0; d < databaseCount; ++d) {
    auto group = static_cast<unsigned char>(d % groupCount % 254 + 1);
    appendDatabase(databases, {"Database " + std::to_string(d + 1), group, 0}, d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: make_host DIR [GROUPS DATABASES]\n";
    return 2;
  }
  std::filesystem::path directory = argv[1];
  std::filesystem::create_directories(directory);
  Bytes groups;
  Bytes databases;
  if (argc == 2) {
    sample(groups, databases);
  } else {
    large(groups, databases, std::stoul(argv[2]), std::stoul(argv[3]));
  }
  write(directory / "dbgroup.cfg", groups);
  write(directory / "database.cfg", databases);
  return 0;
}
