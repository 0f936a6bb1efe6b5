#include "listing/listing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "failure/error_line.h"
#include "failure/fatal.h"
#include "failure/messages.h"
#include "host_image.h"
#include "image_files.h"
#include "listed_run.h"
#include "listing_report.h"
#include "numbering/host_files.h"
#include "recordfile/record_file.h"

namespace qwk::listing {

namespace {

using recordfile::RecordFile;

using numbering::kDatabaseFileName;
using numbering::kGroupFileName;
// The files are read in chunks of whole records of about this size.
constexpr std::size_t kChunkBytes = 64 * 1024;

// What was being done, and to which file, for the line on standard error.
struct Step {
  std::string file;  // as found on disk, once it has been found
  std::string_view doing;
};

// Every whole record, read in chunks of about 64 KiB; gives the bytes of a
// partial record at the end. A record the file no longer holds whole (the
// board has shortened it since its length was asked) ends the file there.
template <typename Record>
std::uint32_t readRecords(RecordFile& file, std::vector<Record>& records, Step& step) {
  constexpr std::uint32_t kLength = std::tuple_size_v<Record>;
  constexpr std::size_t kChunkRecords = kChunkBytes / kLength;
  static_assert(sizeof(Record) == kLength, "records lie end to end in the vector");
  step.doing = "cannot find its length";
  const std::uint64_t length = file.byteLength();
  step.doing = "no memory to hold it";
  records.resize(length / kLength);
  step.doing = "cannot read";
  for (std::size_t first = 0; first < records.size(); first += kChunkRecords) {
    const std::size_t count = std::min(kChunkRecords, records.size() - first);
    auto bytes = std::as_writable_bytes(std::span(records).subspan(first, count));
    std::size_t got = file.getRun(static_cast<std::int64_t>(first + 1), bytes);
    if (got < bytes.size()) {
      records.resize(first + got / kLength);
      return static_cast<std::uint32_t>(got % kLength);
    }
  }
  return static_cast<std::uint32_t>(length % kLength);
}

HostImage readHost(platform::FileSystem& files, Step& step) {
  using numbering::HostFile;
  HostImage host;
  numbering::HostFiles hostFiles(files);
  // Both names are found first, from one reading of the directory, as a
  // run finds them: a name that leads to several entries is reported before
  // a missing group file.
  step = {std::string(kGroupFileName), "cannot open for reading"};
  const std::vector<platform::NameMatches> listed = hostFiles.listBoth();
  host.groupName = hostFiles.find(HostFile::groups, listed);
  step = {std::string(kDatabaseFileName), "cannot open for reading"};
  host.databaseName = hostFiles.find(HostFile::databases, listed);
  step = {host.groupName.path, "cannot open for reading"};
  hostFiles.openForReading(HostFile::groups, host.groupName);
  step = {host.databaseName.path, "cannot open for reading"};
  hostFiles.openForReading(HostFile::databases, host.databaseName);
  // Held while the files are read and let go with them, before the report
  // goes out: a slow reader of the report keeps no run off the board.
  hostFiles.databases().guardBoard(platform::BoardUse::shared);
  const auto groupFile = hostFiles.groups().identity();
  host.oneFile = groupFile && groupFile == hostFiles.databases().identity();
  step.file = host.groupName.path;
  host.groupFileTail = readRecords(hostFiles.groups(), host.groups, step);
  step.file = host.databaseName.path;
  host.databaseFileTail = readRecords(hostFiles.databases(), host.databases, step);
  step.doing = "cannot close";
  hostFiles.databases().close();
  step.file = host.groupName.path;
  hostFiles.groups().close();
  return host;
}

// The line of a failed run: which file, what was being done and why. The
// record file's detail says all that; the step stands in where it has none.
std::string failureLine(const Step& step, std::uint8_t errorNumber, std::string detail) {
  if (detail.empty())
    detail = std::string(step.file) + ": " + std::string(step.doing) + ": " +
             std::string(failure::messages::errorText(errorNumber));
  return failure::failureLine(detail, errorNumber);
}

// Writes the line of a failure and gives the run's status: the failure's
// number, or 7 with the fixed line of running out when there is no memory
// to make the line.
int tellFailure(const Write& err, const Step& step, std::uint8_t errorNumber,
                const std::string& detail) {
  try {
    err(failureLine(step, errorNumber, detail));
    return errorNumber;
  } catch (const std::bad_alloc&) {
    err(failure::kOutOfMemoryLine);
    return failure::kOutOfMemory;
  }
}

}  // namespace

int listHost(platform::FileSystem& files, const MakeView& makeView, const Write& out,
             const Write& err, ListOptions options) {
  Step step{std::string(kGroupFileName), "cannot open for reading"};
  HostImage host;
  try {
    host = readHost(files, step);
  } catch (const failure::FatalError& failure) {
    return tellFailure(err, step, failure.errorNumber, failure.detail);
  } catch (const std::bad_alloc&) {
    return tellFailure(err, step, failure::kOutOfMemory, {});
  }
  try {
    // The run itself, over the files as they were read: what it writes
    // stays in the view, where the report reads what it left.
    ImageFiles image(host);
    const std::unique_ptr<platform::FileSystem> view = makeView(image);
    numbering::HostFiles run(*view);
    const ListedRun listed = runOver(
        run, host,
        options.renumberAll ? numbering::Mode::renumberAll : numbering::Mode::assignMissing);
    const std::size_t findings = writeListing(host, listed, run.databases(), options.utf8, out);
    return findings == 0 ? kNoFindings : kFindings;
  } catch (const std::bad_alloc&) {
    return tellFailure(err, {"the listing", "no memory to write it"}, failure::kOutOfMemory, {});
  }
}

}  // namespace qwk::listing
