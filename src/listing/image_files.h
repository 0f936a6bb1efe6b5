#pragma once
// The host's two files as the listing's one reading found them, served from
// memory: the ground under the view that the listing's run goes through, so
// that the run reads that moment of the files and nothing of them since.
// Nothing is written to them: the view above keeps what the run writes.

#include "host_image.h"
#include "platform/files.h"

namespace qwk::listing {

class ImageFiles final : public platform::FileSystem {
 public:
  explicit ImageFiles(const HostImage& image) : image_(&image) {}

  bool holdCurrentDirectory() override { return true; }
  // The two files by the names they were found by; any other is missing.
  platform::OpenResult openShared(const std::string& path) override;
  platform::OpenResult openReadOnly(const std::string& path) override { return openShared(path); }
  // Both files were there when they were read: nothing is ever created.
  platform::FileError createEmpty(const std::string&) override {
    return platform::FileFailure::accessDenied;
  }
  platform::LengthResult length(platform::FileHandle handle) override;
  platform::TransferResult readAt(platform::FileHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) override;
  platform::TransferResult writeAt(platform::FileHandle, std::uint64_t,
                                   std::span<const std::byte>) override {
    return {0, platform::FileFailure::accessDenied};
  }
  platform::FileError flush(platform::FileHandle) override { return platform::FileFailure::none; }
  platform::FileError close(platform::FileHandle) override { return platform::FileFailure::none; }
  bool namesSameFile(platform::FileHandle, const std::string&) override { return true; }
  // One identity for both when both names lead to one file.
  std::optional<platform::FileIdentity> fileIdentity(platform::FileHandle handle) override;

 private:
  std::span<const std::byte> bytesOf(platform::FileHandle handle) const;

  const HostImage* image_;
};

}  // namespace qwk::listing
