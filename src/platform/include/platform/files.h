#pragma once
// The file services the record-file layer needs. A failure comes back as a
// kind (FileFailure) that each system finds in its own errors, so that the
// layers above give it the same error number on every system.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qwk::platform {

// Why a file request failed. The first group are the refusals of the file
// functions; the second group are the device (critical) errors.
enum class FileFailure {
  none,
  pathNotFound,       // a directory of the path does not exist
  fileNotFound,       // the directory exists, the file does not
  accessDenied,       // refused for lack of access (read-only file, rights)
  sharingViolation,   // another program holds the file in a forbidding mode
  lockViolation,      // another program holds a lock over the bytes
  noFreeHandle,       // the process or system is out of file handles
  noDirectoryEntry,   // a file cannot be created: the directory is full
  badName,            // not a valid file name
  badPosition,        // the position cannot be reached
  diskFull,           // no room for the bytes written
  // device errors
  writeProtected,
  unknownUnit,
  notReady,
  unknownMedia,
  writeFault,
  ioError,
  other,
};

using FileHandle = std::intptr_t;

struct OpenResult {
  FileHandle handle = -1;
  FileFailure failure = FileFailure::none;
};

struct TransferResult {
  std::size_t count = 0;  // bytes moved; short at the end of a file
  FileFailure failure = FileFailure::none;
};

struct LengthResult {
  std::uint64_t length = 0;
  FileFailure failure = FileFailure::none;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whether files can be opened with a sharing mode (DOS 3.0 and later).
  // Always so on today's systems; the refusal of older ones (error 73) stays
  // behind this seam, as the version checks do.
  virtual bool sharingModesAvailable() = 0;
  // Names that do not start at a root are looked up in the directory that
  // was current at the first call of this, held from then on: every file of
  // the run is found in that one directory, even when it is moved or renamed
  // during the run. False when the current directory cannot be had.
  virtual bool holdCurrentDirectory() = 0;
  // The names below are either absolute or relative to that directory. A
  // symbolic link in the place of the file itself is refused (accessDenied),
  // never followed: the file must be named, not a link to it.
  //
  // Opens an existing file for reading and writing, forbidding others nothing.
  virtual OpenResult openShared(const std::string& name) = 0;
  // Opens an existing regular file for reading only, forbidding others
  // nothing; never creates one, and a read-only file is no refusal.
  virtual OpenResult openReadOnly(const std::string& name) = 0;
  // Creates a new empty file with normal attributes; never replaces one.
  virtual FileFailure createEmpty(const std::string& name) = 0;
  virtual LengthResult length(FileHandle handle) = 0;
  // One positioned transfer each.
  virtual TransferResult readAt(FileHandle handle, std::uint64_t offset,
                                std::span<std::byte> buffer) = 0;
  virtual TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                                 std::span<const std::byte> buffer) = 0;
  // Puts what was written through the handle on the disk itself, past the
  // system's caches, before it returns.
  virtual FileFailure flush(FileHandle handle) = 0;
  // The handle is given back whatever the result.
  virtual FileFailure close(FileHandle handle) = 0;
  // Whether `name` still leads to the file open under `handle`: false once
  // the file has been deleted or another file (or a link) put in its place.
  // When the name cannot be looked up for another reason the answer is
  // true, since nothing says the file has gone.
  virtual bool namesSameFile(FileHandle handle, const std::string& name) = 0;

  // The system's own words for the last request that failed, for a person
  // to read ("the file is read-only (no owner-write permission)"); empty
  // when the implementation has none beyond the failure's kind.
  virtual std::string lastFailureReason() { return {}; }
};

// A plain description of a kind of failure, when the system gave no more.
std::string_view describe(FileFailure failure);

// Why a symbolic link in a host file's place is refused, in words.
inline constexpr std::string_view kLinkRefused =
    "a symbolic link; name the file itself, not a link to it";

// The files of the system the program was built for (files-posix.cpp,
// files-win32.cpp).
class HostFileSystem final : public FileSystem {
 public:
  HostFileSystem() = default;
  ~HostFileSystem() override;  // lets go of the directory held
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  bool sharingModesAvailable() override;
  bool holdCurrentDirectory() override;
  OpenResult openShared(const std::string& name) override;
  OpenResult openReadOnly(const std::string& name) override;
  FileFailure createEmpty(const std::string& name) override;
  LengthResult length(FileHandle handle) override;
  TransferResult readAt(FileHandle handle, std::uint64_t offset,
                        std::span<std::byte> buffer) override;
  TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                         std::span<const std::byte> buffer) override;
  FileFailure flush(FileHandle handle) override;
  FileFailure close(FileHandle handle) override;
  bool namesSameFile(FileHandle handle, const std::string& name) override;
  std::string lastFailureReason() override { return reason_; }

 private:
  // Both openings: for reading and writing, or for reading only.
  OpenResult openExisting(const std::string& name, bool forWriting);
  FileFailure failed(FileFailure failure, std::string reason);
  FileFailure failedBySystem();  // from the system's last error

  std::string reason_;
  // The directory held (files-posix.cpp: a descriptor; files-win32.cpp: its
  // path, kept in `directoryPath_`); -1 until it is held.
  std::intptr_t directory_ = -1;
  std::string directoryPath_;
};

// A path separator and the rules for absolute names on this system.
char pathSeparator();
bool isAbsolutePath(const std::string& name);

}  // namespace qwk::platform
