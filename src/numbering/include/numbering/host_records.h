#pragma once
// The host's group and database records, as far as the numbering reads or
// writes them. Records are read whole as byte images; of a database record
// only the QWK number is ever written back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwk::numbering {

// The host's two files, in the current directory, by these names.
inline constexpr std::string_view kGroupFileName = "dbgroup.cfg";
inline constexpr std::string_view kDatabaseFileName = "database.cfg";

inline constexpr std::uint16_t kGroupRecordLength = 128;
inline constexpr std::uint16_t kDatabaseRecordLength = 131;
inline constexpr std::uint8_t kNumberedGroupKind = 'M';
inline constexpr std::uint8_t kZeroNumberGroupId = 255;

using DatabaseGroupRecord = std::array<std::byte, kGroupRecordLength>;
using DatabaseRecord = std::array<std::byte, kDatabaseRecordLength>;

// Field offsets.
inline constexpr std::size_t kGroupKindOffset = 0;
inline constexpr std::size_t kGroupIdOffset = 1;
inline constexpr std::size_t kDatabaseNameOffset = 40;
inline constexpr std::size_t kDatabaseNameLength = 32;
inline constexpr std::size_t kDatabaseGroupIdOffset = 74;
inline constexpr std::size_t kQwkNumberOffset = 93;  // little-endian, unaligned
inline constexpr std::size_t kQwkNumberLength = 2;

std::uint8_t groupKind(const DatabaseGroupRecord& group);
std::uint8_t groupId(const DatabaseGroupRecord& group);
std::uint8_t groupId(const DatabaseRecord& database);
// The name without its trailing blanks; every other byte stays.
std::string displayName(const DatabaseRecord& database);

// The same name as a value of fixed size: a run makes one for every outcome
// it shows, and none of them allocates.
class DisplayName {
 public:
  DisplayName() = default;
  // At most the name field's length.
  DisplayName(std::string_view name);
  DisplayName(const char* name) : DisplayName(std::string_view(name)) {}
  DisplayName(const std::string& name) : DisplayName(std::string_view(name)) {}
  explicit DisplayName(const DatabaseRecord& database);

  std::string_view view() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  friend bool operator==(const DisplayName& a, const DisplayName& b) {
    return a.view() == b.view();
  }

 private:
  std::array<char, kDatabaseNameLength> bytes_{};
  std::uint8_t size_ = 0;
};
std::int16_t qwkNumber(const DatabaseRecord& database);
void setQwkNumber(DatabaseRecord& database, std::int16_t number);

bool isNumberedGroup(const DatabaseGroupRecord& group);
bool isZeroGroup(const DatabaseGroupRecord& group);
// Inline: every walk asks it of every record.
inline bool isMemberDatabase(const DatabaseRecord& database, const DatabaseGroupRecord& group) {
  return database[kDatabaseGroupIdOffset] == group[kGroupIdOffset];
}

}  // namespace qwk::numbering
