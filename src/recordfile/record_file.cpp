#include "recordfile/record_file.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "failure/error_line.h"
#include "failure/file_errors.h"
#include "failure/fatal.h"

namespace qwk::recordfile {

using failure::FileRequest;
using platform::FileFailure;
namespace fail = failure;

namespace {

constexpr std::size_t kLongestPath = 4095;
// How often a file found is opened, and looked for again, before a name
// that goes on changing under the run is refused.
constexpr int kOpenings = 5;

using Lookup = FoundName::Lookup;

// The detail says which file, what was being done and why.
[[noreturn]] void raise(FileRequest request, const platform::FileError& failure,
                        std::string detail) {
  // The number depends on the request as well as the failure, so one system failure can be
  // reported differently when opening and when writing.
  fail::raiseFatal(fail::errorNumberFor(request, failure.kind), std::move(detail));
}

std::string recordText(std::int64_t recordNumber) {
  return "record " + std::to_string(recordNumber);
}

// A plain description of a kind of failure, when the system gave no more.
std::string_view describe(FileFailure failure) {
  switch (failure) {
    case FileFailure::none: return "no failure";
    case FileFailure::pathNotFound: return "its directory does not exist";
    case FileFailure::fileNotFound: return "the file does not exist";
    case FileFailure::fileExists: return "a file of that name exists";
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
  return "the system refused the request";
}

bool isValidName(std::string_view name) {
  // The explicit length 3 keeps the zero byte in the set: built from the literal alone, the view
  // would end before it and a name holding a zero byte would pass.
  return name.find_first_of(std::string_view("*?\0", 3)) == std::string_view::npos;
}

}  // namespace

// Only a pointer is kept, so the file system must outlive this object, whose destructor may still
// close a handle through it.
RecordFile::RecordFile(platform::FileSystem& files) : files_(&files) {}

std::string RecordFile::why(const platform::FileError& failure) {
  return failure.reason.empty() ? std::string(describe(failure.kind)) : failure.reason;
}

RecordFile::~RecordFile() { closeQuietly(); }

void RecordFile::closeQuietly() noexcept {
  if (!open_) return;
  const platform::FileHandle handle = handle_;
  release();
  try {
    files_->close(handle);
  } catch (const std::bad_alloc&) {
    // No memory for the system's words about a failed close: nothing is
    // told of it here anyway.
  }
}

namespace {

// The entries named in a line: "DATABASE.CFG, Database.Cfg and database.cfg".
std::string listOf(const std::vector<std::string>& entries) {
  std::string text;
  // The first entry is tested for before the last, so a single entry gets no separator; of three,
  // the second gets a comma and the third " and ".
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += (i == 0 ? "" : i + 1 == entries.size() ? " and " : ", ") + entries[i];
  return text;
}

// Whether a name is looked for among the entries of the directory held:
// not one with a directory part.
bool searched(const std::string& name) {
  return !platform::isAbsolutePath(name) &&
         name.find(platform::pathSeparator()) == std::string::npos;
}

// The entries of the directory held that answer to `name`.
platform::NameMatches entriesFor(platform::FileSystem& files, const std::string& name) {
  if (!searched(name)) return {};
  return std::move(files.entriesNamed(std::span(&name, 1)).front());
}

[[noreturn]] void raiseSeveral(const std::string& given, const std::vector<std::string>& entries) {
  fail::raiseFatal(fail::kPathFileAccessError,
                   given +
                       ": several files answer to this name, told apart only by the case "
                       "of their letters, which DOS does not tell apart: " +
                       listOf(entries) +
                       "; keep one of them (rename or move the others away) and run the "
                       "program again");
}

// The checks of every opening: a name, a valid one, the directory held.
std::string checkedName(platform::FileSystem& files, std::string_view name) {
  std::string given(name);
  if (name.empty()) fail::raiseFatal(fail::kBadFileNameOrNumber, "a file without a name");
  if (!isValidName(name)) fail::raiseFatal(fail::kBadFileName, given + ": not a valid file name");
  if (!platform::isAbsolutePath(given) && !files.holdCurrentDirectory())
    fail::raiseFatal(fail::kDeviceUnavailable,
                     given + ": cannot open: the current directory cannot be found");
  if (given.size() > kLongestPath)
    fail::raiseFatal(fail::kBadFileName, given + ": the path is too long");
  return given;
}

FoundName foundAs(const std::string& given, const platform::NameMatches& matches) {
  if (matches.entries.size() > 1) raiseSeveral(given, matches.entries);
  if (matches.entries.size() == 1) return {given, matches.entries.front(), Lookup::found, {}};
  if (matches.searched) return {given, given, Lookup::missing, {}};
  if (matches.unreadable != FileFailure::none)
    return {given, given, Lookup::unreadable, matches.unreadable};
  return {given, given, Lookup::asGiven, {}};
}

}  // namespace

// The name as given, checked; a relative one is looked up in the directory
// the file system holds, never by a path built from the directory's name.
FoundName findName(platform::FileSystem& files, std::string_view name) {
  const std::string given = checkedName(files, name);
  return foundAs(given, entriesFor(files, given));
}

std::vector<platform::NameMatches> listNames(platform::FileSystem& files,
                                             std::span<const std::string> names) {
  if (!files.holdCurrentDirectory()) return {};
  std::vector<platform::NameMatches> listed = files.entriesNamed(names);
  // Each name as entriesFor would look it up.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!searched(names[i])) listed[i] = {};
  return listed;
}

FoundName findName(platform::FileSystem& files, std::string_view name,
                   const platform::NameMatches& listed) {
  return foundAs(checkedName(files, name), listed);
}

void RecordFile::open(std::string_view name, std::uint16_t recordLength) {
  close();  // an open file is given back before another is opened
  // The other overload calls close() again, which returns at once because the file is no longer
  // open.
  open(findName(*files_, name), recordLength);
}

void RecordFile::whenNotThere(FoundName& name, int opening) {
  if (name.lookup == Lookup::unreadable)
    fail::raiseFatal(fail::kPathFileAccessError,
                     name.given +
                         ": not found under this name, and the directory could not be read to "
                         "find it under another case of its letters (" +
                         why(name.unreadable) + "); nothing was created");
  if (name.lookup != Lookup::found) return;
  // Renamed (to another case of its name, say) or deleted since it was
  // found: looked for afresh. Once found it is never created: a board
  // rewriting it may put it back any moment.
  if (opening == kOpenings)
    fail::raiseFatal(fail::kFileNotFound,
                     name.path +
                         ": renamed or deleted each time it was to be opened, so it was "
                         "not opened; nothing was created; run the program again");
  FoundName again = findName(*files_, name.given);
  if (again.lookup == Lookup::found) name = std::move(again);
}

void RecordFile::open(const FoundName& found, std::uint16_t recordLength) {
  close();
  FoundName name = found;
  for (int opening = 1;; ++opening) {
    auto opened = files_->openShared(name.path);
    if (opened.failure == FileFailure::fileNotFound) {
      whenNotThere(name, opening);
      if (name.lookup == Lookup::found) continue;
      std::optional<platform::FileHandle> made = create(name);
      if (!made) continue;
      adopt(name, recordLength, *made, false);
      created_ = true;
      return;
    }
    if (opened.failure != FileFailure::none)
      raise(FileRequest::open, opened.failure,
            name.path + ": cannot open for writing: " + why(opened.failure));
    adopt(name, recordLength, opened.handle, false);
    return;
  }
}

std::optional<platform::FileHandle> RecordFile::create(FoundName& name) {
  const std::string path = name.path;
  platform::FileError created = files_->createEmpty(path);
  if (created == FileFailure::fileExists) {
    // Made by another program since it was found missing: opened as found.
    name.lookup = Lookup::found;
    return std::nullopt;
  }
  if (created != FileFailure::none)
    raise(FileRequest::create, created, path + ": missing, and cannot be created: " + why(created));
  if (name.lookup == Lookup::missing) {
    // Another program may have made the file meanwhile under another case
    // of its name (a board rewriting it by a new file renamed into place):
    // that one is the file, and the empty one is taken away again.
    platform::NameMatches now = entriesFor(*files_, name.given);
    std::vector<std::string> others;
    for (const auto& entry : now.entries)
      if (entry != path) others.push_back(entry);
    if (!others.empty()) {
      removeMade(path, others);
      if (others.size() > 1) raiseSeveral(name.given, others);
      name = {name.given, others.front(), Lookup::found, {}};
      return std::nullopt;
    }
  }
  auto opened = files_->openShared(path);
  if (opened.failure == FileFailure::fileNotFound)
    raise(FileRequest::reopen, opened.failure,
          path + ": created, and then not found: " + why(opened.failure));
  if (opened.failure != FileFailure::none)
    raise(FileRequest::reopen, opened.failure,
          path + ": cannot open for writing: " + why(opened.failure));
  return opened.handle;
}

void RecordFile::removeMade(const std::string& path, const std::vector<std::string>& others) {
  if (platform::FileError removed = files_->removeCreated(path); removed != FileFailure::none)
    fail::raiseFatal(fail::kPathFileAccessError,
                     path + ": made empty where it was missing, and then " + listOf(others) +
                         " came beside it, and the empty one cannot be removed again (" +
                         why(removed) + "): remove " + path + " and run the program again");
}

void RecordFile::openForReading(std::string_view name, std::uint16_t recordLength) {
  close();
  openForReading(findName(*files_, name), recordLength);
}

void RecordFile::openForReading(const FoundName& found, std::uint16_t recordLength) {
  close();
  FoundName name = found;
  for (int opening = 1;; ++opening) {
    auto opened = files_->openReadOnly(name.path);
    if (opened.failure == FileFailure::fileNotFound && name.lookup != Lookup::missing &&
        name.lookup != Lookup::asGiven) {
      whenNotThere(name, opening);
      continue;
    }
    // A missing file is not created: it is not found.
    if (opened.failure != FileFailure::none)
      raise(FileRequest::open, opened.failure,
            name.path + ": cannot open for reading: " + why(opened.failure));
    adopt(name, recordLength, opened.handle, true);
    return;
  }
}

void RecordFile::adopt(const FoundName& name, std::uint16_t recordLength,
                       platform::FileHandle handle, bool readOnly) {
  given_ = name.given;
  path_ = name.path;
  recordLength_ = recordLength;
  handle_ = handle;
  open_ = true;
  written_ = false;
  unflushed_ = false;
  readOnly_ = readOnly;
}

std::uint64_t RecordFile::byteLength() {
  if (!open_) fail::raiseFatal(fail::kBadFileNameOrNumber);
  auto result = files_->length(handle_);
  if (result.failure != FileFailure::none) {
    raise(FileRequest::length, result.failure,
          path_ + ": cannot find its length: " + why(result.failure));
  }
  return result.length;
}

// A partial last record is not counted: 300 bytes with records of 131 give 2, leaving 38 over. The
// length is asked for first, so a closed file is refused even when the record length is 0.
std::uint64_t RecordFile::recordCount() {
  std::uint64_t length = byteLength();
  return recordLength_ == 0 ? 0 : length / recordLength_;
}

// Turns a record number into a byte offset: record 3 with a length of 131 starts at 2 * 131 = 262.
// It also holds the checks shared by reads and writes, so it must run before the handle is used. A
// buffer may be shorter than the record but not longer.
std::uint64_t RecordFile::offsetOf(std::int64_t recordNumber, std::size_t bufferSize) const {
  if (recordNumber < 1) fail::raiseFatal(fail::kBadRecordNumber);
  if (!open_) fail::raiseFatal(fail::kBadFileNameOrNumber);
  if (bufferSize > recordLength_) fail::raiseFatal(fail::kBadRecordLength);
  // Any offset a file can have; only one past every file size is refused.
  const auto before = static_cast<std::uint64_t>(recordNumber - 1);
  // Dividing the limit avoids a product that could overflow before it was compared. A record
  // length of 0 skips the division, and every offset is then 0.
  if (recordLength_ != 0 &&
      before > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / recordLength_)
    fail::raiseFatal(fail::kBadRecordNumber);
  return before * recordLength_;
}

// A buffer shorter than the record receives the record's beginning. A result below the buffer's
// size means that the file ended early.
std::size_t RecordFile::get(std::int64_t recordNumber, std::span<std::byte> buffer) {
  return read(recordNumber, 1, offsetOf(recordNumber, buffer.size()), buffer);
}

std::size_t RecordFile::getRun(std::int64_t firstRecord, std::span<std::byte> buffer) {
  // The zero test must come first, as the remainder would otherwise divide by zero. A buffer of
  // 393 bytes with records of 131 passes and holds 3.
  if (recordLength_ == 0 || buffer.empty() || buffer.size() % recordLength_ != 0)
    fail::raiseFatal(fail::kBadRecordLength);
  const auto records = static_cast<std::int64_t>(buffer.size() / recordLength_);
  // offsetOf is given the length of one record, because the size of a longer run would fail its
  // buffer check.
  return read(firstRecord, records, offsetOf(firstRecord, recordLength_), buffer);
}

std::size_t RecordFile::read(std::int64_t firstRecord, std::int64_t records, std::uint64_t offset,
                             std::span<std::byte> buffer) {
  auto result = files_->readAt(handle_, offset, buffer);
  if (result.failure != FileFailure::none) {
    // The words of a failure, made only when one strikes.
    std::string what = path_ + ": " +
                       (records == 1 ? recordText(firstRecord)
                                     : "records " + std::to_string(firstRecord) + " to " +
                                           std::to_string(firstRecord + (records - 1)));
    if (result.failure == FileFailure::badPosition)
      raise(FileRequest::read, result.failure, what + ": its position cannot be reached");
    raise(FileRequest::read, result.failure, what + ": cannot read: " + why(result.failure));
  }
  std::size_t count = std::min(result.count, buffer.size());
  // Past the end of the file a record reads as zero bytes.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), std::byte{0});
  return count;
}

void RecordFile::put(std::int64_t recordNumber, std::span<const std::byte> buffer) {
  // A short buffer hands over only its own bytes; nothing is added to fill the record.
  write(recordNumber, offsetOf(recordNumber, buffer.size()), buffer);
}

void RecordFile::putField(std::int64_t recordNumber, std::size_t fieldOffset,
                          std::span<const std::byte> bytes) {
  // The first test ensures that the subtraction cannot wrap below zero. In a record of 131 bytes,
  // a field at 129 may have 2 bytes but not 3.
  if (fieldOffset > recordLength_ || bytes.size() > recordLength_ - fieldOffset)
    fail::raiseFatal(fail::kBadRecordLength);
  write(recordNumber, offsetOf(recordNumber, recordLength_) + fieldOffset, bytes);
}

void RecordFile::write(std::int64_t recordNumber, std::uint64_t offset,
                       std::span<const std::byte> bytes) {
  // The words of a failure, made only when one strikes: this is the path of
  // every number written.
  auto writing = [&] { return path_ + ": " + recordText(recordNumber) + ": cannot write: "; };
  // A file opened for reading is never written to, whatever the system allows.
  if (readOnly_) fail::raiseFatal(fail::kBadFileMode, writing() + "it is open for reading only");
  written_ = true;
  unflushed_ = true;
  auto result = files_->writeAt(handle_, offset, bytes);
  if (result.failure == FileFailure::badPosition)
    raise(FileRequest::write, result.failure, writing() + "its position cannot be reached");
  bool shortWrite = result.failure == FileFailure::diskFull ||
                    (result.failure == FileFailure::none && result.count < bytes.size());
  if (shortWrite) {
    std::string detail =
        writing() + (result.failure == FileFailure::diskFull
                         ? why(result.failure)
                         : "the system stored " + std::to_string(result.count) + " of its " +
                               std::to_string(bytes.size()) + " bytes (no room left on the disk)");
    closeQuietly();
    raise(FileRequest::write, FileFailure::diskFull, std::move(detail));
  }
  if (result.failure != FileFailure::none)
    raise(FileRequest::write, result.failure, writing() + why(result.failure));
}

void RecordFile::guardBoard(platform::BoardUse use) {
  if (!open_) fail::raiseFatal(fail::kBadFileNameOrNumber);
  switch (files_->guardBoard(handle_, use)) {
    case platform::BoardGuard::taken:
    case platform::BoardGuard::unavailable: return;
    case platform::BoardGuard::heldAlone:
      fail::raiseFatal(fail::kPermissionDenied,
                       path_ + ": another run of " + std::string(fail::kProgramName) +
                           " is numbering this board; run the program again once that run has "
                           "ended");
    case platform::BoardGuard::heldShared:
      throw HeldByReaders{{fail::kPermissionDenied,
                           path_ + ": other runs of " + std::string(fail::kProgramName) +
                               " are reading this board; run the program again once they have "
                               "ended"},
                          path_};
  }
}

void RecordFile::flush() {
  // written_ is left alone here, so close still checks the name after a flush.
  if (!open_ || !unflushed_) return;
  unflushed_ = false;  // one attempt: a failed flush is not retried
  if (platform::FileError failure = files_->flush(handle_); failure != FileFailure::none)
    raise(FileRequest::flush, failure,
          path_ + ": what was written cannot be put on the disk: " + why(failure));
}

// The entry found afresh, as an opening would find it now: a file renamed
// to another case of its name meanwhile is still the file.
bool RecordFile::stillNamed() {
  platform::NameMatches matches = entriesFor(*files_, given_);
  if (!matches.searched || matches.entries.empty()) return files_->namesSameFile(handle_, path_);
  if (matches.entries.size() == 1) return files_->namesSameFile(handle_, matches.entries.front());
  bool among =
      std::any_of(matches.entries.begin(), matches.entries.end(),
                  [&](const std::string& entry) { return files_->namesSameFile(handle_, entry); });
  if (!among) return false;
  closeQuietly();
  fail::raiseFatal(fail::kPathFileAccessError,
                   path_ +
                       ": during the run another file of this name, told apart only by the "
                       "case of its letters, was put beside it: " +
                       listOf(matches.entries) + "; what the run wrote is in " + path_ +
                       "; keep that one and run the program again");
}

// A file made where none was, and not written since, is taken away again
// when another entry of its name has come beside it meanwhile: that one is
// the board's file, and two entries of one name are no one file.
void RecordFile::keepNoSecondEntry() {
  platform::NameMatches matches = entriesFor(*files_, given_);
  std::vector<std::string> others;
  for (const auto& entry : matches.entries)
    if (entry != path_) others.push_back(entry);
  if (others.empty()) return;
  const std::string path = path_;
  closeQuietly();
  removeMade(path, others);
  fail::raiseFatal(fail::kPathFileAccessError,
                   path + ": made empty where it was missing, and then " + listOf(others) +
                       " came beside it, so the empty one was removed again; run the program "
                       "again");
}

void RecordFile::close() {
  if (!open_) return;
  // Checked while the file is still open, so that its identity is known.
  // Without memory for the checks the file is closed all the same, and
  // memory running out is the failure.
  bool gone = false;
  try {
    if (created_ && !written_) keepNoSecondEntry();
    gone = written_ && !stillNamed();
  } catch (const std::bad_alloc&) {
    closeQuietly();
    throw;
  }
  // Let go of before the system is asked: whatever fails from here on, the
  // handle is never given back twice.
  const platform::FileHandle handle = handle_;
  release();
  platform::FileError failure = files_->close(handle);
  if (gone)
    throw ReplacedWhileWritten{
        {fail::kFileNotFound, path_ + ": replaced or deleted during the run, so what the run "
                                      "wrote went to a file that is no longer there; run the "
                                      "program again"},
        path_};
  if (failure != FileFailure::none)
    raise(FileRequest::close, failure, path_ + ": cannot close: " + why(failure));
}

std::optional<platform::FileIdentity> RecordFile::identity() {
  if (!open_) return std::nullopt;
  return files_->fileIdentity(handle_);
}

void RecordFile::release() {
  handle_ = -1;
  open_ = false;
  written_ = false;
  unflushed_ = false;
  readOnly_ = false;
  created_ = false;
}

}  // namespace qwk::recordfile
