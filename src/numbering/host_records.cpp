/*
 * Reads and writes single fields of the raw record images at fixed byte offsets, so neither
 * alignment nor the machine's byte order matters. The readers leave the record as it is;
 * setQwkNumber alone changes one, and only in its two number bytes.
 */
#include "numbering/host_records.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

std::string displayName(const DatabaseRecord& database) {
  return std::string(DisplayName(database).view());
}

// Trailing blanks given here are kept and count in comparisons, unlike those of a record's name
// field.
DisplayName::DisplayName(std::string_view name) {
  if (name.size() > bytes_.size()) throw std::length_error("a database name is at most 32 bytes");
  std::copy(name.begin(), name.end(), bytes_.begin());
  size_ = static_cast<std::uint8_t>(name.size());
}

// MAIN and 28 blanks go from 32 to 24, 16 and 8 in whole steps, then byte by byte to 4. An
// all-blank field ends at 0.
DisplayName::DisplayName(const DatabaseRecord& database) {
  // The whole field copied, its trailing blanks then left out of the length.
  const auto* first = reinterpret_cast<const char*>(database.data() + kDatabaseNameOffset);
  std::memcpy(bytes_.data(), first, kDatabaseNameLength);
  // A run makes one for every outcome it shows: the blanks go eight at a
  // time while there are that many.
  std::size_t length = kDatabaseNameLength;
  while (length >= 8 && std::memcmp(bytes_.data() + length - 8, "        ", 8) == 0) length -= 8;
  while (length > 0 && bytes_[length - 1] == ' ') --length;
  size_ = static_cast<std::uint8_t>(length);
}

std::int16_t qwkNumber(const DatabaseRecord& database) {
  auto low = byteAt(database, kQwkNumberOffset);
  auto high = byteAt(database, kQwkNumberOffset + 1);
  // Bytes 2C 01 give 300; FF FF give 65535, which the signed cast turns into -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

void setQwkNumber(DatabaseRecord& database, std::int16_t number) {
  // Unsigned first, so that the shift brings in no sign bits: -2 is stored as FE FF.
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
