/*
 * Declares the Windows implementation of the FileSystem interface. Requests answer with a
 * FileFailure kind or a result struct, while the wording of a failure stays in the object, where
 * lastFailureReason() picks it up.
 */
#pragma once
// The Windows file services.

#include "platform/file_system.h"

namespace qwk::platform {

class Win32FileSystem final : public FileSystem {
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
  // Returns a copy of the one string the object keeps for all its handles, so read it before
  // another request can replace it.
  std::string lastFailureReason() override { return reason_; }

 private:
  // `access` and `share` are DWORDs (unsigned long), kept out of <windows.h>.
  OpenResult openDiskFile(const std::string& path, unsigned long access, unsigned long share);
  FileFailure failed(FileFailure failure, std::string reason);
  FileFailure failedBySystem();  // from the system's last error

  std::string reason_;
};

}  // namespace qwk::platform
