// Both numbering passes over arbitrary host file contents, on files kept in
// memory that check every request as it is made (tests/support): no read
// outside a whole record, no write but the two bytes of a member's number,
// no file growing; a request against those rules throws, and so ends the
// fuzzer with a crash. Without a fault the result must be
// exactly that of a plain model of the rules; with a fault every record is
// left as it was or as the model writes it.
//
// Input: byte 0 bit 0 selects renumbering; byte 1 is the request to fail
// (0: none) and byte 2 how; bytes 3-4 the length of dbgroup.cfg (little-
// endian, cut to what is there); then dbgroup.cfg, then database.cfg.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "failure/fatal.h"
#include "numbering/host_records.h"
#include "numbering/passes.h"
#include "platform/files.h"
#include "recordfile/record_file.h"
#include "support/memory_files.h"

namespace {

using qwk::platform::FileFailure;
using qwk::test::Fault;
using qwk::test::MemoryFiles;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kGroup = qwk::numbering::kGroupRecordLength;
constexpr std::size_t kDatabase = qwk::numbering::kDatabaseRecordLength;
constexpr std::size_t kNumber = qwk::numbering::kQwkNumberOffset;
constexpr std::size_t kMemberId = qwk::numbering::kDatabaseGroupIdOffset;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "numbering_fuzz: %s\n", what);
  std::abort();
}

std::int16_t numberAt(const Bytes& databases, std::size_t record) {
  std::size_t at = record * kDatabase + kNumber;
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(databases[at] | databases[at + 1] << 8));
}

void setNumberAt(Bytes& databases, std::size_t record, std::int16_t number) {
  auto bits = static_cast<std::uint16_t>(number);
  databases[record * kDatabase + kNumber] = static_cast<std::uint8_t>(bits & 0xFF);
  databases[record * kDatabase + kNumber + 1] = static_cast<std::uint8_t>(bits >> 8);
}

// The rules, as plainly as they can be written; with every number each
// record is given along the way (a database of two groups with the same id
// is numbered twice).
struct Modelled {
  Bytes databases;
  int error = 0;
  std::vector<std::vector<std::int16_t>> given;
};

Modelled model(const Bytes& groups, Bytes databases, bool renumber) {
  const std::size_t groupCount = groups.size() / kGroup;
  const std::size_t databaseCount = databases.size() / kDatabase;
  std::vector<std::vector<std::int16_t>> given(databaseCount);
  long next = 1;
  if (!renumber) {
    long highest = 1;
    for (std::size_t d = 0; d < databaseCount; ++d)
      if (numberAt(databases, d) > highest) highest = numberAt(databases, d);
    next = highest + 1;
  }
  for (std::size_t g = 0; g < groupCount; ++g) {
    if (groups[g * kGroup] != 'M') continue;
    const std::uint8_t id = groups[g * kGroup + 1];
    for (std::size_t d = 0; d < databaseCount; ++d) {
      if (databases[d * kDatabase + kMemberId] != id) continue;
      if (id == 255) {
        setNumberAt(databases, d, 0);
      } else if (renumber || numberAt(databases, d) <= 0) {
        if (next > 32767) return {databases, qwk::failure::kOverflow, given};
        setNumberAt(databases, d, static_cast<std::int16_t>(next++));
      } else {
        continue;
      }
      given[d].push_back(numberAt(databases, d));
    }
  }
  return {databases, 0, given};
}

// Short writes store nothing of the number: a cut between its two bytes
// leaves half a number, which no single write can rule out.
Fault faultOf(std::uint8_t request, std::uint8_t how) {
  static const Fault kinds[] = {
      {0, FileFailure::ioError, std::nullopt},        {0, FileFailure::accessDenied, std::nullopt},
      {0, FileFailure::diskFull, std::nullopt},       {0, FileFailure::lockViolation, std::nullopt},
      {0, FileFailure::writeProtected, std::nullopt}, {0, FileFailure::none, 0},
  };
  Fault fault = kinds[how % std::size(kinds)];
  fault.request = request;
  return fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const bool renumber = (data[0] & 1) != 0;
  const Fault fault = faultOf(data[1], data[2]);
  std::size_t groupLength = std::min<std::size_t>(data[3] | data[4] << 8, size - 5);
  const Bytes groups(data + 5, data + 5 + groupLength);
  const Bytes databases(data + 5 + groupLength, data + size);

  MemoryFiles files(groups, databases, fault);
  int error = 0;
  try {
    qwk::numbering::HostFiles host(files);
    host.open(qwk::numbering::HostFile::groups, host.find(qwk::numbering::HostFile::groups));
    host.open(qwk::numbering::HostFile::databases, host.find(qwk::numbering::HostFile::databases));
    auto show = [](const qwk::numbering::NumberingOutcome&) {};
    if (renumber) qwk::numbering::renumberAll(host, show);
    else qwk::numbering::assignMissing(host, show);
    host.closeOpen();
  } catch (const qwk::failure::FatalError& failure) {
    error = failure.errorNumber;
  }

  if (files.groups() != groups) broken("the group file changed");
  if (files.databases().size() != databases.size()) broken("the database file changed length");
  const Modelled expected = model(groups, databases, renumber);
  if (!files.faulted()) {
    if (error != expected.error) broken("ended otherwise than the rules say");
    if (files.databases() != expected.databases) broken("numbered otherwise than the rules say");
    return 0;
  }
  if (error == 0) broken("a failed request went unreported");
  // Each record as it was, or as one of the writes meant for it left it.
  const std::size_t whole = databases.size() / kDatabase;
  for (std::size_t d = 0; d < whole; ++d) {
    Bytes now(files.databases().begin() + d * kDatabase,
              files.databases().begin() + (d + 1) * kDatabase);
    Bytes was(databases.begin() + d * kDatabase, databases.begin() + (d + 1) * kDatabase);
    bool fine = now == was;
    for (std::int16_t number : expected.given[d]) {
      Bytes meant = was;
      setNumberAt(meant, 0, number);
      fine = fine || now == meant;
    }
    if (!fine) broken("a record is neither as it was nor as a write meant it");
  }
  if (!std::equal(databases.begin() + whole * kDatabase, databases.end(),
                  files.databases().begin() + whole * kDatabase))
    broken("the partial last record changed");
  return 0;
}
