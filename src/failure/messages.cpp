/*
 * Maps each error number named in fatal.h to its message. The texts are string literals, so the
 * views stay good for the whole run and need no memory, which lets the report be made after memory
 * has run out.
 */
#include "failure/messages.h"

#include "failure/fatal.h"

namespace qwk::failure::messages {

std::string_view errorText(std::uint8_t errorNumber) {
  // Length matters here: reportInto adds 44 characters of its own in an 80-byte buffer, which
  // leaves 36 for the message. The longest one, for kAdvancedFeatureUnavailable, takes 28.
  switch (errorNumber) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kDivisionByZero: return "Division by zero";
    case kDeviceTimeout: return "Device timeout";
    case kDeviceFault: return "Device fault";
    case kOutOfPaper: return "Out of paper";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kDeviceIoError: return "Device I/O error";
    case kBadRecordLength: return "Bad record length";
    case kDiskFull: return "Disk full";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kAdvancedFeatureUnavailable: return "Advanced feature unavailable";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    // Zero and the gaps between the named numbers, such as 60, end here, so the text is never
    // empty.
    default: return kUnprintable;
  }
}

}  // namespace qwk::failure::messages
