#pragma once
// The host's files as a real run uses them, noting each file the run
// creates, so that the sysop can be told once the run has ended.

#include <string>
#include <vector>

#include "platform/files.h"

namespace qwk::driver {

class CreatedFiles final : public platform::FileSystem {
 public:
  explicit CreatedFiles(platform::FileSystem& real) : real_(&real) {}

  // The paths of the files created, in the order they were.
  const std::vector<std::string>& created() const { return created_; }

  bool holdCurrentDirectory() override { return real_->holdCurrentDirectory(); }
  std::vector<platform::NameMatches> entriesNamed(std::span<const std::string> names) override {
    return real_->entriesNamed(names);
  }
  platform::OpenResult openShared(const std::string& path) override {
    return real_->openShared(path);
  }
  platform::OpenResult openReadOnly(const std::string& path) override {
    return real_->openReadOnly(path);
  }
  platform::FileError createEmpty(const std::string& path) override {
    platform::FileError failure = real_->createEmpty(path);
    if (failure == platform::FileFailure::none) created_.push_back(path);
    return failure;
  }
  // A file made and taken away again, for another of its name that came
  // meanwhile, is no file the run created.
  platform::FileError removeCreated(const std::string& path) override {
    platform::FileError failure = real_->removeCreated(path);
    if (failure == platform::FileFailure::none) std::erase(created_, path);
    return failure;
  }
  platform::LengthResult length(platform::FileHandle handle) override {
    return real_->length(handle);
  }
  platform::TransferResult readAt(platform::FileHandle handle, std::uint64_t offset,
                                  std::span<std::byte> buffer) override {
    return real_->readAt(handle, offset, buffer);
  }
  platform::TransferResult writeAt(platform::FileHandle handle, std::uint64_t offset,
                                   std::span<const std::byte> buffer) override {
    return real_->writeAt(handle, offset, buffer);
  }
  platform::FileError flush(platform::FileHandle handle) override { return real_->flush(handle); }
  platform::FileError close(platform::FileHandle handle) override { return real_->close(handle); }
  bool namesSameFile(platform::FileHandle handle, const std::string& path) override {
    return real_->namesSameFile(handle, path);
  }
  platform::BoardGuard guardBoard(platform::FileHandle handle, platform::BoardUse use) override {
    return real_->guardBoard(handle, use);
  }
  std::optional<platform::FileIdentity> fileIdentity(platform::FileHandle handle) override {
    return real_->fileIdentity(handle);
  }

 private:
  platform::FileSystem* real_;
  std::vector<std::string> created_;
};

}  // namespace qwk::driver
