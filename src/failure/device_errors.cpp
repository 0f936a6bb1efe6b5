/*
 * Picks out the file failures that have one error number whatever was being asked of the system.
 */
#include "failure/device_errors.h"

#include "failure/fatal.h"

namespace qwk::failure {

using platform::FileFailure;

std::optional<std::uint8_t> deviceErrorNumber(FileFailure failure) {
  switch (failure) {
    case FileFailure::sharingViolation:
    case FileFailure::lockViolation:
    case FileFailure::writeProtected: return kPermissionDenied;
    case FileFailure::unknownUnit: return kDeviceUnavailable;
    case FileFailure::writeFault: return kDeviceFault;
    case FileFailure::notReady: return kDiskNotReady;
    case FileFailure::unknownMedia: return kDiskMediaError;
    case FileFailure::ioError: return kDeviceIoError;
    // A missing file or a full disk ends here, but so does FileFailure::none, so an empty result
    // does not mean success.
    default: return std::nullopt;
  }
}

}  // namespace qwk::failure
