#include "numbering/host_records.h"

namespace qwk::numbering {

namespace {

std::uint8_t byteAt(const auto& record, std::size_t offset) {
  return std::to_integer<std::uint8_t>(record[offset]);
}

}  // namespace

std::uint8_t groupKind(const DatabaseGroupRecord& group) { return byteAt(group, kGroupKindOffset); }
std::uint8_t groupId(const DatabaseGroupRecord& group) { return byteAt(group, kGroupIdOffset); }
std::uint8_t groupId(const DatabaseRecord& database) {
  return byteAt(database, kDatabaseGroupIdOffset);
}

std::string databaseName(const DatabaseRecord& database) {
  const auto* first = reinterpret_cast<const char*>(database.data() + kDatabaseNameOffset);
  return std::string(first, kDatabaseNameLength);
}

std::string displayName(const DatabaseRecord& database) {
  // The trailing blanks dropped before the copy: one allocation at most.
  const auto* first = reinterpret_cast<const char*>(database.data() + kDatabaseNameOffset);
  // Most names are short: the blanks after them go eight at a time.
  static_assert(kDatabaseNameLength % 8 == 0);
  std::size_t length = kDatabaseNameLength;
  while (length >= 8 && std::string_view(first + length - 8, 8) == "        ") length -= 8;
  while (length > 0 && first[length - 1] == ' ') --length;
  return std::string(first, length);
}

std::int16_t qwkNumber(const DatabaseRecord& database) {
  auto low = byteAt(database, kQwkNumberOffset);
  auto high = byteAt(database, kQwkNumberOffset + 1);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

void setQwkNumber(DatabaseRecord& database, std::int16_t number) {
  auto bits = static_cast<std::uint16_t>(number);
  database[kQwkNumberOffset] = std::byte(bits & 0xFF);
  database[kQwkNumberOffset + 1] = std::byte(bits >> 8);
}

bool isNumberedGroup(const DatabaseGroupRecord& group) {
  return groupKind(group) == kNumberedGroupKind;
}

bool isZeroGroup(const DatabaseGroupRecord& group) {
  return isNumberedGroup(group) && groupId(group) == kZeroNumberGroupId;
}

}  // namespace qwk::numbering
