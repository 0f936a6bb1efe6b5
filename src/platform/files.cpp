/*
 * Turns a FileFailure kind into a short English phrase for a message. It keeps no state, and the
 * views it returns point at string literals, so they stay valid for the whole run.
 */
#include "platform/files.h"

namespace qwk::platform {

std::string_view describe(FileFailure failure) {
  // There is no default label, so a compiler that checks switches over enums can point out a new
  // kind that has no phrase yet.
  switch (failure) {
    case FileFailure::none: return "no failure";
    case FileFailure::pathNotFound: return "its directory does not exist";
    case FileFailure::fileNotFound: return "the file does not exist";
    case FileFailure::accessDenied: return "access refused";
    case FileFailure::sharingViolation: return "another program holds it exclusively";
    case FileFailure::lockViolation: return "another program has locked that part of it";
    case FileFailure::noFreeHandle: return "no file handle is free";
    case FileFailure::noDirectoryEntry: return "the directory has no room for a new file";
    case FileFailure::badName: return "not a valid file name";
    case FileFailure::badPosition: return "the position cannot be reached";
    case FileFailure::diskFull: return "the disk is full";
    case FileFailure::writeProtected: return "the disk is write-protected (read-only)";
    case FileFailure::unknownUnit: return "no such drive";
    case FileFailure::notReady: return "the drive or medium is not ready";
    case FileFailure::unknownMedia: return "the medium is not one the system knows";
    case FileFailure::writeFault: return "the device failed to write";
    case FileFailure::ioError: return "an input/output error";
    case FileFailure::other: return "the system refused the request";
  }
  // Reached only by a value outside the enumerators, such as static_cast<FileFailure>(99), which
  // then reads the same as other.
  return "the system refused the request";
}

}  // namespace qwk::platform
