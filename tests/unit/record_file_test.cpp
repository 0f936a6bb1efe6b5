// RecordFile on the system's file services, on real files in temporary
// directories, the same on every system; the failures the machine cannot
// produce at will come through a faulty file system. Each system's own
// cases are in record_file_posix_test.cpp and windows/record_file_test.cpp.

#include "recordfile/record_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "failure/fatal.h"
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/host_files.h"
#include "support/record_bytes.h"
#include "support/system_files_test.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using platform::FileFailure;
using recordfile::RecordFile;
using test::Bytes;

using test::asBytes;
using test::counting;
using test::errorOf;

using RecordFileTest = test::SystemFilesTest;

// With 300 bytes and records of 128, only two records are whole, so the count rounds down and
// leaves out the 44 bytes at the end. Those bytes can still be read as record 3. Record numbers
// start at 1, so record n begins at offset (n - 1) * 128.
TEST_F(RecordFileTest, ReadsWholeRecordsAndZeroFillsPastTheEnd) {
  Bytes original = counting(300);
  test::writeFile(dir / "f.dat", original);
  RecordFile file(files);
  file.open("f.dat", 128);
  EXPECT_EQ(file.byteLength(), 300u);
  EXPECT_EQ(file.recordCount(), 2u);
  EXPECT_EQ(file.path(), "f.dat");  // looked up in the directory held

  Bytes record(128);
  file.get(2, asBytes(record));
  EXPECT_EQ(record, Bytes(original.begin() + 128, original.begin() + 256));
  // The buffer still holds record 2 here, so the check fails if get copies the 44 bytes left from
  // offset 256 and leaves the other 84 as they were.
  file.get(3, asBytes(record));
  Bytes expected(original.begin() + 256, original.end());
  expected.resize(128, 0);
  EXPECT_EQ(record, expected);
  // Record 4 would start at offset 384, past the end at 300. That is no error: the whole buffer
  // becomes zeros.
  file.get(4, asBytes(record));
  EXPECT_EQ(record, Bytes(128, 0));
  file.close();
  // Reading past the end must not lengthen the file or write the zero fill into it.
  EXPECT_EQ(test::readFile(dir / "f.dat"), original);
}

TEST_F(RecordFileTest, PutReplacesExactlyOneRecordOrAppendsOne) {
  Bytes original = counting(3 * 131);
  test::writeFile(dir / "f.dat", original);
  RecordFile file(files);
  file.open("f.dat", 131);
  Bytes record(131, 0xEE);
  // Record 2 covers bytes 131 to 261, inside the file, so the length checked next stays 393.
  file.put(2, asBytes(record));
  EXPECT_EQ(file.byteLength(), 3u * 131);
  // Record 4 starts at 393, exactly the end of the file, so the put appends without leaving a gap.
  file.put(4, asBytes(record));
  EXPECT_EQ(file.recordCount(), 4u);
  file.close();

  Bytes expected = original;
  std::fill(expected.begin() + 131, expected.begin() + 262, 0xEE);
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(test::readFile(dir / "f.dat"), expected);
}

TEST_F(RecordFileTest, TheCountFollowsTheFileAsOthersChangeIt) {
  test::writeFile(dir / "f.dat", counting(131));
  RecordFile file(files);
  file.open("f.dat", 131);
  EXPECT_EQ(file.recordCount(), 1u);
  // The new length is 785 bytes, one short of a sixth record. The count must come from the file's
  // present length, not from one remembered at open, and the partial record stays out of it.
  test::writeFile(dir / "f.dat", counting(131 * 5 + 130));  // another program grows it
  EXPECT_EQ(file.recordCount(), 5u);
}

TEST_F(RecordFileTest, RefusesBadCallsWithTheirNumbers) {
  RecordFile closed(files);
  Bytes record(128);
  // The record number is judged before the open state: 0 gives 63 even on a closed file, while the
  // valid number 1 below gets as far as 52.
  EXPECT_EQ(errorOf([&] { closed.get(0, asBytes(record)); }), 63);
  EXPECT_EQ(errorOf([&] { closed.put(0, asBytes(record)); }), 63);
  EXPECT_EQ(errorOf([&] { closed.get(1, asBytes(record)); }), 52);
  EXPECT_EQ(errorOf([&] { closed.byteLength(); }), 52);
  // Closing a file that was never opened is allowed; errorOf gives 0 when no error is raised.
  EXPECT_EQ(errorOf([&] { closed.close(); }), 0);

  RecordFile file(files);
  file.open("f.dat", 128);
  // One byte more than the record length given at open is enough to be refused.
  Bytes tooLong(129);
  EXPECT_EQ(errorOf([&] { file.get(1, asBytes(tooLong)); }), 59);
  EXPECT_EQ(errorOf([&] { file.get(-5, asBytes(record)); }), 63);
  // Record 33554433 starts at 4 GiB, within reach; a record beyond every
  // possible file offset is not.
  EXPECT_EQ(errorOf([&] { file.get(33554433, asBytes(record)); }), 0);
  // The offset would be (2^57 - 1) * 128 = 2^64 - 128, which does not fit a signed 64-bit offset,
  // so the number must be refused and not wrapped round to some other position.
  EXPECT_EQ(errorOf([&] { file.get(std::int64_t{1} << 57, asBytes(record)); }), 63);
  file.close();
  EXPECT_EQ(errorOf([&] { file.get(1, asBytes(record)); }), 52);
}

TEST_F(RecordFileTest, CreatesAMissingFileEmpty) {
  RecordFile file(files);
  file.open("new.cfg", 131);
  EXPECT_EQ(file.recordCount(), 0u);
  file.close();
  ASSERT_TRUE(fs::exists(dir / "new.cfg"));
  EXPECT_EQ(fs::file_size(dir / "new.cfg"), 0u);
}

TEST_F(RecordFileTest, AShortReadSaysHowMuchTheFileHeld) {
  test::writeFile(dir / "f.dat", counting(300));
  RecordFile file(files);
  file.open("f.dat", 128);
  Bytes record(128);
  // The result counts the bytes that came from the file, not the zeros added: 128 for a whole
  // record, 300 - 256 = 44 for the partial one, 0 past the end. The caller can thus tell a record
  // of stored zeros from one that is not there.
  EXPECT_EQ(file.get(2, asBytes(record)), 128u);
  EXPECT_EQ(file.get(3, asBytes(record)), 44u);
  EXPECT_EQ(file.get(4, asBytes(record)), 0u);
}

TEST_F(RecordFileTest, PutFieldWritesThoseBytesAlone) {
  test::writeFile(dir / "f.dat", counting(256));
  RecordFile file(files);
  file.open("f.dat", 128);
  Bytes field = {0xAA, 0xBB};
  // The offset within the record counts from 0, unlike the record number, so the field lands at
  // 128 + 93 = 221. The file is compared before close, so the bytes must be visible to other
  // readers by then.
  file.putField(2, 93, asBytes(field));
  Bytes expected = counting(256);
  expected[128 + 93] = 0xAA;
  expected[128 + 94] = 0xBB;
  EXPECT_EQ(test::readFile(dir / "f.dat"), expected);
  // Two bytes at offset 127 would end at 129 and spill into record 2, so the limit is the record's
  // end and not the file's.
  EXPECT_EQ(errorOf([&] { file.putField(1, 127, asBytes(field)); }), 59) << "past the record";
  file.close();
}

TEST_F(RecordFileTest, AShortWriteClosesTheFileThenReportsDiskFull) {
  test::writeFile(dir / "f.dat", counting(262));
  // The first fault reports no failure but lets only 100 of the 131 bytes through; the second is
  // an outright disk full. Both must end in error 61 with the file closed.
  for (auto fault : {test::FaultyFileSystem::Fault{FileFailure::none, 100},
                     test::FaultyFileSystem::Fault{FileFailure::diskFull, std::nullopt}}) {
    test::FaultyFileSystem faulty([&](test::Request request, std::size_t) {
      return request == test::Request::writeAt ? std::optional(fault) : std::nullopt;
    });
    RecordFile file(faulty);
    file.open("f.dat", 131);
    Bytes record(131, 0x41);
    EXPECT_EQ(errorOf([&] { file.put(1, asBytes(record)); }), 61);
    EXPECT_FALSE(file.isOpen());
  }
}

TEST_F(RecordFileTest, PlatformFailuresReachTheirNumbers) {
  test::writeFile(dir / "f.dat", counting(262));
  // Each row names the request that fails, the failure it reports and the error number the caller
  // must see.
  struct Case {
    test::Request request;
    FileFailure failure;
    int error;
  } cases[] = {
      {test::Request::openShared, FileFailure::pathNotFound, 76},
      {test::Request::openShared, FileFailure::sharingViolation, 70},
      {test::Request::openShared, FileFailure::lockViolation, 70},
      {test::Request::openShared, FileFailure::accessDenied, 75},
      {test::Request::openShared, FileFailure::noFreeHandle, 75},
      {test::Request::openShared, FileFailure::writeProtected, 70},
      {test::Request::openShared, FileFailure::notReady, 71},
      {test::Request::openShared, FileFailure::unknownUnit, 68},
      {test::Request::openShared, FileFailure::unknownMedia, 72},
      {test::Request::openShared, FileFailure::ioError, 57},
      {test::Request::openShared, FileFailure::writeFault, 25},
      {test::Request::length, FileFailure::badPosition, 63},
      {test::Request::length, FileFailure::ioError, 57},
      {test::Request::readAt, FileFailure::accessDenied, 75},
      {test::Request::readAt, FileFailure::lockViolation, 70},
      {test::Request::readAt, FileFailure::ioError, 57},
      {test::Request::readAt, FileFailure::badPosition, 63},
      {test::Request::writeAt, FileFailure::writeProtected, 70},
      {test::Request::writeAt, FileFailure::writeFault, 25},
      {test::Request::writeAt, FileFailure::other, 75},
      {test::Request::close, FileFailure::ioError, 57},
      {test::Request::close, FileFailure::other, 75},
  };
  for (const auto& c : cases) {
    test::FaultyFileSystem faulty(test::failEvery(c.request, c.failure));
    RecordFile file(faulty);
    Bytes record(131);
    // One sequence serves every row: recordCount brings in the length request, and the calls after
    // the failing one do not run, which is why a failed read leaves the file open below.
    int error = errorOf([&] {
      file.open("f.dat", 131);
      file.recordCount();
      file.get(1, asBytes(record));
      file.put(1, asBytes(record));
      file.close();
    });
    EXPECT_EQ(error, c.error) << static_cast<int>(c.request) << " " << static_cast<int>(c.failure);
    // Only a short write or a close gives the handle back.
    EXPECT_EQ(file.isOpen(),
              c.request != test::Request::close && c.request != test::Request::openShared);
  }
}

// Opening a missing file takes three steps: an open that finds nothing, the creation, and a second
// open. The rows fail either of the last two. A path not found at the second open gives 75, where
// the table above expects 76 at the first.
TEST_F(RecordFileTest, CreationFailuresReachTheirNumbers) {
  struct Case {
    FileFailure atCreate;
    FileFailure atSecondOpen;
    int error;
  } cases[] = {
      {FileFailure::noDirectoryEntry, FileFailure::none, 67},
      {FileFailure::accessDenied, FileFailure::none, 75},
      {FileFailure::fileNotFound, FileFailure::none, 53},
      {FileFailure::writeProtected, FileFailure::none, 70},
      {FileFailure::none, FileFailure::fileNotFound, 53},
      {FileFailure::none, FileFailure::sharingViolation, 70},
      {FileFailure::none, FileFailure::pathNotFound, 75},
  };
  for (const auto& c : cases) {
    // Counted afresh for each case, since the fault is tied to the second open of that case.
    std::size_t opens = 0;
    test::FaultyFileSystem faulty(
        [&](test::Request request, std::size_t) -> std::optional<test::FaultyFileSystem::Fault> {
          if (request == test::Request::createEmpty && c.atCreate != FileFailure::none)
            return test::FaultyFileSystem::Fault{c.atCreate, std::nullopt};
          // The request is tested first, so the counter moves on opens alone. The first open goes
          // through to the real file system, which has to report the file missing for creation to
          // be tried.
          if (request == test::Request::openShared && ++opens == 2 &&
              c.atSecondOpen != FileFailure::none)
            return test::FaultyFileSystem::Fault{c.atSecondOpen, std::nullopt};
          return std::nullopt;
        });
    RecordFile file(faulty);
    EXPECT_EQ(errorOf([&] { file.open("missing.cfg", 131); }), c.error);
    // Where only the second open fails, the creation has already left an empty file. If it stayed,
    // the next case's first open would succeed and never reach the faults. Removing a file that is
    // not there is no error.
    fs::remove(dir / "missing.cfg");
  }
}

}  // namespace
}  // namespace qwk
