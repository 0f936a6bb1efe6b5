#pragma once
// The file system of a preview: every request goes to the real files as a
// real run would make it, so the preview meets the same refusals, except
// that nothing is ever written or created. What a real run would be refused
// when it writes or creates is asked of the system instead. Writes go into
// an overlay in memory that later reads of the same run see, through any
// name that leads to the same file; a file the run would create is an empty
// one that exists only here. The listing runs its passes through one too,
// over the files as its one reading found them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "recordfile/record_file.h"

namespace qwk::driver {

// The bytes written to one file, kept by range: the file is cut into blocks
// and each block holds its written runs, merged where they touch, packed one
// after another. A preview of a large host writes a few bytes into each of
// many records; a node for each would cost far more than the bytes.
class PretendWrites {
 public:
  void write(std::uint64_t offset, std::span<const std::byte> bytes);
  // Lays what was written over `buffer`, which holds `count` bytes read from
  // the file at `offset`: gives the count the buffer then holds, the bytes
  // between the file's end and a write beyond it reading as zeros.
  std::size_t overlay(std::uint64_t offset, std::span<std::byte> buffer, std::size_t count) const;
  // One past the last byte written; 0 when none was.
  std::uint64_t end() const;

 private:
  static constexpr std::uint64_t kBlock = 16384;
  // Block number to its runs: each its start within the block and its
  // length in a word or two, and that many bytes (preview_files.cpp), in
  // the order of their starts, none touching the next.
  std::map<std::uint64_t, std::vector<std::byte>> blocks_;
  void writeInBlock(std::uint64_t block, std::size_t start, std::span<const std::byte> bytes);
};

class PreviewFileSystem final : public platform::FileSystem {
 public:
  explicit PreviewFileSystem(platform::FileSystem& real) : real_(&real) {}

  // The host files the real run would have created, in the order it would.
  const std::vector<std::string>& wouldCreate() const { return created_; }
  // Whether a full disk may stop the real run's creation of that file.
  bool roomUncertain(const std::string& path) const { return roomUncertain_.contains(path); }
  // Lets go of what was written, when memory has run out: the run ends and
  // reads nothing more.
  void forgetWrites() { writes_.clear(); }
  // The words for a file the run wrote to and found replaced: one the real
  // run would have written to.
  static std::string detailOf(const recordfile::ReplacedWhileWritten& replaced);

  bool holdCurrentDirectory() override { return real_->holdCurrentDirectory(); }
  // Names are found on the real disk, and among the files the preview
  // would have created, as the real run would find them there.
  std::vector<platform::NameMatches> entriesNamed(std::span<const std::string> names) override;
  platform::OpenResult openShared(const std::string& path) override;
  platform::OpenResult openReadOnly(const std::string& path) override;
  platform::FileError createEmpty(const std::string& path) override;
  platform::FileError removeCreated(const std::string& path) override;
  platform::LengthResult length(platform::FileHandle handle) override;
  platform::TransferResult readAt(platform::FileHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) override;
  platform::TransferResult writeAt(platform::FileHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> buffer) override;
  // Nothing of the real files was written, so there is nothing to flush.
  platform::FileError flush(platform::FileHandle) override { return platform::FileFailure::none; }
  platform::FileError close(platform::FileHandle handle) override;
  bool namesSameFile(platform::FileHandle handle, const std::string& path) override;
  // The real board's guard, shared as every preview's is: no run may change
  // the board under the preview.
  platform::BoardGuard guardBoard(platform::FileHandle handle, platform::BoardUse) override;

 private:
  // An open file: which file it is, and whether it exists only here.
  struct OpenFile {
    platform::FileIdentity identity;
    bool imagined = false;
    bool byHandle = false;  // the system could not tell its identity
  };
  platform::OpenResult adopt(platform::OpenResult opened);
  platform::OpenResult imagine(const std::string& path);
  const OpenFile* find(platform::FileHandle handle) const;

  platform::FileSystem* real_;
  std::vector<std::string> created_;
  std::set<std::string> roomUncertain_;
  std::map<std::string, platform::FileIdentity> imaginedPaths_;
  std::map<platform::FileHandle, OpenFile> open_;
  // By file, not by handle: what was written through one name is read
  // through the other when both lead to one file, as on the disk.
  std::map<platform::FileIdentity, PretendWrites> writes_;
  platform::FileHandle nextImagined_ = -2;  // never a real handle
  std::uint64_t nextImaginedFile_ = 0;      // never an identity given before
};

}  // namespace qwk::driver
