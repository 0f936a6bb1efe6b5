#pragma once
// The program's own files, kept for the user outside every board: the
// journals of the runs, which let a run be taken back. They live in the
// user's state directory, made for this user alone when first needed:
// $XDG_STATE_HOME/qwkassign, or ~/.local/state/qwkassign, on POSIX systems;
// %LOCALAPPDATA%\qwkassign on Windows (state_files-posix.cpp,
// state_files-win32.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qwk::platform {

// The directory a run works in, as a board is known by: which directory it
// is, whatever it is called, and what it is called now, for a person to read.
struct BoardDirectory {
  FileIdentity identity;
  std::string path;  // empty when the system cannot tell
};

// A file of the state directory.
struct StateEntry {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units: only compared
};

struct StateListing {
  // fileNotFound when the state directory does not exist (yet).
  FileError failure;
  std::vector<StateEntry> entries;
};

struct StateText {
  FileError failure;
  std::string text;
};

class StateFiles {
 public:
  virtual ~StateFiles() = default;

  // The directory that was current when the program started; nothing when
  // the system cannot tell which it is.
  virtual std::optional<BoardDirectory> currentDirectory() = 0;
  // Where the state directory is, for messages; empty when there is none
  // (no home directory), and whyNoLocation() then says why.
  virtual std::string location() = 0;
  virtual std::string whyNoLocation() = 0;
  // Makes the state directory where it is missing, with the directories
  // above it that are missing, each for this user alone. Refused
  // (accessDenied) where the state directory would lie inside `board`,
  // whose files no journal may sit among.
  virtual FileError prepare(const FileIdentity& board) = 0;
  // The files of the state directory (its subdirectories left out).
  virtual StateListing list() = 0;
  // One file of it; nothing when it is not there (or is no file).
  virtual std::optional<StateEntry> entry(const std::string& name) = 0;
  // A file of the state directory for reading and writing, made (for this
  // user alone) when missing.
  virtual OpenResult open(const std::string& name) = 0;
  // All of `bytes` at `offset`, in one request to the system, so that once
  // it returns the system holds them whatever becomes of the process; a
  // request that stores fewer is diskFull.
  virtual FileError writeAt(FileHandle handle, std::uint64_t offset, std::string_view bytes) = 0;
  // Puts what was written on the disk itself.
  virtual FileError flush(FileHandle handle) = 0;
  virtual FileError close(FileHandle handle) = 0;
  // The first `most` bytes of a file, or all of it when it is shorter.
  virtual StateText read(const std::string& name, std::uint64_t most) = 0;
  virtual FileError remove(const std::string& name) = 0;
};

// The state files of the system the program was built for.
std::unique_ptr<StateFiles> makeHostStateFiles();

}  // namespace qwk::platform
