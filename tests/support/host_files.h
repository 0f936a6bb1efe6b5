#pragma once
// Host files for tests: group and database records built field by field,
// and whole files written and read back as bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qwk::test {

using Bytes = std::vector<std::uint8_t>;

struct Group {
  char kind = 'M';
  std::uint8_t id = 1;
};

struct Database {
  std::string name;
  std::uint8_t group = 1;
  std::int16_t number = 0;
};

// A 128-byte group record; the host data bytes hold a pattern of their own.
Bytes groupRecord(const Group& group);
// A 131-byte database record; the host data bytes hold a pattern that
// differs from record to record (seeded by `salt`).
Bytes databaseRecord(const Database& database, std::uint8_t salt = 0);

Bytes groupFile(const std::vector<Group>& groups);
Bytes databaseFile(const std::vector<Database>& databases);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);

// The QWK number of record n (from 1) of a database file image.
std::int16_t numberOf(const Bytes& databaseFile, std::size_t recordNumber);
// The same file image with record n's number set to `number`.
Bytes withNumber(Bytes databaseFile, std::size_t recordNumber, std::int16_t number);

}  // namespace qwk::test
