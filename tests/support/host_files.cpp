/*
 * Builds the bytes of host records and files, and reads or changes the number inside a finished
 * image. Records lie end to end with no header, so record n starts at n - 1 record lengths. The
 * number's readers and writers share one offset and byte order, and must change together.
 */
#include "support/host_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qwk::test {

namespace {

constexpr std::size_t kGroupLength = 128;
constexpr std::size_t kDatabaseLength = 131;
constexpr std::size_t kNameOffset = 40;
constexpr std::size_t kGroupIdOffset = 74;
constexpr std::size_t kNumberOffset = 93;

}  // namespace

Bytes groupRecord(const Group& group) {
  Bytes record(kGroupLength);
  // Starts after the two real fields; the cast wraps the pattern at 256, so byte 37 (262) becomes
  // 6.
  for (std::size_t i = 2; i < kGroupLength; ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
  record[0] = static_cast<std::uint8_t>(group.kind);
  record[1] = group.id;
  return record;
}

Bytes databaseRecord(const Database& database, std::uint8_t salt) {
  Bytes record(kDatabaseLength);
  // Host data: NUL bytes, bytes above 127 and everything between.
  for (std::size_t i = 0; i < kDatabaseLength; ++i)
    record[i] = static_cast<std::uint8_t>(i * 37 + salt * 11 + (i % 3 == 0 ? 0x80 : 0));
  // The fields go over the filler, so they must come after it. A name is padded with spaces to 32
  // bytes, and a longer one is cut.
  for (std::size_t i = 0; i < 32; ++i)
    record[kNameOffset + i] =
        i < database.name.size() ? static_cast<std::uint8_t>(database.name[i]) : ' ';
  record[kGroupIdOffset] = database.group;
  auto bits = static_cast<std::uint16_t>(database.number);
  // Low byte first: 300 (0x012C) is stored as 0x2C, 0x01.
  record[kNumberOffset] = static_cast<std::uint8_t>(bits & 0xFF);
  record[kNumberOffset + 1] = static_cast<std::uint8_t>(bits >> 8);
  return record;
}

Bytes groupFile(const std::vector<Group>& groups) {
  Bytes bytes;
  for (const auto& group : groups) {
    auto record = groupRecord(group);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes databaseFile(const std::vector<Database>& databases) {
  Bytes bytes;
  std::uint8_t salt = 0;
  for (const auto& database : databases) {
    // The salt wraps after 255, so record 257 repeats the first one's filler.
    auto record = databaseRecord(database, salt++);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed opening also leaves the stream failed, so this one check covers it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int16_t numberOf(const Bytes& databaseFile, std::size_t recordNumber) {
  // Record 2's number is at 131 + 93 = 224. Past the end, at() throws std::out_of_range.
  std::size_t at = (recordNumber - 1) * kDatabaseLength + kNumberOffset;
  // Going through 16 unsigned bits brings the sign back: 0xFF, 0xFF gives -1.
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(databaseFile.at(at) | (databaseFile.at(at + 1) << 8)));
}

// Works on its own copy, so the caller's image stays as it was for comparison.
Bytes withNumber(Bytes databaseFile, std::size_t recordNumber, std::int16_t number) {
  std::size_t at = (recordNumber - 1) * kDatabaseLength + kNumberOffset;
  auto bits = static_cast<std::uint16_t>(number);
  databaseFile.at(at) = static_cast<std::uint8_t>(bits & 0xFF);
  databaseFile.at(at + 1) = static_cast<std::uint8_t>(bits >> 8);
  return databaseFile;
}

}  // namespace qwk::test
