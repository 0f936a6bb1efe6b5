#pragma once
// Two host files in memory that check every request the record files make
// of them as it is made: no read but of whole records, no write but the
// two bytes of a member's number, no file growing, no other file opened or
// created. A request against those rules throws std::logic_error, naming
// it. One request may be made to fail (or, for a write, to be cut short).
// The numbering fuzzer and the unit tests both run the passes on them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "numbering/host_records.h"
#include "platform/files.h"

namespace qwk::test {

class MemoryFilesRules {
 protected:
  using FileFailure = platform::FileFailure;
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::size_t kGroup = numbering::kGroupRecordLength;
  static constexpr std::size_t kDatabase = numbering::kDatabaseRecordLength;
  static constexpr std::size_t kNumber = numbering::kQwkNumberOffset;
  static constexpr std::size_t kMemberId = numbering::kDatabaseGroupIdOffset;

  [[noreturn]] static void broken(const char* what) { throw std::logic_error(what); }

  static bool hasNumberedGroup(const Bytes& groups, std::uint8_t id) {
    for (std::size_t at = 0; at + kGroup <= groups.size(); at += kGroup)
      if (groups[at] == 'M' && groups[at + 1] == id) return true;
    return false;
  }
};

struct Fault {
  std::size_t request = 0;  // from 1; 0 for none
  platform::FileFailure failure = platform::FileFailure::none;
  std::optional<std::size_t> shortCount;
};

// Two host files in memory, checking what the passes ask of them.
class MemoryFiles final : public platform::FileSystem, MemoryFilesRules {
 public:
  MemoryFiles(Bytes groups, Bytes databases, Fault fault = {})
      : groups_(std::move(groups)), databases_(std::move(databases)), fault_(fault) {}

  const Bytes& groups() const { return groups_; }
  const Bytes& databases() const { return databases_; }
  bool faulted() const { return fired_; }

  bool holdCurrentDirectory() override { return true; }
  platform::OpenResult openShared(const std::string& name) override {
    if (auto failure = failing()) return {-1, *failure};
    if (name == "dbgroup.cfg") return {1, FileFailure::none};
    if (name == "database.cfg") return {2, FileFailure::none};
    broken("opened a file that is not a host file");
  }
  platform::OpenResult openReadOnly(const std::string&) override {
    broken("opened a host file for reading only");
  }
  platform::FileError createEmpty(const std::string&) override {
    broken("created a file that exists");
  }
  platform::LengthResult length(platform::FileHandle handle) override {
    if (auto failure = failing()) return {0, *failure};
    return {file(handle).size(), FileFailure::none};
  }
  platform::TransferResult readAt(platform::FileHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) override {
    const Bytes& bytes = file(handle);
    const std::size_t length = handle == 1 ? kGroup : kDatabase;
    // One record, or a run of them in one transfer.
    if (buffer.empty() || buffer.size() % length != 0 || offset % length != 0)
      broken("read of a part of a record");
    if (offset + buffer.size() > bytes.size())
      broken("read of an incomplete record or past the end");
    if (auto failure = failing()) return {0, *failure};
    std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
    return {buffer.size(), FileFailure::none};
  }
  platform::TransferResult writeAt(platform::FileHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> buffer) override {
    if (handle != 2) broken("wrote to the group file");
    if (buffer.size() != 2 || offset % kDatabase != kNumber) broken("wrote more than a number");
    const std::size_t record = offset - kNumber;
    if (record + kDatabase > databases_.size()) broken("wrote past the last whole record");
    if (!hasNumberedGroup(groups_, databases_[record + kMemberId]))
      broken("wrote a database of no numbered group");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    std::size_t count = buffer.size();
    if (auto failure = failing(true)) {
      if (!fault_.shortCount) return {0, *failure};
      count = *fault_.shortCount;
    }
    std::memcpy(databases_.data() + offset, bytes, count);
    return {count, FileFailure::none};
  }
  platform::FileError flush(platform::FileHandle handle) override {
    if (handle != 2) broken("flushed the group file, which is never written");
    if (auto failure = failing()) return *failure;
    return FileFailure::none;
  }
  platform::FileError close(platform::FileHandle) override {
    if (auto failure = failing()) return *failure;
    return FileFailure::none;
  }
  bool namesSameFile(platform::FileHandle, const std::string&) override { return true; }

 private:
  Bytes& file(platform::FileHandle handle) {
    if (handle == 1) return groups_;
    if (handle == 2) return databases_;
    broken("used a handle that was never given");
  }
  // The failure of this request, if it is the one to fail. A short write
  // only strikes a write.
  std::optional<FileFailure> failing(bool write = false) {
    if (++requests_ != fault_.request || (fault_.shortCount && !write)) return std::nullopt;
    fired_ = true;
    return fault_.failure;
  }

  Bytes groups_;
  Bytes databases_;
  Fault fault_;
  std::size_t requests_ = 0;
  bool fired_ = false;
};

}  // namespace qwk::test
