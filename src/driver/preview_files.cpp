#include "preview_files.h"

#include <algorithm>
#include <limits>

namespace qwk::driver {

using platform::FileFailure;
using platform::FileHandle;
using platform::FileIdentity;

namespace {

// A run as a block holds it: a little-endian word of its start within the
// block (14 bits) and of its length, when that is 1 to 3 bytes (the top two
// bits, less one), else 3 there and a second word of the length; then its
// bytes. A preview writes two bytes at a time, so most runs are short.
constexpr std::size_t kShortestLong = 4;
constexpr std::size_t kLongMark = 3;

struct Run {
  std::size_t start = 0;
  std::size_t length = 0;
  const std::byte* bytes = nullptr;
  std::size_t next = 0;  // where the next run begins
};

std::size_t readU16(const std::byte* at) {
  return std::to_integer<std::size_t>(at[0]) | (std::to_integer<std::size_t>(at[1]) << 8);
}

void appendU16(std::vector<std::byte>& runs, std::size_t value) {
  runs.push_back(static_cast<std::byte>(value & 0xFF));
  runs.push_back(static_cast<std::byte>(value >> 8));
}

Run runAt(const std::vector<std::byte>& runs, std::size_t at) {
  const std::size_t word = readU16(&runs[at]);
  Run run;
  run.start = word & 0x3FFF;
  at += 2;
  if (word >> 14 == kLongMark) {
    run.length = readU16(&runs[at]);
    at += 2;
  } else {
    run.length = (word >> 14) + 1;
  }
  run.bytes = &runs[at];
  run.next = at + run.length;
  return run;
}

void appendRun(std::vector<std::byte>& runs, std::size_t start, std::span<const std::byte> bytes) {
  if (bytes.size() < kShortestLong) {
    appendU16(runs, start | (bytes.size() - 1) << 14);
  } else {
    appendU16(runs, start | kLongMark << 14);
    appendU16(runs, bytes.size());
  }
  runs.insert(runs.end(), bytes.begin(), bytes.end());
}

// Identities no file of the system has: the volume numbers of files that
// exist only in the preview, and of files whose identity the system cannot
// tell (each known by its handle while it is open).
constexpr std::uint64_t kImaginedVolume = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kByHandleVolume = kImaginedVolume - 1;

}  // namespace

// ---- PretendWrites --------------------------------------------------------

void PretendWrites::write(std::uint64_t offset, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const std::uint64_t block = offset / kBlock;
    const auto start = static_cast<std::size_t>(offset % kBlock);
    const std::size_t length = std::min<std::size_t>(bytes.size(), kBlock - start);
    writeInBlock(block, start, bytes.first(length));
    bytes = bytes.subspan(length);
    offset += length;
  }
}

// The block is made anew, to the size it needs: the run written, merged with
// every run it overlaps or touches, takes their place.
void PretendWrites::writeInBlock(std::uint64_t block, std::size_t start,
                                 std::span<const std::byte> bytes) {
  std::vector<std::byte>& old = blocks_[block];
  std::size_t mergedStart = start;
  std::vector<std::byte> merged(bytes.begin(), bytes.end());
  std::vector<std::byte> runs;
  runs.reserve(old.size() + 4 + bytes.size());
  bool placed = false;
  for (std::size_t at = 0; at < old.size();) {
    const Run found = runAt(old, at);
    const std::size_t runStart = found.start;
    const std::size_t runLength = found.length;
    const std::span<const std::byte> run(found.bytes, runLength);
    at = found.next;
    const std::size_t mergedEnd = mergedStart + merged.size();
    if (runStart + runLength < mergedStart) {
      appendRun(runs, runStart, run);
    } else if (runStart > mergedEnd) {
      if (!placed) appendRun(runs, mergedStart, merged);
      placed = true;
      appendRun(runs, runStart, run);
    } else {
      // Overlapping or touching: the old bytes under the new ones.
      const std::size_t from = std::min(runStart, mergedStart);
      const std::size_t to = std::max(runStart + runLength, mergedEnd);
      std::vector<std::byte> joined(to - from);
      std::copy(run.begin(), run.end(),
                joined.begin() + static_cast<std::ptrdiff_t>(runStart - from));
      std::copy(merged.begin(), merged.end(),
                joined.begin() + static_cast<std::ptrdiff_t>(mergedStart - from));
      mergedStart = from;
      merged = std::move(joined);
    }
  }
  if (!placed) appendRun(runs, mergedStart, merged);
  old = std::move(runs);
}

std::size_t PretendWrites::overlay(std::uint64_t offset, std::span<std::byte> buffer,
                                   std::size_t count) const {
  if (buffer.empty()) return count;
  const std::uint64_t last = offset + buffer.size();  // one past
  for (auto block = blocks_.lower_bound(offset / kBlock);
       block != blocks_.end() && block->first * kBlock < last; ++block) {
    const std::vector<std::byte>& runs = block->second;
    for (std::size_t at = 0; at < runs.size();) {
      const Run run = runAt(runs, at);
      const std::uint64_t runStart = block->first * kBlock + run.start;
      const std::size_t runLength = run.length;
      const std::byte* bytes = run.bytes;
      at = run.next;
      const std::uint64_t from = std::max(runStart, offset);
      const std::uint64_t to = std::min(runStart + runLength, last);
      if (from >= to) continue;
      const auto into = static_cast<std::size_t>(from - offset);
      if (into > count)
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count),
                  buffer.begin() + static_cast<std::ptrdiff_t>(into), std::byte{0});
      std::copy(bytes + (from - runStart), bytes + (to - runStart),
                buffer.begin() + static_cast<std::ptrdiff_t>(into));
      count = std::max(count, static_cast<std::size_t>(to - offset));
    }
  }
  return count;
}

std::uint64_t PretendWrites::end() const {
  for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
    const std::vector<std::byte>& runs = block->second;
    std::uint64_t end = 0;
    for (std::size_t at = 0; at < runs.size();) {
      const Run run = runAt(runs, at);
      end = block->first * kBlock + run.start + run.length;
      at = run.next;
    }
    if (end > 0) return end;
  }
  return 0;
}

// ---- PreviewFileSystem ----------------------------------------------------

const PreviewFileSystem::OpenFile* PreviewFileSystem::find(FileHandle handle) const {
  auto open = open_.find(handle);
  return open == open_.end() ? nullptr : &open->second;
}

platform::OpenResult PreviewFileSystem::adopt(platform::OpenResult opened) {
  if (opened.failure != FileFailure::none) return opened;
  OpenFile file;
  if (auto identity = real_->fileIdentity(opened.handle)) {
    file.identity = *identity;
  } else {
    file.identity = {kByHandleVolume, static_cast<std::uint64_t>(opened.handle)};
    file.byHandle = true;
  }
  open_[opened.handle] = file;
  return opened;
}

platform::OpenResult PreviewFileSystem::imagine(const std::string& path) {
  FileHandle handle = nextImagined_--;
  open_[handle] = OpenFile{imaginedPaths_.at(path), true, false};
  return {handle, FileFailure::none};
}

// Opened for reading where the system can tell without an opening for
// writing what such an opening would be refused.
platform::OpenResult PreviewFileSystem::openShared(const std::string& path) {
  if (imaginedPaths_.contains(path)) return imagine(path);
  return adopt(real_->openIfWritable(path));
}

// As openShared: a file the preview would have created opens as an empty one.
platform::OpenResult PreviewFileSystem::openReadOnly(const std::string& path) {
  if (imaginedPaths_.contains(path)) return imagine(path);
  return adopt(real_->openReadOnly(path));
}

// The system is asked whether the file could be created after those the
// preview has imagined so far, which the real run would have created; it is
// then imagined, and only here.
platform::FileError PreviewFileSystem::createEmpty(const std::string& path) {
  if (imaginedPaths_.contains(path)) return FileFailure::fileExists;
  platform::CreateAnswer answer = real_->mayCreate(path, created_);
  if (answer.refusal != FileFailure::none) return answer.refusal;
  imaginedPaths_[path] = FileIdentity{kImaginedVolume, nextImaginedFile_++};
  created_.push_back(path);
  if (answer.roomUncertain) roomUncertain_.insert(path);
  return FileFailure::none;
}

platform::FileError PreviewFileSystem::removeCreated(const std::string& path) {
  if (imaginedPaths_.erase(path) == 0) return FileFailure::fileNotFound;
  std::erase(created_, path);
  roomUncertain_.erase(path);
  return FileFailure::none;
}

std::vector<platform::NameMatches> PreviewFileSystem::entriesNamed(
    std::span<const std::string> names) {
  std::vector<platform::NameMatches> matches = real_->entriesNamed(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!matches[i].searched) continue;
    for (const auto& [path, identity] : imaginedPaths_)
      if (platform::sameNameButForCase(path, names[i])) matches[i].entries.push_back(path);
    std::sort(matches[i].entries.begin(), matches[i].entries.end());
  }
  return matches;
}

platform::LengthResult PreviewFileSystem::length(FileHandle handle) {
  const OpenFile* file = find(handle);
  std::uint64_t written = 0;
  if (file != nullptr)
    if (auto writes = writes_.find(file->identity); writes != writes_.end())
      written = writes->second.end();
  if (file != nullptr && file->imagined) return {written, FileFailure::none};
  platform::LengthResult result = real_->length(handle);
  if (result.failure == FileFailure::none) result.length = std::max(result.length, written);
  return result;
}

platform::TransferResult PreviewFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                                   std::span<std::byte> buffer) {
  const OpenFile* file = find(handle);
  platform::TransferResult result{0, FileFailure::none};
  if (file == nullptr || !file->imagined) {
    result = real_->readAt(handle, offset, buffer);
    if (result.failure != FileFailure::none) return result;
  }
  // What the run wrote shows through, and a file the writes made longer
  // reads that far.
  if (file != nullptr)
    if (auto writes = writes_.find(file->identity); writes != writes_.end())
      result.count = writes->second.overlay(offset, buffer, result.count);
  return result;
}

// The system is asked whether it would refuse the write (a limit of the
// file's size); a write it would take is kept.
platform::TransferResult PreviewFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                                    std::span<const std::byte> buffer) {
  platform::FileError refusal = real_->sizeLimitRefusal(offset, buffer.size());
  if (refusal != FileFailure::none) return {0, refusal};
  if (const OpenFile* file = find(handle); file != nullptr && !buffer.empty())
    writes_[file->identity].write(offset, buffer);
  return {buffer.size(), FileFailure::none};
}

platform::FileError PreviewFileSystem::close(FileHandle handle) {
  const OpenFile* file = find(handle);
  const bool imagined = file != nullptr && file->imagined;
  // A handle's number may be given to another file once it is closed.
  if (file != nullptr && file->byHandle) writes_.erase(file->identity);
  open_.erase(handle);
  return imagined ? FileFailure::none : real_->close(handle);
}

std::string PreviewFileSystem::detailOf(const recordfile::ReplacedWhileWritten& replaced) {
  return replaced.path +
         ": replaced or deleted during the preview, so a real run would have written to a file "
         "that is no longer there; run the program again";
}

// A file the preview would create has no handle of the system's: the guard
// is asked for without one, which a system that guards by the directory
// takes all the same.
platform::BoardGuard PreviewFileSystem::guardBoard(FileHandle handle, platform::BoardUse) {
  const OpenFile* file = find(handle);
  return real_->guardBoard(file != nullptr && file->imagined ? FileHandle{-1} : handle,
                           platform::BoardUse::shared);
}

bool PreviewFileSystem::namesSameFile(FileHandle handle, const std::string& path) {
  const OpenFile* file = find(handle);
  return (file != nullptr && file->imagined) || real_->namesSameFile(handle, path);
}

}  // namespace qwk::driver
