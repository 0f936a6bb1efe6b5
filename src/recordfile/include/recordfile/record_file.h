#pragma once
// A file of fixed-length records, read and written by record number, shared
// with other programs and created when missing (or opened for reading only,
// and then never created). Nothing is cached: every get and put is one
// transfer, and the length is asked for afresh each time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qwk::recordfile {

// The requests a record file makes of the system.
// `reopen` is the opening of a file just created; `flush` puts what was
// written on the disk.
enum class FileRequest { open, create, reopen, length, read, write, flush, close };

// The error number a failed request ends the run with: the one table of it,
// by which the record files raise. A device error is the device's number;
// otherwise failure::kPathNotFound for a missing directory, kFileNotFound for
// a missing file at opening (or one just created that is not found),
// kTooManyFiles when the directory has no room for a new entry,
// kBadRecordNumber for a failed length or an unreachable position, kDiskFull
// for a full disk (a write cut short, a flush without room) and
// kPathFileAccessError for every other refusal.
std::uint8_t errorNumberFor(FileRequest request, platform::FileFailure failure);

class RecordFile {
 public:
  explicit RecordFile(platform::FileSystem& files);
  ~RecordFile();  // gives the handle back quietly if still open
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // A name without a directory is looked up in the directory the file
  // system holds (the one current when the first file was opened).
  void open(std::string_view name, std::uint16_t recordLength);
  // Opens an existing file for reading only: a missing file is not created
  // (53 "File not found"), and a put or putField on it is refused with
  // 54 "Bad file mode".
  void openForReading(std::string_view name, std::uint16_t recordLength);
  // Lengths, counts and record numbers are 64-bit: a file beyond 4 GiB is
  // reached whole.
  std::uint64_t byteLength();
  std::uint64_t recordCount();
  // Reads a record and gives the number of bytes the file held of it. The
  // rest of the buffer, past the end of the file, is filled with zero bytes.
  std::size_t get(std::int64_t recordNumber, std::span<std::byte> buffer);
  void put(std::int64_t recordNumber, std::span<const std::byte> buffer);
  // Writes `bytes` into a record at `fieldOffset` within it, in one transfer,
  // leaving every other byte of the record as the file holds it.
  void putField(std::int64_t recordNumber, std::size_t fieldOffset,
                std::span<const std::byte> bytes);
  // Puts what was written since the last flush on the disk itself, past the
  // system's caches; nothing when nothing was written.
  void flush();
  // A file that was written is checked first: its name must still lead to
  // it, or the writes went to a file that was deleted or replaced meanwhile.
  void close();

  // Closes every record file still open in the process.
  static void closeAll();

  bool isOpen() const { return open_; }
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  std::uint16_t recordLength() const { return recordLength_; }

 private:
  std::string lookUpName(std::string_view name) const;
  void adopt(std::string_view name, std::string path, std::uint16_t recordLength,
             platform::FileHandle handle, bool readOnly);
  std::uint64_t offsetOf(std::int64_t recordNumber, std::size_t bufferSize) const;
  void write(std::int64_t recordNumber, std::uint64_t offset, std::span<const std::byte> bytes);
  std::string why(platform::FileFailure failure) const;  // the system's reason, in words
  void release();  // forget the handle and leave the open list

  platform::FileSystem* files_;
  std::string name_;  // as the caller gave it
  std::string path_;  // as it is looked up: absolute, or in the directory held
  std::uint16_t recordLength_ = 0;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
  bool written_ = false;
  bool unflushed_ = false;  // written since the last flush
  bool readOnly_ = false;
  // The process-wide list of open record files.
  RecordFile* previousOpen_ = nullptr;
  RecordFile* nextOpen_ = nullptr;
};

}  // namespace qwk::recordfile
