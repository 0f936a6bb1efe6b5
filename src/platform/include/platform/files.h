#pragma once
// The file services the record-file layer needs. A failure comes back as a
// kind (FileFailure) that each system finds in its own errors, so that the
// layers above give it the same error number on every system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qwk::platform {

// Why a file request failed. The first group are the refusals of the file
// functions; the second group are the device (critical) errors.
enum class FileFailure {
  none,
  pathNotFound,      // a directory of the path does not exist
  fileNotFound,      // the directory exists, the file does not
  fileExists,        // a file of the name to create is there already
  accessDenied,      // refused for lack of access (read-only file, rights)
  sharingViolation,  // another program holds the file in a forbidding mode
  lockViolation,     // another program holds a lock over the bytes
  noFreeHandle,      // the process or system is out of file handles
  noDirectoryEntry,  // a file cannot be created: the directory is full
  badName,           // not a valid file name
  badPosition,       // the position cannot be reached
  diskFull,          // no room for the bytes written
  // device errors
  writeProtected,
  unknownUnit,
  notReady,
  unknownMedia,
  writeFault,
  ioError,
  other,
};

// A request's failure: its kind, and the system's own words for it, for a
// person to read ("the file is read-only (no owner-write permission)"),
// empty when the system gave none beyond the kind. A bare kind converts, so
// that a failure without words is written as its kind alone.
struct FileError {
  FileError() = default;
  FileError(FileFailure failureKind, std::string words = {})  // implicit: a kind is a failure
      : kind(failureKind), reason(std::move(words)) {}
  FileFailure kind = FileFailure::none;
  std::string reason;
  friend bool operator==(const FileError& error, FileFailure failureKind) {
    return error.kind == failureKind;
  }
};

using FileHandle = std::intptr_t;

// How a run of this program uses a board, for keeping its runs apart: one
// that writes the board needs it alone; one that only reads it shares it
// with others that only read, but not with one that writes.
enum class BoardUse { alone, shared };

// The answer to taking a board's guard.
enum class BoardGuard {
  taken,
  heldAlone,    // a run of this program holds it
  heldShared,   // runs that only read hold it (answered only to `alone`)
  unavailable,  // the system cannot guard this board: nothing is kept apart
};

struct OpenResult {
  FileHandle handle = -1;
  FileError failure;
};

struct TransferResult {
  std::size_t count = 0;  // bytes moved; short at the end of a file
  FileError failure;
};

struct LengthResult {
  std::uint64_t length = 0;
  FileError failure;
};

// Whether two names are one as DOS finds files: the same but for the case
// of the ASCII letters 'a' to 'z' and 'A' to 'Z', every other byte as it is,
// by hand: no locale may fold other bytes (a Turkish dotless i, a long s)
// into the letters of a host file's name.
inline bool sameNameButForCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The entries of a directory that answer to one name as DOS finds files.
struct NameMatches {
  // True when the whole directory was read, so that `entries` are all the
  // entries of the name there are. False when the name was not looked up
  // this way (a name with a directory part, a file system that finds names
  // on its own) or when reading the directory failed.
  bool searched = false;
  // Why the directory could not be read, when it could not: what is there
  // under another case of the name is then unknown.
  FileError unreadable;
  std::vector<std::string> entries;  // their names on disk, in byte order
};

// Which file an open handle leads to, whatever name it was opened by: the
// device and inode (POSIX), the volume serial and file index (Windows).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What creating a file would meet, as far as the system can tell without
// creating it.
struct CreateAnswer {
  FileError refusal;  // certain to stop the creation; none when nothing is
  // The file system has no free block left for this user, and the creation
  // may need one (a directory that must grow to take the name): whether it
  // does is known only by making the file.
  bool roomUncertain = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Names that do not start at a root are looked up in the directory that
  // was current at the first call of this, held from then on: every file of
  // the run is found in that one directory, even when it is moved or renamed
  // during the run. False when the current directory cannot be had.
  virtual bool holdCurrentDirectory() = 0;
  // For each of `names` (no directory part), in their order, the entries of
  // the directory held whose names are that name but for the case of ASCII
  // letters: 'a' to 'z' and 'A' to 'Z' alone, whatever the locale, every
  // other byte as it is. One read of the whole directory for all of them
  // (file_names-posix.cpp, file_names-win32.cpp). A file system that finds
  // names on its own searches none.
  virtual std::vector<NameMatches> entriesNamed(std::span<const std::string> names) {
    return std::vector<NameMatches>(names.size());
  }
  // The names below are either absolute or relative to that directory. A
  // symbolic link in the place of the file itself is refused (accessDenied),
  // never followed: the file must be named, not a link to it.
  //
  // Opens an existing file for reading and writing, forbidding others nothing.
  virtual OpenResult openShared(const std::string& name) = 0;
  // Opens an existing regular file for reading only, forbidding others
  // nothing; never creates one, and a read-only file is no refusal.
  virtual OpenResult openReadOnly(const std::string& name) = 0;
  // Creates a new empty file with normal attributes; never replaces one:
  // fileExists when the name is taken (by a file another program made in
  // the meantime, say), and nothing is created.
  virtual FileError createEmpty(const std::string& name) = 0;
  // Removes the file `name` that createEmpty has just made, so long as it
  // is still an empty regular file; anything else there is left alone and
  // the removal refused.
  virtual FileError removeCreated(const std::string&) { return FileFailure::other; }
  virtual LengthResult length(FileHandle handle) = 0;
  // A positioned read. However the system cuts its reads short, they are
  // read on: the count falls short of the buffer only where the file ends.
  virtual TransferResult readAt(FileHandle handle, std::uint64_t offset,
                                std::span<std::byte> buffer) = 0;
  // A positioned write. One that would end past the limit of a file's size
  // (POSIX: ulimit -f) is refused before any byte of it is written
  // (diskFull, with the limit in its words), never cut short.
  virtual TransferResult writeAt(FileHandle handle, std::uint64_t offset,
                                 std::span<const std::byte> buffer) = 0;
  // Puts what was written through the handle on the disk itself, past the
  // system's caches, before it returns.
  virtual FileError flush(FileHandle handle) = 0;
  // The handle is given back whatever the result.
  virtual FileError close(FileHandle handle) = 0;
  // Takes the guard that keeps runs of this program apart on the board
  // whose database file is open under `handle` (-1 for one the caller has
  // no handle of the system's for), and holds it until that handle is closed, or the process
  // ends, however it ends. The board's own programs neither take it nor
  // meet it (board_guard-posix.cpp, board_guard-win32.cpp).
  virtual BoardGuard guardBoard(FileHandle, BoardUse) { return BoardGuard::unavailable; }
  // Whether `name` still leads to the file open under `handle`: false once
  // the file has been deleted or another file (or a link) put in its place.
  // When the name cannot be looked up for another reason the answer is
  // true, since nothing says the file has gone.
  virtual bool namesSameFile(FileHandle handle, const std::string& name) = 0;

  // Questions the system answers without writing or creating anything, for
  // a caller that must meet the refusals of a write or a creation without
  // making it. Where a system cannot answer, nothing stands in the way.
  //
  // Opens an existing file for reading, refused whatever openShared would
  // be refused for writing it (its rights, a read-only, append-only or
  // immutable file, another program's lease or exclusive hold). Where the
  // system can tell those refusals without an opening for writing, none is
  // made: no lease is taken or broken, and no watcher sees the file
  // closed after writing.
  virtual OpenResult openIfWritable(const std::string& name) { return openShared(name); }
  // Whether this user may create `name` with createEmpty once the files of
  // `createdBefore` have been created too (each takes an inode and maybe a
  // block of its file system), and how it would be refused: a file there
  // already (fileExists), a link in the file's place, a directory this user
  // cannot write, a read-only file system, too few inodes left. A device
  // that fails cannot be known beforehand.
  virtual CreateAnswer mayCreate(const std::string&, std::span<const std::string> createdBefore) {
    (void)createdBefore;
    return {};
  }
  // The refusal writeAt gives a write of `size` bytes at `offset` that
  // would end past the limit of a file's size; none when it would not.
  virtual FileError sizeLimitRefusal(std::uint64_t, std::size_t) { return {}; }
  // Which file an open handle leads to; empty when the system cannot tell.
  virtual std::optional<FileIdentity> fileIdentity(FileHandle) { return std::nullopt; }
  // Which file `name` leads to, without opening it; a symbolic link is not
  // followed. Empty when nothing is there or the system cannot tell.
  virtual std::optional<FileIdentity> identityOf(const std::string&) { return std::nullopt; }
};

// Why a symbolic link in a host file's place is refused, in words.
inline constexpr std::string_view kLinkRefused =
    "a symbolic link; name the file itself, not a link to it";

// The files of the system the program was built for.
std::unique_ptr<FileSystem> makeHostFileSystem();

// A path separator and the rules for absolute names on this system.
char pathSeparator();
bool isAbsolutePath(const std::string& name);

}  // namespace qwk::platform
