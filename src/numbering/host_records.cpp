/*
 * Fields are picked out of the raw record images by offset, bytewise or by copying, so a record
 * needs no alignment. The QWK number is put together from its two bytes, low one first, whatever
 * the machine's own order. DisplayName drops the name field's trailing blanks, and displayName
 * gets its string through it.
 */
#include "numbering/host_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// All 32 bytes are kept, trailing blanks and zero bytes included, because the length is given.
std::string databaseName(const DatabaseRecord& database) {
  const auto* first = reinterpret_cast<const char*>(database.data() + kDatabaseNameOffset);
  return std::string(first, kDatabaseNameLength);
}

std::string displayName(const DatabaseRecord& database) {
  return std::string(DisplayName(database).view());
}

DisplayName::DisplayName(std::string_view name) {
  if (name.size() > bytes_.size()) throw std::length_error("a database name is at most 32 bytes");
  // The bytes past the name stay zero here but are blanks when the name comes from a record;
  // equality compares the views, so the two still match.
  std::copy(name.begin(), name.end(), bytes_.begin());
  size_ = static_cast<std::uint8_t>(name.size());
}

DisplayName::DisplayName(const DatabaseRecord& database) {
  // The whole field copied, its trailing blanks then left out of the length.
  const auto* first = reinterpret_cast<const char*>(database.data() + kDatabaseNameOffset);
  std::memcpy(bytes_.data(), first, kDatabaseNameLength);
  // A run makes one for every outcome: the length is found from where the
  // field's bytes are blanks, sixteen at a time where the machine has the
  // vector compares, eight otherwise.
  static_assert(kDatabaseNameLength == 32);
  std::size_t length = kDatabaseNameLength;
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi8(' ');
  const auto blankMask = [&](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_.data() + at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)));
  };
  // One bit a byte that is not a blank, the field's first byte the lowest.
  const std::uint32_t named = ~(blankMask(0) | blankMask(16) << 16);
  // ABC and 29 blanks give named = 7, with 29 leading zeros, so the length is 3. An all-blank
  // field gives 0, for which countl_zero returns 32, and the length is 0.
  length -= static_cast<std::size_t>(std::countl_zero(named));
#else
  static_assert(std::endian::native == std::endian::little, "the first byte is a word's lowest");
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  for (; length > 0; length -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes_.data() + length - 8, sizeof word);
    if (const std::uint64_t differs = word ^ kBlanks; differs != 0) {
      // The division drops the zero bits inside the differing byte itself: for ABC and five blanks
      // in the lowest word, 41 leading zeros make 5 blanks, and 8 becomes 3.
      length -= static_cast<std::size_t>(std::countl_zero(differs)) / 8;
      break;
    }
  }
#endif
  size_ = static_cast<std::uint8_t>(length);
}

std::int16_t qwkNumber(const DatabaseRecord& database) {
  auto low = byteAt(database, kQwkNumberOffset);
  auto high = byteAt(database, kQwkNumberOffset + 1);
  // The sign comes from the high byte: FF FF is 65535 unsigned and becomes -1.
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
  // Id 255 alone is not enough: a group of another kind may carry it without being the zero group.
  return isNumberedGroup(group) && groupId(group) == kZeroNumberGroupId;
}

}  // namespace qwk::numbering
