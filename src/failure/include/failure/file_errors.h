#pragma once
// The error number a failed file request ends the run with: the one table of
// it, by which the record files raise. No retry, no system prompt.

#include <cstdint>

#include "platform/files.h"

namespace qwk::failure {

// The requests a record file makes of the system.
// `reopen` is the opening of a file just created; `flush` puts what was
// written on the disk.
enum class FileRequest { open, create, reopen, length, read, write, flush, close };

// A device error (the drive, the medium, the device) is the device's number
// whatever was asked; otherwise kPathNotFound for a missing directory,
// kFileNotFound for a missing file at opening (or one just created that is
// not found), kTooManyFiles when the directory has no room for a new entry,
// kBadRecordNumber for a failed length or an unreachable position, kDiskFull
// for a full disk (a write cut short, a flush without room) and
// kPathFileAccessError for every other refusal.
std::uint8_t errorNumberFor(FileRequest request, platform::FileFailure failure);

}  // namespace qwk::failure
