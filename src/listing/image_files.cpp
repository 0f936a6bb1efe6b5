/*
 * Serves the two record vectors of a host image as open files held in memory. Opening turns a
 * found name into a fixed handle, and length and reads turn that handle back into the vector's
 * bytes. The image is only pointed to, so it must outlive this object.
 */
#include "image_files.h"

#include <algorithm>

namespace qwk::listing {

namespace {

constexpr platform::FileHandle kGroupFile = 1;
constexpr platform::FileHandle kDatabaseFile = 2;

}  // namespace

std::span<const std::byte> ImageFiles::bytesOf(platform::FileHandle handle) const {
  if (handle == kGroupFile) return std::as_bytes(std::span(image_->groups));
  if (handle == kDatabaseFile) return std::as_bytes(std::span(image_->databases));
  return {};
}

platform::OpenResult ImageFiles::openShared(const std::string& path) {
  if (path == image_->groupName.path) return {kGroupFile, platform::FileFailure::none};
  if (path == image_->databaseName.path) return {kDatabaseFile, platform::FileFailure::none};
  return {-1, platform::FileFailure::fileNotFound};
}

platform::LengthResult ImageFiles::length(platform::FileHandle handle) {
  return {bytesOf(handle).size(), platform::FileFailure::none};
}

platform::TransferResult ImageFiles::readAt(platform::FileHandle handle, std::uint64_t offset,
                                            std::span<std::byte> buffer) {
  const std::span<const std::byte> bytes = bytesOf(handle);
  // A read at or past the end gives 0 bytes without a failure, and the subtraction below cannot
  // wrap. With 100 bytes, a read of 64 at offset 90 gives 10.
  if (offset >= bytes.size()) return {0, platform::FileFailure::none};
  const std::size_t count = std::min<std::size_t>(buffer.size(), bytes.size() - offset);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
  return {count, platform::FileFailure::none};
}

std::optional<platform::FileIdentity> ImageFiles::fileIdentity(platform::FileHandle handle) {
  if (image_->oneFile) return platform::FileIdentity{0, 0};
  return platform::FileIdentity{0, static_cast<std::uint64_t>(handle)};
}

}  // namespace qwk::listing
