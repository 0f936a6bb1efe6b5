/*
 * Declares the FileSystem implementation for POSIX, which returns a failure code from each file
 * operation but keeps the words for it in the object, to be asked for separately.
 */
#pragma once
// The POSIX file services.

#include "platform/file_system.h"

namespace qwk::platform {

class PosixFileSystem final : public FileSystem {
 public:
  bool sharingModesAvailable() override;
  std::optional<std::string> currentDirectory() override;
  OpenResult openShared(const std::string& path) override;
  OpenResult openReadOnly(const std::string& path) override;
  FileFailure createEmpty(const std::string& path) override;
  LengthResult length(FileHandle handle) override;
  TransferResult readAt(FileHandle handle, std::uint64_t offset,
                        std::span<std::byte> buffer) override;
  TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                         std::span<const std::byte> buffer) override;
  FileFailure close(FileHandle handle) override;
  bool namesSameFile(FileHandle handle, const std::string& path) override;
  // Hands out a copy, so text already fetched survives a later change of reason_.
  std::string lastFailureReason() override { return reason_; }

 private:
  OpenResult openRegular(const std::string& path, int access);
  FileFailure failed(FileFailure failure, std::string reason);
  // Takes no error number, so it has to run before any other call can change errno.
  FileFailure failedBySystem();  // from the system's last error

  // One string per object, not per handle: files open together share it.
  std::string reason_;
};

}  // namespace qwk::platform
