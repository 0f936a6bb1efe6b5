#pragma once
// The file system of a preview: every request goes to the real files as a
// real run would make it, so the preview meets the same refusals, except
// that nothing is ever written or created. Writes go into an overlay in
// memory that later reads of the same run see, and a file the run would
// create is an empty one that exists only here.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qwk::platform {

class PreviewFileSystem final : public FileSystem {
 public:
  explicit PreviewFileSystem(FileSystem& real) : real_(&real) {}

  // The host files the real run would have created, in the order it would.
  const std::vector<std::string>& wouldCreate() const { return created_; }

  bool sharingModesAvailable() override { return real_->sharingModesAvailable(); }
  bool holdCurrentDirectory() override { return real_->holdCurrentDirectory(); }
  // Names are found on the real disk: a file the preview would create is
  // missing there, so it is found by the name as given, as it was created.
  NameMatches entriesNamed(const std::string& name) override { return real_->entriesNamed(name); }
  OpenResult openShared(const std::string& path) override;
  OpenResult openReadOnly(const std::string& path) override;
  FileFailure createEmpty(const std::string& path) override;
  LengthResult length(FileHandle handle) override;
  TransferResult readAt(FileHandle handle, std::uint64_t offset,
                        std::span<std::byte> buffer) override;
  TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                         std::span<const std::byte> buffer) override;
  // Nothing of the real files was written, so there is nothing to flush.
  FileFailure flush(FileHandle) override { return FileFailure::none; }
  FileFailure close(FileHandle handle) override;
  bool namesSameFile(FileHandle handle, const std::string& path) override;
  std::string lastFailureReason() override { return real_->lastFailureReason(); }

 private:
  // What the run wrote to one open file: byte offset to byte.
  struct Overlay {
    std::map<std::uint64_t, std::byte> bytes;
    bool imagined = false;  // a file the run would have created
  };
  bool imagined(FileHandle handle) const;

  FileSystem* real_;
  std::vector<std::string> created_;
  std::set<std::string> imaginedPaths_;
  std::map<FileHandle, Overlay> overlays_;
  FileHandle nextImagined_ = -2;  // never a real handle
};

}  // namespace qwk::platform
