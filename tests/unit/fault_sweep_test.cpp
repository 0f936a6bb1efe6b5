// Every file request of a whole run made to fail in turn, with every kind of
// failure the platform reports: each run ends with its report and a non-zero
// status, and the host files hold nothing but whole records, each as it was
// or as the run meant to write it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "driver/run.h"
#include "failure/fatal.h"
#include "failure/file_errors.h"
#include "failure/messages.h"
#include "recordfile/record_file.h"
#include "support/fake_platform.h"
#include "support/host_files.h"
#include "support/sample_host.h"
#include "support/temp_dir.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using platform::FileFailure;
using test::Bytes;
using test::Request;
using Fault = test::FaultyFileSystem::Fault;

constexpr std::size_t kRecord = 131;

// One way for a request to fail. A short write only applies to writes.
struct FaultKind {
  const char* name;
  FileFailure failure;
  std::optional<std::size_t> shortCount;
};

// A write carries the two bytes of a number only, so a write cut short either
// stores nothing or, cut between the two bytes, half a number; one write
// cannot rule the second out, whichever platform stores it.
const FaultKind kKinds[] = {
    {"accessDenied", FileFailure::accessDenied, std::nullopt},
    {"ioError", FileFailure::ioError, std::nullopt},
    {"diskFull", FileFailure::diskFull, std::nullopt},
    {"lockViolation", FileFailure::lockViolation, std::nullopt},
    {"sharingViolation", FileFailure::sharingViolation, std::nullopt},
    {"writeProtected", FileFailure::writeProtected, std::nullopt},
    {"short0", FileFailure::none, 0},
};

// The error a failure of that request must end the run with, from the
// record files' own table.
int expectedError(const FaultKind& kind, Request request) {
  using failure::FileRequest;
  if (kind.shortCount) return failure::errorNumberFor(FileRequest::write, FileFailure::diskFull);
  FileRequest asked = FileRequest::open;
  switch (request) {
    case Request::openShared:
    case Request::openReadOnly: asked = FileRequest::open; break;
    case Request::createEmpty: asked = FileRequest::create; break;
    case Request::length: asked = FileRequest::length; break;
    case Request::readAt: asked = FileRequest::read; break;
    case Request::writeAt: asked = FileRequest::write; break;
    case Request::flush: asked = FileRequest::flush; break;
    case Request::close: asked = FileRequest::close; break;
  }
  return failure::errorNumberFor(asked, kind.failure);
}

// The host files as a run found them, or as they stood before a request.
struct HostState {
  std::optional<Bytes> groups;
  std::optional<Bytes> databases;
  friend bool operator==(const HostState&, const HostState&) = default;
};

HostState readState(const fs::path& dir) {
  HostState state;
  if (fs::exists(dir / "dbgroup.cfg")) state.groups = test::readFile(dir / "dbgroup.cfg");
  if (fs::exists(dir / "database.cfg")) state.databases = test::readFile(dir / "database.cfg");
  return state;
}

void writeState(const fs::path& dir, const HostState& state) {
  for (const char* name : {"dbgroup.cfg", "database.cfg"}) fs::remove(dir / name);
  if (state.groups) test::writeFile(dir / "dbgroup.cfg", *state.groups);
  if (state.databases) test::writeFile(dir / "database.cfg", *state.databases);
}

struct Scenario {
  const char* what;
  std::vector<std::string> arguments;
  HostState before;
  HostState after;  // of a run without faults
};

// The sample host, with WIDE holding 300, so that a new number differs from
// the old one in both bytes.
const test::SampleHost kHost = test::sampleHost({{"WIDE", 1, 300}});

Bytes numbered(Bytes bytes, const std::vector<std::pair<std::size_t, std::int16_t>>& numbers) {
  for (auto [record, number] : numbers) bytes = test::withNumber(bytes, record, number);
  return bytes;
}

std::vector<Scenario> scenarios() {
  HostState host{kHost.groups, kHost.databases};
  HostState assigned{host.groups, numbered(*host.databases, {{5, 301}, {4, 0}, {1, 302}, {6, 303}})};
  HostState renumbered{host.groups,
                       numbered(*host.databases, {{2, 1}, {5, 2}, {4, 0}, {1, 3}, {6, 4}, {7, 5}})};
  HostState created{Bytes{}, Bytes{}};
  return {
      {"default mode", {}, host, assigned},
      {"renumbering", {"/N"}, host, renumbered},
      {"no host files", {}, HostState{}, created},
  };
}

// The report, alone at the end of the output, and the error it names.
void expectReport(const std::string& output, int error) {
  static const std::regex report(
      "\r\n([^\r\n]+) in module FORM1    at address 1B3E:[0-9A-F]{4}\r\n$");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(output, match, report)) << output;
  EXPECT_EQ(match[1].str(), failure::messages::errorText(static_cast<std::uint8_t>(error)));
}

// Each whole record as it was before the run or as the run writes it; a
// partial last record, the length and the group file exactly as they were.
void expectWholeRecords(const HostState& state, const Scenario& scenario) {
  if (scenario.before.groups)
    EXPECT_EQ(state.groups, scenario.before.groups) << "the group file is only read";
  else EXPECT_TRUE(!state.groups || state.groups->empty());
  if (!scenario.before.databases) {
    EXPECT_TRUE(!state.databases || state.databases->empty());
    return;
  }
  const Bytes& old = *scenario.before.databases;
  const Bytes& meant = *scenario.after.databases;
  ASSERT_TRUE(state.databases);
  const Bytes& now = *state.databases;
  ASSERT_EQ(now.size(), old.size());
  for (std::size_t at = 0; at < now.size(); at += kRecord) {
    std::size_t end = std::min(at + kRecord, now.size());
    auto same = [&](const Bytes& other) {
      return std::equal(now.begin() + at, now.begin() + end, other.begin() + at);
    };
    EXPECT_TRUE(same(old) || same(meant)) << "record " << at / kRecord + 1;
  }
}

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.what; }

class FaultSweep : public ::testing::TestWithParam<Scenario> {
 protected:
  test::TempDir dir;
  test::ChangeDirectory here{dir.path()};
};

TEST_P(FaultSweep, EveryRequestFailingInTurnLosesNothing) {
  const Scenario& scenario = GetParam();

  // The run without faults, with the files as they stand before each of its
  // requests and the kind of each request.
  writeState(dir.path(), scenario.before);
  std::vector<HostState> beforeRequest{HostState{}};  // requests count from 1
  std::vector<Request> kinds{Request::openShared};
  {
    test::FakePlatform platform;
    platform.fileSystem.setRule([&](Request request, std::size_t) -> std::optional<Fault> {
      beforeRequest.push_back(readState(dir.path()));
      kinds.push_back(request);
      return std::nullopt;
    });
    ASSERT_EQ(driver::run(platform, scenario.arguments), 0) << platform.term.stdoutBytes;
  }
  const HostState unfaulted = readState(dir.path());
  ASSERT_EQ(unfaulted, scenario.after);
  beforeRequest.push_back(unfaulted);
  const std::size_t requests = kinds.size() - 1;
  ASSERT_GT(requests, 5u);

  int runs = 0;
  for (std::size_t k = 1; k <= requests; ++k) {
    for (const FaultKind& kind : kKinds) {
      if (kind.shortCount && kinds[k] != Request::writeAt) continue;
      SCOPED_TRACE(::testing::Message() << "request " << k << " of " << requests << " ("
                                        << static_cast<int>(kinds[k]) << ") " << kind.name);
      writeState(dir.path(), scenario.before);
      test::FakePlatform platform;
      platform.fileSystem.setRule([&](Request request, std::size_t n) -> std::optional<Fault> {
        if (n <= k) {
          EXPECT_EQ(request, kinds[n]) << "a run takes the same path up to its failure";
        }
        if (n != k) return std::nullopt;
        return Fault{kind.failure, kind.shortCount};
      });
      int status = driver::run(platform, scenario.arguments);
      ++runs;

      int error = expectedError(kind, kinds[k]);
      EXPECT_EQ(status, error);
      expectReport(platform.term.stdoutBytes, error);
      EXPECT_EQ(platform.runSettings.putBackCount, 1);

      HostState after = readState(dir.path());
      expectWholeRecords(after, scenario);
      // Exactly what was written before the failed request.
      HostState expected = beforeRequest[k];
      EXPECT_EQ(after, expected);
    }
  }
  RecordProperty("requests", static_cast<int>(requests));
  RecordProperty("faultedRuns", runs);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep, ::testing::ValuesIn(scenarios()), [](const auto& info) {
  std::string name = info.param.what;
  std::erase(name, ' ');
  return name;
});

}  // namespace
}  // namespace qwk
