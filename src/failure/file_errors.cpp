/*
 * Turns a failed file request into the error number that ends the run, in two stages. Device
 * errors are settled by the failure alone; for the rest, the request decides what the failure
 * means. Call it only once a request has failed, since FileFailure::none would get a number too.
 */
#include "failure/file_errors.h"

#include "failure/fatal.h"

namespace qwk::failure {

using platform::FileFailure;

std::uint8_t errorNumberFor(FileRequest request, FileFailure failure) {
  // These cases and numbers match those of deviceErrorNumber, so a change here concerns both.
  switch (failure) {
    case FileFailure::sharingViolation:
    case FileFailure::lockViolation:
    case FileFailure::writeProtected: return kPermissionDenied;
    case FileFailure::unknownUnit: return kDeviceUnavailable;
    case FileFailure::writeFault: return kDeviceFault;
    case FileFailure::notReady: return kDiskNotReady;
    case FileFailure::unknownMedia: return kDiskMediaError;
    case FileFailure::ioError: return kDeviceIoError;
    default: break;
  }
  switch (request) {
    case FileRequest::open:
      if (failure == FileFailure::pathNotFound) return kPathNotFound;
      if (failure == FileFailure::fileNotFound) return kFileNotFound;
      break;
    case FileRequest::create:
      // A missing directory is not singled out here: creating gives 75 for it, where opening gives
      // 76.
      if (failure == FileFailure::noDirectoryEntry) return kTooManyFiles;
      if (failure == FileFailure::fileNotFound) return kFileNotFound;
      break;
    case FileRequest::reopen:
      if (failure == FileFailure::fileNotFound) return kFileNotFound;
      break;
    // Whatever the first switch let through becomes 63, with no look at which failure it was.
    case FileRequest::length: return kBadRecordNumber;
    case FileRequest::read:
      if (failure == FileFailure::badPosition) return kBadRecordNumber;
      break;
    case FileRequest::write:
      if (failure == FileFailure::badPosition) return kBadRecordNumber;
      if (failure == FileFailure::diskFull) return kDiskFull;
      break;
    case FileRequest::flush:
      if (failure == FileFailure::diskFull) return kDiskFull;
      break;
    case FileRequest::close: break;
  }
  // Reached by each break above: a full disk gives 61 on a write but 75 on a close.
  return kPathFileAccessError;
}

}  // namespace qwk::failure
