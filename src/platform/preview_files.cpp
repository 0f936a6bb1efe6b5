/*
 * Lets a run go through its file work without changing the disk: creations are only remembered by
 * path, and writes are kept in memory per open handle. Opens, reads and lengths of files that do
 * exist go to the real file system, with the handle's own written bytes laid over the result.
 * Those bytes live from open to close, so a file opened again shows none of them.
 */
#include "platform/preview_files.h"

#include <algorithm>

namespace qwk::platform {

bool PreviewFileSystem::imagined(FileHandle handle) const {
  auto overlay = overlays_.find(handle);
  return overlay != overlays_.end() && overlay->second.imagined;
}

OpenResult PreviewFileSystem::openShared(const std::string& path) {
  if (imaginedPaths_.contains(path)) {
    // Counting down gives each imagined open a handle of its own.
    FileHandle handle = nextImagined_--;
    overlays_[handle].imagined = true;
    return {handle, FileFailure::none};
  }
  // Opened for real, as the real run opens it: the same refusals, and no
  // byte changes by an opening.
  OpenResult opened = real_->openShared(path);
  // A fresh overlay, so a handle number used before starts without old writes.
  if (opened.failure == FileFailure::none) overlays_[opened.handle] = Overlay{};
  return opened;
}

// As openShared: a file the preview would have created opens as an empty one.
OpenResult PreviewFileSystem::openReadOnly(const std::string& path) {
  if (imaginedPaths_.contains(path)) {
    FileHandle handle = nextImagined_--;
    overlays_[handle].imagined = true;
    return {handle, FileFailure::none};
  }
  OpenResult opened = real_->openReadOnly(path);
  if (opened.failure == FileFailure::none) overlays_[opened.handle] = Overlay{};
  return opened;
}

FileFailure PreviewFileSystem::createEmpty(const std::string& path) {
  // A path created twice is listed once.
  if (imaginedPaths_.insert(path).second) created_.push_back(path);
  return FileFailure::none;
}

LengthResult PreviewFileSystem::length(FileHandle handle) {
  std::uint64_t written = 0;
  // The bytes are ordered by file offset, so the last key marks the end: 10 bytes written at 95
  // give 104 + 1 = 105.
  if (auto overlay = overlays_.find(handle); overlay != overlays_.end() && !overlay->second.bytes.empty())
    written = overlay->second.bytes.rbegin()->first + 1;
  if (imagined(handle)) return {written, FileFailure::none};
  LengthResult result = real_->length(handle);
  if (result.failure == FileFailure::none) result.length = std::max(result.length, written);
  return result;
}

TransferResult PreviewFileSystem::readAt(FileHandle handle, std::uint64_t offset,
                                         std::span<std::byte> buffer) {
  TransferResult result{0, FileFailure::none};
  if (!imagined(handle)) {
    result = real_->readAt(handle, offset, buffer);
    if (result.failure != FileFailure::none) return result;
  }
  // What the run wrote shows through, and a file the writes made longer
  // reads that far.
  auto& bytes = overlays_[handle].bytes;
  for (auto it = bytes.lower_bound(offset); it != bytes.end() && it->first < offset + buffer.size();
       ++it) {
    // With 3 real bytes read at offset 10 and one written at 15, `at` is 5: positions 3 and 4
    // become zero and the count 6.
    std::size_t at = static_cast<std::size_t>(it->first - offset);
    if (at > result.count) std::fill(buffer.begin() + result.count, buffer.begin() + at, std::byte{0});
    buffer[at] = it->second;
    result.count = std::max(result.count, at + 1);
  }
  return result;
}

TransferResult PreviewFileSystem::writeAt(FileHandle handle, std::uint64_t offset,
                                          std::span<const std::byte> buffer) {
  auto& bytes = overlays_[handle].bytes;
  for (std::size_t i = 0; i < buffer.size(); ++i) bytes[offset + i] = buffer[i];
  return {buffer.size(), FileFailure::none};
}

FileFailure PreviewFileSystem::close(FileHandle handle) {
  // Asked before the erase, which drops the flag; otherwise an imagined handle would reach the
  // real system.
  bool wasImagined = imagined(handle);
  overlays_.erase(handle);
  return wasImagined ? FileFailure::none : real_->close(handle);
}

bool PreviewFileSystem::namesSameFile(FileHandle handle, const std::string& path) {
  return imagined(handle) || real_->namesSameFile(handle, path);
}

}  // namespace qwk::platform
