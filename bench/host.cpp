// qwk_bench_host DIR GROUPS DATABASES: writes a large host directory to
// measure on. Every group is numbered (kind "M", identifiers 1 to 254 and
// then over again), database d belongs to group d mod GROUPS, so each
// database is a member of at least one numbered group. Three databases in
// four already hold a number (1 to 8192, repeating) and are kept; every
// fourth has none and is given one. So a run both keeps and writes, and a
// series can grow well past 32767 databases before the numbers run out.
// Every host data byte holds a pattern, so a changed byte would show.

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

constexpr std::size_t kGroupLength = 128;
constexpr std::size_t kDatabaseLength = 131;
constexpr long kHighestKept = 8192;
constexpr long kHighestNumber = 32767;

unsigned char groupIdOf(std::size_t index) { return static_cast<unsigned char>(index % 254 + 1); }

void appendGroup(Bytes& file, std::size_t g) {
  std::size_t start = file.size();
  file.resize(start + kGroupLength);
  for (std::size_t i = 2; i < kGroupLength; ++i)
    file[start + i] = static_cast<unsigned char>(i * 5 + g);
  file[start] = 'M';
  file[start + 1] = groupIdOf(g);
}

std::int16_t numberOf(std::size_t d) {
  return d % 4 == 0 ? 0 : static_cast<std::int16_t>(d % kHighestKept + 1);
}

void appendDatabase(Bytes& file, std::size_t d, std::size_t groups) {
  std::size_t start = file.size();
  file.resize(start + kDatabaseLength);
  for (std::size_t i = 0; i < kDatabaseLength; ++i)
    file[start + i] = static_cast<unsigned char>(i * 31 + d * 7);
  std::string name = "Database " + std::to_string(d + 1);
  for (std::size_t i = 0; i < 32; ++i)
    file[start + 40 + i] = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
  file[start + 74] = groupIdOf(d % groups);
  auto bits = static_cast<std::uint16_t>(numberOf(d));
  file[start + 93] = static_cast<unsigned char>(bits & 0xFF);
  file[start + 94] = static_cast<unsigned char>(bits >> 8);
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "qwk_bench_host: cannot write " << path << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qwk_bench_host DIR GROUPS DATABASES\n";
    return 2;
  }
  std::filesystem::path directory = argv[1];
  std::size_t groups = std::stoul(argv[2]);
  std::size_t databases = std::stoul(argv[3]);
  // Databases that share a group identifier are visited once per such
  // group, but only the first visit numbers them: the numbers handed out are
  // the databases without one.
  long unnumbered = static_cast<long>((databases + 3) / 4);
  long highest = databases > 1 ? std::min<long>(static_cast<long>(databases) - 1, kHighestKept) : 1;
  if (groups == 0 || highest + unnumbered > kHighestNumber) {
    std::cerr << "qwk_bench_host: " << groups << " groups and " << databases
              << " databases do not make a host that can be numbered\n";
    return 2;
  }
  Bytes groupFile;
  Bytes databaseFile;
  for (std::size_t g = 0; g < groups; ++g) appendGroup(groupFile, g);
  for (std::size_t d = 0; d < databases; ++d) appendDatabase(databaseFile, d, groups);
  std::filesystem::create_directories(directory);
  write(directory / "dbgroup.cfg", groupFile);
  write(directory / "database.cfg", databaseFile);
  return 0;
}
