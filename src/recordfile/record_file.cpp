#include "recordfile/record_file.h"

#include <algorithm>
#include <limits>

#include "failure/device_errors.h"
#include "failure/fatal.h"

namespace qwk::recordfile {

using platform::FileFailure;
namespace fail = failure;

namespace {

RecordFile* openFiles = nullptr;  // head of the process-wide list

constexpr std::size_t kLongestPath = 4095;

// The detail says which file, what was being done and why.
[[noreturn]] void raise(FileRequest request, FileFailure failure, std::string detail) {
  fail::raiseFatal(errorNumberFor(request, failure), std::move(detail));
}

std::string recordText(std::int64_t recordNumber) {
  return "record " + std::to_string(recordNumber);
}

bool isValidName(std::string_view name) {
  return name.find_first_of(std::string_view("*?\0", 3)) == std::string_view::npos;
}

}  // namespace

std::uint8_t errorNumberFor(FileRequest request, FileFailure failure) {
  if (auto number = fail::deviceErrorNumber(failure)) return *number;
  switch (request) {
    case FileRequest::open:
      if (failure == FileFailure::pathNotFound) return fail::kPathNotFound;
      if (failure == FileFailure::fileNotFound) return fail::kFileNotFound;
      break;
    case FileRequest::create:
      if (failure == FileFailure::noDirectoryEntry) return fail::kTooManyFiles;
      if (failure == FileFailure::fileNotFound) return fail::kFileNotFound;
      break;
    case FileRequest::reopen:
      if (failure == FileFailure::fileNotFound) return fail::kFileNotFound;
      break;
    case FileRequest::length: return fail::kBadRecordNumber;
    case FileRequest::read:
      if (failure == FileFailure::badPosition) return fail::kBadRecordNumber;
      break;
    case FileRequest::write:
      if (failure == FileFailure::badPosition) return fail::kBadRecordNumber;
      if (failure == FileFailure::diskFull) return fail::kDiskFull;
      break;
    case FileRequest::flush:
      if (failure == FileFailure::diskFull) return fail::kDiskFull;
      break;
    case FileRequest::close: break;
  }
  return fail::kPathFileAccessError;
}

RecordFile::RecordFile(platform::FileSystem& files) : files_(&files) {}

std::string RecordFile::why(FileFailure failure) const {
  std::string reason = files_->lastFailureReason();
  return reason.empty() ? std::string(platform::describe(failure)) : reason;
}

RecordFile::~RecordFile() {
  if (open_) {
    files_->close(handle_);
    release();
  }
}

// The name as given, checked; a relative one is looked up in the directory
// the file system holds, never by a path built from the directory's name.
std::string RecordFile::lookUpName(std::string_view name) const {
  const std::string given(name);
  if (!files_->sharingModesAvailable())
    fail::raiseFatal(fail::kAdvancedFeatureUnavailable,
                     given + ": cannot open: this system cannot share files between programs");

  if (name.empty()) fail::raiseFatal(fail::kBadFileNameOrNumber, "a file without a name");
  if (!isValidName(name)) fail::raiseFatal(fail::kBadFileName, given + ": not a valid file name");
  std::string path(name);
  if (!platform::isAbsolutePath(path) && !files_->holdCurrentDirectory())
    fail::raiseFatal(fail::kDeviceUnavailable,
                     given + ": cannot open: the current directory cannot be found");
  if (path.size() > kLongestPath)
    fail::raiseFatal(fail::kBadFileName, given + ": the path is too long");
  return path;
}

void RecordFile::open(std::string_view name, std::uint16_t recordLength) {
  close();  // an open file is given back before another is opened
  const std::string given(name);
  std::string path = lookUpName(name);

  const std::string opening = given + ": cannot open for writing: ";
  auto opened = files_->openShared(path);
  if (opened.failure == FileFailure::fileNotFound) {
    const std::string creating = given + ": missing, and cannot be created: ";
    if (FileFailure created = files_->createEmpty(path); created != FileFailure::none)
      raise(FileRequest::create, created, creating + why(created));
    opened = files_->openShared(path);
    if (opened.failure == FileFailure::fileNotFound)
      raise(FileRequest::reopen, opened.failure,
            given + ": created, and then not found: " + why(opened.failure));
    if (opened.failure != FileFailure::none)
      raise(FileRequest::reopen, opened.failure, opening + why(opened.failure));
  }
  if (opened.failure != FileFailure::none)
    raise(FileRequest::open, opened.failure, opening + why(opened.failure));
  adopt(name, std::move(path), recordLength, opened.handle, false);
}

void RecordFile::openForReading(std::string_view name, std::uint16_t recordLength) {
  close();
  std::string path = lookUpName(name);
  const std::string opening = std::string(name) + ": cannot open for reading: ";
  auto opened = files_->openReadOnly(path);
  // A missing file is not created: it is not found.
  if (opened.failure != FileFailure::none)
    raise(FileRequest::open, opened.failure, opening + why(opened.failure));
  adopt(name, std::move(path), recordLength, opened.handle, true);
}

void RecordFile::adopt(std::string_view name, std::string path, std::uint16_t recordLength,
                       platform::FileHandle handle, bool readOnly) {
  name_ = std::string(name);
  path_ = std::move(path);
  recordLength_ = recordLength;
  handle_ = handle;
  open_ = true;
  written_ = false;
  unflushed_ = false;
  readOnly_ = readOnly;
  nextOpen_ = openFiles;
  previousOpen_ = nullptr;
  if (openFiles) openFiles->previousOpen_ = this;
  openFiles = this;
}

std::uint64_t RecordFile::byteLength() {
  if (!open_) fail::raiseFatal(fail::kBadFileNameOrNumber);
  auto result = files_->length(handle_);
  if (result.failure != FileFailure::none) {
    raise(FileRequest::length, result.failure,
          name_ + ": cannot find its length: " + why(result.failure));
  }
  return result.length;
}

std::uint64_t RecordFile::recordCount() {
  std::uint64_t length = byteLength();
  return recordLength_ == 0 ? 0 : length / recordLength_;
}

std::uint64_t RecordFile::offsetOf(std::int64_t recordNumber, std::size_t bufferSize) const {
  if (recordNumber < 1) fail::raiseFatal(fail::kBadRecordNumber);
  if (!open_) fail::raiseFatal(fail::kBadFileNameOrNumber);
  if (bufferSize > recordLength_) fail::raiseFatal(fail::kBadRecordLength);
  // Any offset a file can have; only one past every file size is refused.
  const auto before = static_cast<std::uint64_t>(recordNumber - 1);
  if (recordLength_ != 0 &&
      before > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / recordLength_)
    fail::raiseFatal(fail::kBadRecordNumber);
  return before * recordLength_;
}

std::size_t RecordFile::get(std::int64_t recordNumber, std::span<std::byte> buffer) {
  return read(recordNumber, 1, offsetOf(recordNumber, buffer.size()), buffer);
}

std::size_t RecordFile::getRun(std::int64_t firstRecord, std::span<std::byte> buffer) {
  if (recordLength_ == 0 || buffer.empty() || buffer.size() % recordLength_ != 0)
    fail::raiseFatal(fail::kBadRecordLength);
  const auto records = static_cast<std::int64_t>(buffer.size() / recordLength_);
  return read(firstRecord, records, offsetOf(firstRecord, recordLength_), buffer);
}

std::size_t RecordFile::read(std::int64_t firstRecord, std::int64_t records, std::uint64_t offset,
                             std::span<std::byte> buffer) {
  auto result = files_->readAt(handle_, offset, buffer);
  if (result.failure != FileFailure::none) {
    // The words of a failure, made only when one strikes.
    std::string what =
        name_ + ": " +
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
  write(recordNumber, offsetOf(recordNumber, buffer.size()), buffer);
}

void RecordFile::putField(std::int64_t recordNumber, std::size_t fieldOffset,
                          std::span<const std::byte> bytes) {
  if (fieldOffset > recordLength_ || bytes.size() > recordLength_ - fieldOffset)
    fail::raiseFatal(fail::kBadRecordLength);
  write(recordNumber, offsetOf(recordNumber, recordLength_) + fieldOffset, bytes);
}

void RecordFile::write(std::int64_t recordNumber, std::uint64_t offset,
                       std::span<const std::byte> bytes) {
  // The words of a failure, made only when one strikes: this is the path of
  // every number written.
  auto writing = [&] { return name_ + ": " + recordText(recordNumber) + ": cannot write: "; };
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
    files_->close(handle_);
    release();
    raise(FileRequest::write, FileFailure::diskFull, std::move(detail));
  }
  if (result.failure != FileFailure::none)
    raise(FileRequest::write, result.failure, writing() + why(result.failure));
}

void RecordFile::flush() {
  if (!open_ || !unflushed_) return;
  unflushed_ = false;  // one attempt: a failed flush is not retried
  if (FileFailure failure = files_->flush(handle_); failure != FileFailure::none)
    raise(FileRequest::flush, failure,
          name_ + ": what was written cannot be put on the disk: " + why(failure));
}

void RecordFile::close() {
  if (!open_) return;
  // Checked while the file is still open, so that its identity is known.
  bool gone = written_ && !files_->namesSameFile(handle_, path_);
  FileFailure failure = files_->close(handle_);
  std::string name = name_;
  release();
  if (gone)
    fail::raiseFatal(fail::kFileNotFound,
                     name + ": replaced or deleted during the run, so what the run wrote went to "
                            "a file that is no longer there; run the program again");
  if (failure != FileFailure::none)
    raise(FileRequest::close, failure, name + ": cannot close: " + why(failure));
}

void RecordFile::closeAll() {
  while (openFiles) openFiles->close();
}

void RecordFile::release() {
  if (previousOpen_) previousOpen_->nextOpen_ = nextOpen_;
  else openFiles = nextOpen_;
  if (nextOpen_) nextOpen_->previousOpen_ = previousOpen_;
  previousOpen_ = nextOpen_ = nullptr;
  handle_ = -1;
  open_ = false;
  written_ = false;
  unflushed_ = false;
  readOnly_ = false;
}

}  // namespace qwk::recordfile
