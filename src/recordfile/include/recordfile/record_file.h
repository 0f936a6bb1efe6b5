#pragma once
// A file of fixed-length records, read and written by record number, shared
// with other programs and created when missing (or opened for reading only,
// and then never created). Nothing is cached: every get, getRun and put is
// one request to the file system, and the length is asked for afresh each
// time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/fatal.h"
#include "platform/files.h"

namespace qwk::recordfile {

// A file that was written to was deleted, or another file put in its
// place, before it was closed (53): the writes went to a file that is no
// longer there. `path` is the file as it was opened.
struct ReplacedWhileWritten : failure::FatalError {
  std::string path;
};

// The board is held by runs of the program that only read it, so one that
// writes cannot have it (70). `path` is the file its guard was asked for by;
// who those runs are is for the caller to say.
struct HeldByReaders : failure::FatalError {
  std::string path;
};

// A file's name as DOS finds it: a name without a directory part stands for
// the one entry of the directory held that has it, whatever the case of its
// letters (DATABASE.CFG for database.cfg).
struct FoundName {
  // How the name was looked up, which decides whether a file may be made
  // under it: only where a whole reading of the directory found no entry of
  // it, or where the system finds names on its own.
  enum class Lookup {
    found,       // `path` is the one entry of the name
    missing,     // the directory was read whole and holds no entry of the name
    asGiven,     // not looked for among the entries (a name with a directory
                 // part, a system that finds names whatever their case)
    unreadable,  // the directory could not be read: opened as given, never created
  };
  std::string given;  // as the caller gave it
  std::string path;   // as it is opened: the entry found; else the name to open or create
  Lookup lookup = Lookup::asGiven;
  platform::FileError unreadable;  // why the directory could not be read
};

// Looks `name` up, after the checks of every opening (a name, a valid one,
// the directory held). Several entries that match are no one
// file: 75 "Path/File access error", naming each and saying to keep one.
// Nothing is opened or created, so a caller can find every name it needs
// before it creates any.
FoundName findName(platform::FileSystem& files, std::string_view name);
// The entries of the directory held for each of `names`, from one reading
// of it, for findName: names looked up one right after another, with
// nothing between, are found as the directory stood at one moment. Empty
// when the directory cannot be held.
std::vector<platform::NameMatches> listNames(platform::FileSystem& files,
                                             std::span<const std::string> names);
// findName, with the name's entries as listNames gave them for it.
FoundName findName(platform::FileSystem& files, std::string_view name,
                   const platform::NameMatches& listed);

class RecordFile {
 public:
  explicit RecordFile(platform::FileSystem& files);
  ~RecordFile();  // gives the handle back quietly if still open
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // A name without a directory is looked up in the directory the file
  // system holds (the one current when the first file was opened), as
  // findName finds it. A file found is opened and never created: when it
  // has gone by its opening (renamed to another case of its name, deleted)
  // it is looked for again, a few times, and then refused (53). A missing
  // file is created under `path` only where nothing answers to its name
  // (with the directory unreadable, 75), never over a file; when another
  // entry of the name has come by then, that one is opened and the empty
  // file just made removed again, so that one name leads to one file.
  void open(std::string_view name, std::uint16_t recordLength);
  void open(const FoundName& name, std::uint16_t recordLength);
  // Opens an existing file for reading only, found as open finds it: a
  // missing file is not created (53 "File not found"), and a put or
  // putField on it is refused with 54 "Bad file mode".
  void openForReading(std::string_view name, std::uint16_t recordLength);
  void openForReading(const FoundName& name, std::uint16_t recordLength);
  // Lengths, counts and record numbers are 64-bit: a file beyond 4 GiB is
  // reached whole.
  std::uint64_t byteLength();
  std::uint64_t recordCount();
  // Reads a record and gives the number of bytes the file held of it. The
  // rest of the buffer, past the end of the file, is filled with zero bytes.
  std::size_t get(std::int64_t recordNumber, std::span<std::byte> buffer);
  // Reads the run of records from `firstRecord` on that fills `buffer` (a
  // whole number of records, at least one) in one transfer, and gives the
  // number of bytes the file held of them, the rest zero bytes as for get.
  // A failure is raised with the error number a failed get raises.
  std::size_t getRun(std::int64_t firstRecord, std::span<std::byte> buffer);
  void put(std::int64_t recordNumber, std::span<const std::byte> buffer);
  // Writes `bytes` into a record at `fieldOffset` within it, in one transfer,
  // leaving every other byte of the record as the file holds it.
  void putField(std::int64_t recordNumber, std::size_t fieldOffset,
                std::span<const std::byte> bytes);
  // Takes the guard that keeps other runs of the program off the board while
  // this file is open: alone for a run that writes, shared with the others
  // that only read for one that only reads. A board held by a run that
  // writes is 70 "Permission denied"; one held by runs that only read, from
  // a run that writes, is HeldByReaders. Where the system can guard
  // nothing, the file is used unguarded.
  void guardBoard(platform::BoardUse use);
  // Puts what was written since the last flush on the disk itself, past the
  // system's caches; nothing when nothing was written.
  void flush();
  // A file that was written is checked first: its name, found afresh, must
  // still lead to it, or the writes went to a file that was deleted or
  // replaced meanwhile (ReplacedWhileWritten); another entry of the name beside it is 75. A
  // file this opening made and nothing wrote is removed again, and the
  // closing refused (75), when another entry of its name has come beside it.
  void close();

  // Which file is open, whatever name it was opened by; empty when the
  // system cannot tell.
  std::optional<platform::FileIdentity> identity();

  bool isOpen() const { return open_; }
  // The file as found and opened, which the messages name.
  const std::string& path() const { return path_; }
  std::uint16_t recordLength() const { return recordLength_; }

 private:
  void adopt(const FoundName& name, std::uint16_t recordLength, platform::FileHandle handle,
             bool readOnly);
  // What an opening does when the file was not there: for a file found, the
  // name looked up again (or the refusal once it has gone too often); for a
  // missing one, nothing: it is to be created.
  void whenNotThere(FoundName& name, int opening);
  // Creates the missing file `name` and opens it, giving its handle; or
  // nothing, with `name` turned to the entry found, when another program
  // has made one of its name meanwhile.
  std::optional<platform::FileHandle> create(FoundName& name);
  // Takes away the empty file `path` just made, as `others` of its name
  // have come beside it; raises when it cannot.
  void removeMade(const std::string& path, const std::vector<std::string>& others);
  void keepNoSecondEntry();
  // Whether the name, found afresh, leads to the open file (raises when it
  // now leads to several entries).
  bool stillNamed();
  std::uint64_t offsetOf(std::int64_t recordNumber, std::size_t bufferSize) const;
  // One transfer of `records` records from `firstRecord` on, at `offset`.
  std::size_t read(std::int64_t firstRecord, std::int64_t records, std::uint64_t offset,
                   std::span<std::byte> buffer);
  void write(std::int64_t recordNumber, std::uint64_t offset, std::span<const std::byte> bytes);
  // The system's reason, in words.
  static std::string why(const platform::FileError& failure);
  void release();  // forget the handle
  // Lets go of the file, then gives its handle back, raising nothing.
  void closeQuietly() noexcept;

  platform::FileSystem* files_;
  std::string given_;  // the name as the caller gave it, found afresh at the closing
  std::string path_;   // as found and opened: absolute, or in the directory held
  std::uint16_t recordLength_ = 0;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
  bool written_ = false;
  bool unflushed_ = false;  // written since the last flush
  bool readOnly_ = false;
  bool created_ = false;  // made by this opening, where the file was missing
};

}  // namespace qwk::recordfile
